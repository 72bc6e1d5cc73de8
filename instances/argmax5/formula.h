#pragma once
// The compiled target function of this instance: the centre's objective
// Fi(yz(gamma), lambda, gamma), income y * lambda minus incentive y * gamma
// at the agent's answer y = yz(gamma), read from the function-valued input.
// Evaluated in double arithmetic in exactly this order.
#include "library/tablefunc.h"

namespace argmax5 {

// Arguments in the "#ORDER#" order of the function text. The table starts
// unbound, answering the huge double, until the search binds it.
struct FormulaArgs {
  double gamma;
  double lambda;
  W38_TableFunc yz;
};

inline double _f_Sigma(double y, double gamma) { return y * gamma; }

inline double _f_H(double y, double lambda) { return y * lambda; }

inline double _f_Fi(double y, double lambda, double gamma) {
  const double income = _f_H(y, lambda);
  const double incentive = _f_Sigma(y, gamma);
  return income - incentive;
}

// The table keeps its last bracket between calls, so the record is not
// read-only here.
inline double UserFormula(FormulaArgs* args) {
  const double y = args->yz.ValueOf(args->gamma, 0, 1);
  return _f_Fi(y, args->lambda, args->gamma);
}

}  // namespace argmax5
