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

struct PlaneSearch {
  W38_Search<2> s;
  ~PlaneSearch() { s.Free(); }
};

// A refined candidate in the band of equal maxima is the maximum already
// kept when it lies within an end step of it in every coordinate, up to
// exactly one end step; the kept node stays, though the candidate's value
// is higher. One coordinate further off makes it a maximum of its own.
TEST_F(RefinementTest, CandidateWithinAnEndStepOfAKeptMaximumIsItsDuplicate) {
  struct Case {
    double y, gamma;
    bool duplicate;
  } cases[] = {
      {1.125, 2.25, true},   // one end step off in both
      {0.875, 1.75, true},   // and on the other side
      {1.0, 2.0, true},      // the same point
      {1.125, 2.5, false},   // two end steps off in gamma
      {1.25, 2.0, false},    // two end steps off in y
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.y << " " << c.gamma);
    PlaneSearch t;
    W38_Search<2>& s = t.s;
    s.grid.params[0].endStep = 0.125;
    s.grid.params[1].endStep = 0.25;
    W38_MaximumPoint<2>* kept = s.equalMaxima.NewFront();
    ASSERT_NE(kept, nullptr);
    kept->coord[0] = 1.0;
    kept->coord[1] = 2.0;
    kept->value = 1.0;
    s.bestValue = 1.0;
    W38_MaximumPoint<2>* candidate = s.candidateMaxima.NewFront();
    ASSERT_NE(candidate, nullptr);
    candidate->coord[0] = c.y;
    candidate->coord[1] = c.gamma;
    candidate->value = 1.25;

    W38_AcceptRefinedPoint(s, 0.5);
    EXPECT_EQ(s.candidateMaxima.Head(), nullptr);
    std::vector<double> values;
    for (const W38_MaximumPoint<2>* e = s.equalMaxima.Head(); e; e = e->next)
      values.push_back(e->value);
    const std::vector<double> left = c.duplicate ? std::vector<double>{1.0}
                                                 : std::vector<double>{1.25, 1.0};
    EXPECT_EQ(values, left);
    EXPECT_EQ(s.bestValue, c.duplicate ? 1.0 : 1.25);
  }
}

}  // namespace
