// A test model with the variables of simplecalc4-model whose formula fails
// (throws) for a negative y and otherwise adds its three arguments.
#include "framework/entry.h"
#include "instances/simplecalc4/simplecalc4.h"

namespace {
struct FormulaFault {};
}  // namespace

struct SimpleCalcProbeInstance : SimpleCalc4Instance {
  static double UserFormula(const FormulaArgs* a) {
    if (a->y < 0.0) throw FormulaFault();
    return a->y + a->gamma + a->r;
  }
};

ZELBMOD_DEFINE_ENTRY_POINT(SimpleCalcBlock<SimpleCalcProbeInstance>);
