// The stand-in's aligned blocks on Windows (testhost/aligned_memory.h).
#include "testhost/aligned_memory.h"

#include <malloc.h>

namespace testhost {

void* alignedBlock(size_t alignment, size_t bytes) noexcept { return _aligned_malloc(bytes, alignment); }

void freeAlignedBlock(void* block) noexcept { _aligned_free(block); }

}  // namespace testhost
