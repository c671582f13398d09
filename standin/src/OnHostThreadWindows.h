#pragma once

// The host's thread on Windows: the system's cheap thread id beside the host's, since mingw's
// thread-local variables are reached through a call into its runtime. For OnHostThread.h; the
// stand-in's one include of windows.h.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX  // mingw's C++ runtime defines it already
#endif
#include <windows.h>

#include <atomic>

namespace standin::detail {

extern std::atomic<DWORD> hostThreadId;  // 0, which names no thread, until the host claims one

inline bool onHostThreadFast() {
  return GetCurrentThreadId() == hostThreadId.load(std::memory_order_relaxed);
}

inline void markHostThreadHere() {
  hostThreadId.store(GetCurrentThreadId(), std::memory_order_relaxed);
}

}  // namespace standin::detail
