#pragma once
// The compiled target function of this instance: the agent's objective,
// incentive y * gamma minus cost y^2 / (2 r). Evaluated in double
// arithmetic in exactly this order; it keeps no state and reads nothing but
// its argument record.

namespace argmax4 {

// Arguments in the "#ORDER#" order of the function text.
struct FormulaArgs {
  double y;
  double gamma;
  double r;
};

inline double _f_Sigma(double y, double gamma) { return y * gamma; }

inline double _f_C(double y, double r) {
  const double square = y * y;
  const double doubled = r * 2.0;
  return square / doubled;
}

inline double UserFormula(const FormulaArgs* args) {
  const double sigma = _f_Sigma(args->y, args->gamma);
  const double cost = _f_C(args->y, args->r);
  return sigma - cost;
}

}  // namespace argmax4
