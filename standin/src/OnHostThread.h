#pragma once

#include <atomic>
#include <thread>

#include "standin/HostThread.h"

// The check every plugin-facing operation makes first: on the host's thread it is one relaxed
// load and one comparison with the calling thread's id, and nothing is written.
namespace standin::detail {

// No thread (the default id) until the host claims one.
extern std::atomic<std::thread::id> hostThread;

// Records op as called from another thread; tells the observer the first time.
void calledFromOtherThread(HostOp op);

inline void expectHostThread(HostOp op) {
  const std::thread::id host = hostThread.load(std::memory_order_relaxed);
  if (host != std::thread::id() && host != std::this_thread::get_id()) [[unlikely]] {
    calledFromOtherThread(op);
  }
}

// Whether the calling thread is the host's, or no thread has been made the host's yet.
inline bool onHostThread() {
  const std::thread::id host = hostThread.load(std::memory_order_relaxed);
  return host == std::thread::id() || host == std::this_thread::get_id();
}

}  // namespace standin::detail
