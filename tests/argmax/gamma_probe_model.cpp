// A test model with the variables of argmax4-model whose objective does not
// depend on y: -(gamma - r)^2, largest at gamma = r. Any y is as good as
// another, also one that is not a number.
#include "framework/entry.h"
#include "instances/argmax4/argmax4.h"

struct ArgMaxGammaProbeInstance : ArgMax4Instance {
  static double UserFormula(const FormulaArgs* a) {
    const double dg = a->gamma - a->r;
    return -(dg * dg);
  }
};

ZELBMOD_DEFINE_ENTRY_POINT(ArgMaxBlock<ArgMaxGammaProbeInstance>);
