// Handles are small multiples of four (as the kernel's are) that index a
// table, so a stale or foreign handle is recognised instead of followed.
// The table is released when its last handle closes, so that a library
// unloaded with no file open leaves no memory behind.
#include <stdint.h>
#include <stdlib.h>

#include "platform/posix/internal.h"

namespace {

HandleEntry* slots = nullptr;
size_t slotCount = 0;
size_t liveCount = 0;

const HandleEntry kFreeSlot = {HandleKind::Free, -1, 0, 0, 0, 0};

KHANDLE HandleOfIndex(size_t index) {
  return reinterpret_cast<KHANDLE>(static_cast<uintptr_t>((index + 1) * 4));
}

// The slot index of handle, or slotCount when it names none.
size_t IndexOfHandle(KHANDLE handle) {
  const uintptr_t value = reinterpret_cast<uintptr_t>(handle);
  if (value == 0 || value % 4 != 0) return slotCount;
  const uintptr_t index = value / 4 - 1;
  return index < slotCount ? static_cast<size_t>(index) : slotCount;
}

bool Grow() {
  const size_t count = slotCount == 0 ? 16 : slotCount * 2;
  void* grown = realloc(slots, count * sizeof(HandleEntry));
  if (grown == nullptr) return false;
  slots = static_cast<HandleEntry*>(grown);
  for (size_t i = slotCount; i < count; ++i) slots[i] = kFreeSlot;
  slotCount = count;
  return true;
}

}  // namespace

KHANDLE AddHandle(const HandleEntry& entry) {
  size_t index = 0;
  while (index < slotCount && slots[index].kind != HandleKind::Free) ++index;
  if (index == slotCount && !Grow()) {
    SetLastErrorCode(K_ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  slots[index] = entry;
  ++liveCount;
  return HandleOfIndex(index);
}

HandleEntry* FindHandle(KHANDLE handle, HandleKind kind) {
  const size_t index = IndexOfHandle(handle);
  if (index == slotCount || slots[index].kind != kind) return nullptr;
  return &slots[index];
}

void RemoveHandle(KHANDLE handle) {
  const size_t index = IndexOfHandle(handle);
  if (index == slotCount || slots[index].kind == HandleKind::Free) return;
  slots[index] = kFreeSlot;
  if (--liveCount == 0) {
    free(slots);
    slots = nullptr;
    slotCount = 0;
  }
}

size_t HandleSlotCount() { return slotCount; }

const HandleEntry& HandleSlot(size_t index) { return slots[index]; }
