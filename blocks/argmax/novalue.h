#pragma once
// The missing-value test of the search. A value that does not compare with
// the host's huge double (a NaN) counts as equal to it, so a NaN from the
// user function never becomes a result.
#include <cmath>

#include "framework/services.h"

// The test against the huge double as a step caches it (the hot loops keep
// it in a register): the one spelling of the test in the search. The same
// as !(v < huge) && !(v > huge), in one quiet comparison.
inline bool W38_IsNoValue(double v, double huge) { return !std::islessgreater(v, huge); }

inline bool W38_IsNoValue(double v) { return W38_IsNoValue(v, HugeDouble); }

// A difference that does not compare (NaN) never exceeds a limit.
inline bool W38_DiffersMoreThan(double a, double b, double limit) {
  double d = a - b;
  if (d < 0) d = -d;
  return d > limit;
}
