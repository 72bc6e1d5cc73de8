/*
 * Shows the maximiser's message boxes under one caption, and gives small helpers over the host's
 * matrix variables. The helpers check that every byte cell of a flag matrix is non-zero, and
 * resize or empty a double matrix through the host. The bad-index box is guarded by a process-wide
 * flag, so later calls return at once.
 */
#include "blocks/argmax/argmax_common.h"

#include <cstdio>

#include "framework/services.h"
#include "library/language.h"

const char* const kW38MaximizerCaption = "Внутренний максимизатор";

namespace {
// Shown once per process: a table without argument parameter is a fault of
// the instance, not of the user's data.
bool badIndexReported = false;
}  // namespace

void W38_ShowOutOfMemory(int code) {
  // 96 bytes hold the fixed two-line text plus any int code, and snprintf truncates rather than
  // overruns.
  char text[96];
  std::snprintf(text, sizeof text, "Мало памяти для работы максимизатора\nOut of memory (%d)",
                code);
  Services.zelBlockMessageBox(nullptr, text, kW38MaximizerCaption, 16);
}

void W38_ShowMaximizerError(const char* text) {
  Services.zelBlockMessageBox(nullptr, text, kW38MaximizerCaption, 16);
}

void W38_ShowMaximizerMessage(const char* key, const char* defaultText) {
  W38_HelperLanguage language;
  const char* text = language.Message(key, nullptr, defaultText, 1);
  Services.zelBlockMessageBox(nullptr, text ? text : defaultText, kW38MaximizerCaption, 16);
}

void W38_ReportBadIndexOnce() {
  if (badIndexReported) return;
  badIndexReported = true;
  Services.zelMessageBox("Плохой индекс\nBad index", "Here", 0);
}

bool W38_AllCellsSet(const zelbmodMatrixL& flags) {
  const VarArrayBlock* block = flags.ArrayBlock();
  if (!block || block->rows <= 0 || block->cols <= 0) return true;
  // Cells follow the block header directly, one byte each, so a 2 x 3 block is checked over 6
  // bytes.
  const unsigned char* cells = reinterpret_cast<const unsigned char*>(block) + sizeof(VarArrayBlock);
  // The product is taken in 64 bits so that rows times cols cannot overflow int32.
  const int64_t n = int64_t(block->rows) * block->cols;
  for (int64_t i = 0; i < n; ++i)
    if (cells[i] == 0) return false;
  return true;
}

bool W38_ResizeMatrix(zelbmodMatrixD& var, int32_t rows, int32_t cols) {
  return Services.zelResizeVarArray(var.data, rows, cols, 0, nullptr) != 0;
}

void W38_EmptyMatrix(zelbmodMatrixD& var) {
  Services.zelResizeVarArray(var.data, 0, 0, 0, nullptr);
}
