#pragma once
// The compiled function of this instance: the centre's objective, income
// y * lambda minus incentive y * gamma. Evaluated in double arithmetic in
// exactly this order; it keeps no state and reads nothing but its argument
// record.

namespace simplecalc5 {

// Arguments in the "#ORDER#" order of the function text.
struct FormulaArgs {
  double y;
  double gamma;
  double lambda;
};

inline double _f_Sigma(double y, double gamma) { return y * gamma; }

inline double _f_H(double y, double lambda) { return y * lambda; }

inline double UserFormula(const FormulaArgs* args) {
  const double income = _f_H(args->y, args->lambda);
  const double incentive = _f_Sigma(args->y, args->gamma);
  return income - incentive;
}

}  // namespace simplecalc5
