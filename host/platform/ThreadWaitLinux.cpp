/*
 * Reads how long the calling thread has waited for a processor from the schedstat file that the
 * constructor opens. Each reading rereads the file from offset 0, so one descriptor serves every
 * call.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "platform/ThreadWait.h"

namespace host {

// When the open fails, file_ stays -1, so known() is false and every reading gives 0. O_CLOEXEC
// keeps the descriptor out of any program this process executes.
ThreadWait::ThreadWait() : file_(::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC)) {}

ThreadWait::~ThreadWait() {
  if (file_ >= 0) {
    ::close(file_);
  }
}

double ThreadWait::waitedMicroseconds() const {
  // "time running, time waiting to run (both in ns), time slices"
  char text[96];
  const ssize_t got = file_ < 0 ? -1 : ::pread(file_, text, sizeof text - 1, 0);
  if (got <= 0) {
    return 0;
  }
  text[got] = '\0';
  unsigned long long running = 0;
  unsigned long long waiting = 0;
  if (std::sscanf(text, "%llu %llu", &running, &waiting) != 2) {
    return 0;
  }
  // Nanoseconds to microseconds: a waiting figure of 2500000 gives 2500.
  return static_cast<double>(waiting) / 1000.0;
}

}  // namespace host
