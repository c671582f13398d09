#include "platform/ThreadWait.h"

namespace host {

// Windows keeps no such figure for a thread.
ThreadWait::ThreadWait() = default;
ThreadWait::~ThreadWait() = default;

double ThreadWait::waitedMicroseconds() const {
  return 0;
}

}  // namespace host
