#pragma once
// The stand-in's own blocks of memory, 16-byte aligned, from the C runtime,
// one file per system: testhost/posix/aligned_memory.cpp (aligned_alloc,
// free), testhost/win32/aligned_memory.cpp (_aligned_malloc, _aligned_free:
// the Windows C runtime has no aligned_alloc, and its blocks must go back
// through the matching free).
#include <cstddef>

namespace testhost {

// Null when the runtime has no memory; bytes is a multiple of alignment.
void* alignedBlock(size_t alignment, size_t bytes) noexcept;
void freeAlignedBlock(void* block) noexcept;  // null is fine

}  // namespace testhost
