/*
 * Replaces the global operator new and delete with malloc and free, counting each allocation and
 * each non-null free in plain counters that the two accessors read.
 */
#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace {
// The benchmarks run on one thread.
std::size_t allocations = 0;
std::size_t frees = 0;
}  // namespace

std::size_t allocationCount() {
  return allocations;
}
long liveAllocationCount() {
  return static_cast<long>(allocations) - static_cast<long>(frees);
}

void* operator new(std::size_t size) {
  ++allocations;
  if (void* block = std::malloc(size == 0 ? 1 : size)) {
    return block;
  }
  throw std::bad_alloc();
}

void operator delete(void* block) noexcept {
  // Null deletes are not counted, so the live count drops only for real blocks.
  frees += block != nullptr ? 1 : 0;
  std::free(block);
}

void operator delete(void* block, std::size_t) noexcept {
  operator delete(block);
}
