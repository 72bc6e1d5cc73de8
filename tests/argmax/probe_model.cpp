// A test model with the variables of argmax4-model and a concave objective
// whose maximum lies at y = gamma = r, off any coarse grid:
//   -(y - gamma)^2 - (gamma - r)^2
#include "framework/entry.h"
#include "instances/argmax4/argmax4.h"

struct ArgMaxProbeInstance : ArgMax4Instance {
  static double UserFormula(const FormulaArgs* a) {
    const double dy = a->y - a->gamma;
    const double dg = a->gamma - a->r;
    return -(dy * dy) - dg * dg;
  }
};

ZELBMOD_DEFINE_ENTRY_POINT(ArgMaxBlock<ArgMaxProbeInstance>);
