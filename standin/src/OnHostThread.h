#pragma once

#include "standin/HostThread.h"

#if defined(_WIN32)
// mingw's C++ runtime defines NOMINMAX already.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <atomic>
#endif

// The check every plugin-facing operation makes first. On the host's thread it costs a load and
// a comparison, no call into the C++ runtime: on POSIX one thread-local flag, in the static
// thread-local block (the library is linked by its host, not loaded later); on Windows the
// system's cheap thread id beside the host's.
namespace standin::detail {

#if defined(_WIN32)
extern std::atomic<DWORD> hostThreadId;  // 0, which names no thread, until the host claims one

inline bool onHostThreadFast() {
  return GetCurrentThreadId() == hostThreadId.load(std::memory_order_relaxed);
}
#else
extern constinit thread_local bool onHostThreadHere __attribute__((tls_model("initial-exec")));

inline bool onHostThreadFast() {
  return onHostThreadHere;
}
#endif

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
