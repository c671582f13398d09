#pragma once

#include <cstddef>

#include "platform/ModuleHeap.h"

// Heap blocks allocated through operator new in this process, when the program links
// HeapCounter.cpp, which replaces the global operator new and delete; a loaded module's too,
// where its operator new is the program's (platform/ModuleHeap.h).
// CORVANE_HOST_COUNTS_HEAP says whether this build can count them at all.
namespace host {

// Those allocated and not yet freed.
std::size_t liveHeapBlocks();
// Those allocated since the program started, freed or not.
std::size_t allocatedHeapBlocks();
// Those allocated on the calling thread since it started, freed or not: what the game's thread
// allocated, without the blocks of a plugin's own threads meanwhile.
std::size_t allocatedHeapBlocksOnThisThread();

#if !CORVANE_MODULES_USE_PROGRAMS_OPERATOR_NEW
#define CORVANE_HOST_COUNTS_HEAP 0
inline constexpr const char* kHeapUncountableReason = kWhyModulesKeepTheirOperatorNew;
#elif defined(SKYDASH_SANITIZED)  // the SKYDASH_SANITIZERS build
#define CORVANE_HOST_COUNTS_HEAP 0
inline constexpr char kHeapUncountableReason[] = "the sanitizer owns operator new in this build";
#else
#define CORVANE_HOST_COUNTS_HEAP 1
inline constexpr char kHeapUncountableReason[] = "";
#endif
}  // namespace host
