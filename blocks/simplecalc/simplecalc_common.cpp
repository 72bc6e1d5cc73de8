#include "blocks/simplecalc/simplecalc_common.h"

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
  if (changed)
    for (int k = 0; k < count; ++k) lastSent[k] = current[k];
  return changed;
}
