#include "app/HeapCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
// A plugin may allocate on threads of its own.
std::atomic<std::size_t> allocated{0};
std::atomic<std::size_t> freed{0};
// Constant-initialised, so that reaching it allocates nothing, even in operator new.
thread_local std::size_t allocatedHere = 0;
}  // namespace

std::size_t host::liveHeapBlocks() {
  return allocated.load() - freed.load();
}

std::size_t host::allocatedHeapBlocks() {
  return allocated.load();
}

std::size_t host::allocatedHeapBlocksOnThisThread() {
  return allocatedHere;
}

#if CORVANE_HOST_COUNTS_HEAP

void* operator new(std::size_t size) {
  if (void* block = std::malloc(size == 0 ? 1 : size)) {
    allocated.fetch_add(1, std::memory_order_relaxed);
    ++allocatedHere;
    return block;
  }
  throw std::bad_alloc();
}

void operator delete(void* block) noexcept {
  if (block != nullptr) {
    freed.fetch_add(1, std::memory_order_relaxed);
    std::free(block);
  }
}

void operator delete(void* block, std::size_t) noexcept {
  operator delete(block);
}

#endif
