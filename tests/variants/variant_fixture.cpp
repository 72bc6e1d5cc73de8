/*
 * Builds the grid of points a range covers for the variant tests.
 */
#include "tests/variants/variant_fixture.h"

namespace variants_test {

std::vector<double> Axis(double from, double to, double step) {
  std::vector<double> v;
  // The 1e-9 margin drops a point that lands on `to`: 0 to 1 by 0.5 gives 0, 0.5, then 1.
  for (int i = 0; from + i * step < to - 1e-9; ++i) v.push_back(i == 0 ? from : i * step + from);
  v.push_back(to);
  return v;
}

}  // namespace variants_test
