#pragma once
// The missing-value test of the search. A value that does not compare with
// the host's huge double (a NaN) counts as equal to it, so a NaN from the
// user function never becomes a result.
#include "framework/services.h"

inline bool W38_IsNoValue(double v) {
  return !(v < HugeDouble) && !(v > HugeDouble);
}

// A difference that does not compare (NaN) never exceeds a limit.
inline bool W38_DiffersMoreThan(double a, double b, double limit) {
  double d = a - b;
  if (d < 0) d = -d;
  return d > limit;
}
