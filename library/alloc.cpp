/*
 * Converts element counts to byte counts for the host allocator, giving -1 or null instead of a
 * size above INT32_MAX.
 */
#include "library/alloc.h"

#include "framework/services.h"

int64_t W38_ArrayBytes(int64_t n, size_t elemSize) {
  if (n < 0 || elemSize == 0) return n < 0 ? -1 : 0;
  // Dividing rather than multiplying keeps the check from overflowing: with elemSize 8, any n
  // above 268435455 fails.
  if (n > INT32_MAX / static_cast<int64_t>(elemSize)) return -1;
  return n * static_cast<int64_t>(elemSize);
}

void* W38_AllocBytes(int64_t bytes) {
  if (bytes < 0 || bytes > INT32_MAX) return nullptr;
  return Services.zelAllocate(static_cast<int32_t>(bytes));
}

void* W38_AllocArray(int64_t n, size_t elemSize) {
  int64_t bytes = W38_ArrayBytes(n, elemSize);
  if (bytes < 0) return nullptr;
  return Services.zelAllocate(static_cast<int32_t>(bytes));
}
