#pragma once

#include <cstddef>

// Heap allocations made through operator new in this process so far (the benchmark binary
// replaces the global operator new; the plugin module's allocations land here too).
std::size_t allocationCount();

// Heap blocks allocated through operator new and not yet freed.
long liveAllocationCount();
