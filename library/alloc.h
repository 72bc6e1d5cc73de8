#pragma once
// Sizes for the host allocator, which takes a signed 32-bit byte count:
// a size computed in 64 bits that does not fit fails like a failed
// allocation instead of wrapping into a short block.
#include <cstddef>
#include <cstdint>

// A host block of bytes bytes; null when bytes is negative or above the
// allocator's limit, or when the allocation failed.
void* W38_AllocBytes(int64_t bytes);
// A host block of n elements of elemSize bytes, under the same rules.
void* W38_AllocArray(int64_t n, size_t elemSize);
// The byte count of n elements of elemSize bytes, or -1 when it does not fit
// the host allocator.
int64_t W38_ArrayBytes(int64_t n, size_t elemSize);
