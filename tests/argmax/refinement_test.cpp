// The refinement of maxima on its own, in the test executable with the
// stand-in's allocator and a frozen clock: the status of each step and a
// candidate refined by half steps, against a hand computation.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "blocks/argmax/refinement.h"
#include "framework/services.h"
#include "tests/argmax/bound_host_test.h"

namespace {

class RefinementTest : public BoundHostTest {
 protected:
  void SetUp() override {
    BoundHostTest::SetUp();
    h.setClock(0);
  }
};

// One parameter on 0, 0.5, 1 with end step 0.125, and one candidate at
// 0.5 with the grid's step; the function peaks at 11/32.
struct LineSearch {
  W38_Search<1> s;
  LineSearch() {
    W38_Parameter<1>& p = s.grid.params[0];
    p.from = 0.0;
    p.to = 1.0;
    p.step = 0.5;
    p.endStep = 0.125;
    p.BuildPoints();
    W38_MaximumPoint<1>* c = s.candidateMaxima.NewFront();
    c->coord[0] = 0.5;
    c->step[0] = 0.5;
    c->value = F(0.5);
    c->tube = 0;
  }
  ~LineSearch() { s.Free(); }
  static double F(double x) { return -std::fabs(x - 0.34375); }
};

ArgMaxRefineSettings ToEndSteps() {
  ArgMaxRefineSettings r{};
  r.toEndSteps = 1;
  r.toDf = 0;
  r.dfCycles = 5;
  r.dfDelta = 1e-5;
  r.gridSize = 0;
  return r;
}

// By hand: the first cycle (step 0.25) tries 0.25 and 0.75 and moves to
// 0.25 (-0.09375); the second (step 0.125) tries 0.125 and 0.375 and
// moves to 0.375 (-0.03125), where the step has reached the end step. The
// point is then accepted as the first equal maximum. A unit is a cycle or
// an acceptance; the step after the last finds no candidate.
TEST_F(RefinementTest, CandidateRefinedByHalfStepsStepByStep) {
  struct Case {
    int budget;
    std::vector<W38_StepStatus::Kind> steps;
  } cases[] = {
      {1, {W38_StepStatus::More, W38_StepStatus::More, W38_StepStatus::More,
           W38_StepStatus::PhaseDone}},
      {1000, {W38_StepStatus::PhaseDone}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.budget);
    LineSearch t;
    auto eval = [](const double (&x)[1]) { return LineSearch::F(x[0]); };
    PhaseProgress progress = W38_PhaseOf(1.0);
    std::vector<W38_StepStatus::Kind> seen;
    do {
      seen.push_back(
          W38_RefineMaximaStep(t.s, ToEndSteps(), c.budget, 0.0, eval, progress).kind);
    } while (seen.back() == W38_StepStatus::More && seen.size() < 10);
    EXPECT_EQ(seen, c.steps);
    EXPECT_EQ(progress.done, 1.0);
    EXPECT_EQ(t.s.candidateMaxima.Head(), nullptr);
    const W38_MaximumPoint<1>* best = t.s.equalMaxima.Head();
    ASSERT_NE(best, nullptr);
    EXPECT_EQ(best->next, nullptr);
    EXPECT_EQ(best->coord[0], 0.375);
    EXPECT_EQ(best->value, -0.03125);
    EXPECT_EQ(best->step[0], 0.125);
    EXPECT_EQ(t.s.bestValue, -0.03125);
  }
}

}  // namespace
