#include "tests/argmax/scenario.h"

namespace argmax_test {

double Objective(double y, double gamma, double r) { return gamma * y - y * y / (2.0 * r); }

void ArgMaxTest::SetUp() {
  BlockDriverTest::SetUp();
  lib = Load(ARGMAX4_PATH);
}

void ArgMaxTest::SetGrid(testhost::Block* b, const Grid& g) {
  SetVar(b, "y_min", g.yMin);
  SetVar(b, "y_max", g.yMax);
  SetVar(b, "y_step", g.yStep);
  SetVar(b, "gamma_min", g.gMin);
  SetVar(b, "gamma_max", g.gMax);
  SetVar(b, "gamma_step", g.gStep);
  SetVar(b, "r", g.r);
}

}  // namespace argmax_test
