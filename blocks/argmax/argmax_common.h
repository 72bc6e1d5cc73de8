#pragma once
// Pieces of the ArgMax block that do not depend on the instance: the work
// modes, the progress pair, the failure messages and small helpers over
// matrix cells.
#include <cstdint>

#include "framework/accessors.h"
#include "hostapi/records.h"

namespace WorkMode {
enum E : int32_t {
  Idle = 0,
  TabulateTables = 1,
  GridScan = 2,
  RefineMaxima = 3,
  TabulateMaximaPoints = 4,
  AddMaximaToTables = 5,
  RefineTableArgMax = 6,
};
}

// Done and total units of one phase of a search.
struct PhaseProgress {
  double done = 0.0;
  double total = 0.0;
};

// A phase of total units with none done yet.
inline PhaseProgress W38_PhaseOf(double total) {
  PhaseProgress p;
  p.total = total;
  return p;
}

// Caption of every message box of the maximiser.
extern const char* const kW38MaximizerCaption;

// The fixed out-of-memory message with its code.
void W38_ShowOutOfMemory(int code);
// A fixed internal-error text, not localised.
void W38_ShowMaximizerError(const char* text);
// A message looked up by key in the language file, with its built-in
// default, shown as the maximiser's error box.
void W38_ShowMaximizerMessage(const char* key, const char* defaultText);
// The "Bad index" box, at most once per process.
void W38_ReportBadIndexOnce();

// Every one-byte cell of the matrix non-zero (true for no data).
bool W38_AllCellsSet(const zelbmodMatrixL& flags);

// The elements of a double matrix block (null block: null).
inline double* W38_MatrixDoubles(VarArrayBlock* block) {
  if (!block) return nullptr;
  return reinterpret_cast<double*>(reinterpret_cast<unsigned char*>(block) +
                                   sizeof(VarArrayBlock));
}
inline int32_t W38_MatrixRows(const VarArrayBlock* block) { return block ? block->rows : 0; }
inline int32_t W38_MatrixCols(const VarArrayBlock* block) { return block ? block->cols : 0; }

// Resizes a matrix variable through the host; true on success.
bool W38_ResizeMatrix(zelbmodMatrixD& var, int32_t rows, int32_t cols);
// Empties a matrix variable (0 x 0).
void W38_EmptyMatrix(zelbmodMatrixD& var);
