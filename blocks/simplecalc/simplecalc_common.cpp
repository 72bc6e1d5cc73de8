/*
 * Holds the SimpleCalc work that does not depend on the instance. The out-of-memory report stops
 * the calculation before it shows its box. The publisher sends each changed argument separately
 * but copies every remembered value in one pass.
 */
#include "blocks/simplecalc/simplecalc_common.h"

#include "framework/services.h"
#include "semiauto/shared_handlers.h"

void W38_ShowSimpleCalcOutOfMemory() {
  Services.zelStopCalc();
  Services.zelBlockMessageBox(nullptr, "Мало памяти для вычисления функции\nOut of memory",
                              W38_SimpleCalcKind.ringCaption, 16);
}

bool W38_PublishChangedArgs(W38_FuncTransfer* transfer, ZelHandle block,
                            W38_TransferParam* const* entries, const double* current,
                            double* lastSent, int count) {
  bool changed = false;
  for (int k = 0; k < count; ++k) {
    // Ordered comparisons only: a NaN never differs.
    if (current[k] < lastSent[k] || current[k] > lastSent[k]) {
      changed = true;
      transfer->SendParam(block, entries[k], transfer->targetBlocks, true);
    }
  }
  // The copy waits until after the loop, so each comparison is made against the values published
  // last time.
  if (changed)
    for (int k = 0; k < count; ++k) lastSent[k] = current[k];
  return changed;
}
