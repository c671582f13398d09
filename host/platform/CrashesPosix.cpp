#include "platform/Crashes.h"

namespace host {

void crashWithoutDialog() {}  // a signal ends a POSIX process without asking anyone

}  // namespace host
