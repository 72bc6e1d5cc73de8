// The stand-in's aligned blocks on POSIX (testhost/aligned_memory.h).
#include "testhost/aligned_memory.h"

#include <cstdlib>

namespace testhost {

void* alignedBlock(size_t alignment, size_t bytes) noexcept { return std::aligned_alloc(alignment, bytes); }

void freeAlignedBlock(void* block) noexcept { std::free(block); }

}  // namespace testhost
