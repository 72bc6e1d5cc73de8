/*
 * Holds a private copy of a double-matrix variable's shape and cells so later calls can tell
 * whether the variable changed. Update compares through SameAs and, on a difference, resizes the
 * copy with Resize and copies the variable's bytes; an optional signal byte gates the check and is
 * cleared once read.
 */
#include "library/snapshot.h"

#include <cstring>

#include "framework/accessors.h"
#include "framework/services.h"
#include "library/alloc.h"

namespace {

bool DoubleMatrixAccess(zelbmodVar* var, VarArrayAccessData* access) {
  *access = VarArrayAccessData{0, 0, 0, 0, nullptr};
  return var && var->GetArrayAccess(access) && access->elemSize == 8 &&
         Services.zelGetVarArrayElementType(var->GetDataPtr()) == 'D';
}

}  // namespace

W38_MatrixCopy::~W38_MatrixCopy() { Reset(); }

void W38_MatrixCopy::Reset() {
  Services.zelFree(data);
  data = nullptr;
  rows = 0;
  cols = 0;
  bytes = 0;
}

// Negative sizes, or a byte count W38_ArrayBytes refuses, leave size -1 and end as a failed
// allocation with the copy emptied.
bool W38_MatrixCopy::Resize(int newRows, int newCols) {
  int64_t size = -1;
  if (newRows >= 0 && newCols >= 0) {
    size = W38_ArrayBytes(static_cast<int64_t>(newRows) * newCols, 8);
  }
  if (size == 0) {
    Reset();
    return true;
  }
  // A smaller shape reuses the buffer but bytes drops to the new size, so growing later
  // reallocates.
  if (data && size > 0 && size <= bytes) {
    rows = newRows;
    cols = newCols;
    bytes = static_cast<int>(size);
    return true;
  }
  Services.zelFree(data);
  data = nullptr;
  // A size that does not fit the allocator fails like a failed allocation.
  if (size > 0) data = static_cast<unsigned char*>(W38_AllocBytes(size));
  if (!data) {
    rows = 0;
    cols = 0;
    bytes = 0;
    return false;
  }
  rows = newRows;
  cols = newCols;
  bytes = static_cast<int>(size);
  return true;
}

bool W38_MatrixCopy::SameAs(zelbmodVar* var, VarArrayAccessData* access) {
  VarArrayAccessData own;
  VarArrayAccessData* a = access ? access : &own;
  // A variable that is not a double matrix reports as the same, so Update leaves the copy
  // untouched.
  if (!DoubleMatrixAccess(var, a)) return true;
  if (a->rows != rows || a->cols != cols) return false;
  if (!data) return true;
  // Shapes agree, so the variable holds bytes bytes.
  if (!a->data) return false;
  return memcmp(a->data, data, static_cast<size_t>(bytes)) == 0;
}

bool W38_MatrixCopy::Update(unsigned char* signal, zelbmodVar* var,
                            int* changed, bool force) {
  // force always sets changed and recopies, but returns true only when the contents differed.
  if (force) {
    bool same = SameAs(var, nullptr);
    if (changed) *changed = 1;
    VarArrayAccessData a;
    if (DoubleMatrixAccess(var, &a) && Resize(a.rows, a.cols) && data &&
        a.data) {
      memcpy(data, a.data, static_cast<size_t>(bytes));
    }
    return !same;
  }
  // Without force, a signal byte of 0 skips the comparison; a set one is cleared before comparing.
  if (signal) {
    if (*signal == 0) return false;
    *signal = 0;
  }
  VarArrayAccessData a;
  if (SameAs(var, &a)) return false;
  if (changed) *changed = 1;
  if (!Resize(a.rows, a.cols)) return false;
  if (data && a.data) memcpy(data, a.data, static_cast<size_t>(bytes));
  return true;
}
