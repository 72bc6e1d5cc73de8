#pragma once
// A private copy of a double matrix, to notice when the variable changes.
#include "hostapi/records.h"

class zelbmodVar;

struct W38_MatrixCopy {
  int rows = 0;
  int cols = 0;
  int bytes = 0;  // rows x cols x 8 in use; the capacity the next resize tests
  unsigned char* data = nullptr;  // host allocator; null for an empty copy

  W38_MatrixCopy() = default;
  ~W38_MatrixCopy();
  W38_MatrixCopy(const W38_MatrixCopy&) = delete;
  W38_MatrixCopy& operator=(const W38_MatrixCopy&) = delete;

  // Releases the copy; the next comparison then sees a change.
  void Reset();
  bool Resize(int rows, int cols);
  // True when the variable's elements equal the copy, or when the variable
  // cannot be compared. access (may be null) receives the variable's data.
  bool SameAs(zelbmodVar* var, VarArrayAccessData* access);
  // Compares when signalled or forced, takes a new copy on a change and
  // reports it through *changed; true when the copy changed.
  bool Update(unsigned char* signal, zelbmodVar* var, int* changed,
              bool force);
};
