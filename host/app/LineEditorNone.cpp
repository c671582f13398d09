// A build without a line editor: the console edits what is typed (Windows), and the session
// reads standard input as it comes.
#include "app/LineEditor.h"

namespace host {

std::unique_ptr<LineReader> terminalLineEditor(const std::atomic<bool>*) {
  return nullptr;
}

}  // namespace host
