#pragma once

#include <cstddef>

// Heap blocks allocated through operator new in this process, when the program links
// HeapCounter.cpp, which replaces the global operator new and delete. On ELF platforms a loaded
// module's operator new resolves to the program's, so its blocks count too.
// CORVANE_HOST_COUNTS_HEAP says whether this build can count them at all.
namespace host {

// Those allocated and not yet freed.
std::size_t liveHeapBlocks();
// Those allocated since the program started, freed or not.
std::size_t allocatedHeapBlocks();
// Those allocated on the calling thread since it started, freed or not: what the game's thread
// allocated, without the blocks of a plugin's own threads meanwhile.
std::size_t allocatedHeapBlocksOnThisThread();

#if defined(_WIN32)
#define CORVANE_HOST_COUNTS_HEAP 0
inline constexpr char kHeapUncountableReason[] =
    "a module allocates through the C++ runtime DLL, whose operator new a Windows host cannot "
    "replace";
#elif defined(SKYDASH_SANITIZED)  // the SKYDASH_SANITIZERS build
#define CORVANE_HOST_COUNTS_HEAP 0
inline constexpr char kHeapUncountableReason[] = "the sanitizer owns operator new in this build";
#else
#define CORVANE_HOST_COUNTS_HEAP 1
inline constexpr char kHeapUncountableReason[] = "";
#endif
}  // namespace host
