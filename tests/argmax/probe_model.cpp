// A test model with the variables of argmax4-model and a concave objective
// whose maximum lies at y = gamma = r, off any coarse grid:
//   -(y - gamma)^2 - (gamma - r)^2
// It counts its evaluations; call mode 9001 answers the count so far.
#include "framework/entry.h"
#include "instances/argmax4/argmax4.h"

namespace {
int32_t evaluations = 0;
}

struct ArgMaxProbeInstance : ArgMax4Instance {
  static double UserFormula(const FormulaArgs* a) {
    ++evaluations;
    const double dy = a->y - a->gamma;
    const double dg = a->gamma - a->r;
    return -(dy * dy) - dg * dg;
  }
};

extern "C" ZELBMOD_EXPORT int32_t ZELEXPORTCALL zelbmodBlockEntryPoint(int32_t mode,
                                                                      BlockData* block,
                                                                      void* ext) {
  if (mode == 9001) return evaluations;
  return zelbmodEntry<ArgMaxBlock<ArgMaxProbeInstance>>(mode, block, ext);
}
