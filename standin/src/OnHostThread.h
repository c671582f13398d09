#pragma once

#include "standin/HostThread.h"
// The platform's half, inline too: onHostThreadFast and markHostThreadHere
// (OnHostThreadPosix.h or OnHostThreadWindows.h, which the build names).
#include STANDIN_HOST_THREAD_CHECK

// The check every plugin-facing operation makes first. On the host's thread it costs a load and
// a comparison, no call into the C++ runtime: on POSIX one thread-local flag, in the static
// thread-local block (the library is linked by its host, not loaded later); on Windows the
// system's cheap thread id beside the host's.
namespace standin::detail {

// Records op as called from a thread that is not the host's, when a host's thread has been
// claimed; tells the observer the first time.
void notOnHostThread(HostOp op);

inline void expectHostThread(HostOp op) {
  if (!onHostThreadFast()) [[unlikely]] {
    notOnHostThread(op);
  }
}

// Whether the calling thread is the host's, or no thread has been made the host's yet.
bool onHostThread();

}  // namespace standin::detail
