// Deep search: the chunk planning of a grid too large for its memory, the
// local maxima of the chunk table with and without plateau removal, the
// rules that end a refinement, and the maxima appended to the grids and the
// output tables.
#include <cmath>
#include <string>
#include <vector>

#include "tests/argmax/scenario.h"

namespace argmax_test {
namespace {

TEST_F(ArgMaxTest, LargeGridIsSearchedInChunkCombinationsThatFitTheMemory) {
  // 2001 x 1001 points at 4.0 MB: four chunk combinations of 501 x 1001
  // points, each scanned and then passed for local maxima.
  const Grid worked{0.0, 2000.0, 1.0, 0.0, 1000.0, 1.0, 1000.0};
  const double scanTotal = 4012008.0;  // (4 x 501) x 1001 x 2
  struct Case {
    int perStep;
    int passAfterStep;
  } cases[] = {{501 * 1001 - 1, 0}, {501 * 1001, 1}};
  for (const Case& c : cases) {
    // The chunk table is the one block of 501 x 1001 doubles.
    h.failAllocationsOfAtLeast(501 * 1001 * 8 + 1);
    testhost::Block* b = NewBlock("deepsearch_setup 1 TabAfterCalc_setup 0 TabPrecCalc_setup 0 "
                                  "tactcount_setup " + std::to_string(c.perStep));
    SetGrid(b, worked);
    Start(b);
    Step(b);
    EXPECT_EQ(h.failedAllocations(), 0u);
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(Var(b, "WorkModeVar"), 2);
    EXPECT_EQ(Var(b, "ScanPassVar"), c.passAfterStep) << c.perStep;
    EXPECT_DOUBLE_EQ(Var(b, "Progress"), c.perStep / scanTotal / 2.0);
    h.destroyBlock(b);
    h.clearAllocationFailures();
  }
}

// 801 x 401 points, 1.0 MB: as one chunk table they would not fit. Over
// them the objective (r = 1000) grows with y and with gamma, so that every
// chunk combination has its one local maximum at its upper corner.
const Grid kTieGrid{0.0, 800.0, 1.0, 0.0, 400.0, 1.0, 1000.0};
const char kTieSettings[] = "ChunkSizeMb_setup 1 TabAfterCalc_setup 0 TabPrecCalc_setup 0 "
                            "tactcount_setup 1000000 ";

TEST_F(ArgMaxTest, ChunksSplitTheFirstOfTheLongestParameters) {
  // y is halved to 401 points, then, tied with gamma, to 201: the chunks of
  // y start at 0, 200, 400 and 600. Unrefined and all kept as equal maxima,
  // the chunks' corners show them.
  testhost::Block* b = NewBlock(std::string(kTieSettings) +
                                "deepsearch_setup 1 PrecToEndSteps_setup 0 PrecToDf_setup 0 "
                                "EqualMaxDelta_setup 1e300");
  SetGrid(b, kTieGrid);
  Run(b);
  EXPECT_TRUE(Messages().empty());
  std::vector<std::vector<double>> expected;
  for (double y : {800.0, 600.0, 400.0, 200.0})
    expected.push_back({y, 400.0, Objective(y, 400.0, 1000.0)});
  EXPECT_EQ(Rows(b, "MaximaMatrix"), expected);
}

TEST_F(ArgMaxTest, WithoutDeepSearchTheMemoryLimitDoesNotSplitTheGrid) {
  testhost::Block* b = NewBlock(std::string(kTieSettings) + "deepsearch_setup 0");
  SetGrid(b, kTieGrid);
  Run(b);
  EXPECT_TRUE(Messages().empty());
  EXPECT_EQ(Rows(b, "MaximaMatrix"),
            (std::vector<std::vector<double>>{{800.0, 400.0, Objective(800.0, 400.0, 1000.0)}}));
}

TEST_F(ArgMaxTest, SearchAcrossChunkCombinationsFindsTheMaximumOnceAndFillsTheTables) {
  // 400 x 400 points at 1.0 MB: y in chunks [0, 199], [199, 398] and
  // [398, 399], gamma in one. Each chunk combination yields a candidate
  // (on its edge when the probe's maximum y = gamma = r lies outside it);
  // the candidates of the last combination are refined first.
  // r = 1.995 lies beside the boundary point y = 1.99: the first two
  // combinations refine to the same maximum, the later one a duplicate.
  // r = 2.995 lies inside the middle chunk: the first combination's edge
  // candidate is refined last and falls below the band.
  testhost::Library* probe = Load(ARGMAX_PROBE_PATH);
  for (const double r : {1.995, 2.995}) {
    testhost::Block* b =
        NewBlock("deepsearch_setup 1 ChunkSizeMb_setup 1 tactcount_setup 80000", probe);
    SetGrid(b, Grid{0.0, 3.99, 0.01, 0.0, 3.99, 0.01, r});
    Start(b);
    Step(b);  // the first chunk combination is scanned
    EXPECT_EQ(Var(b, "ScanPassVar"), 1);
    EXPECT_DOUBLE_EQ(Var(b, "Progress"), 80000.0 / ((200 + 200 + 2) * 400 * 2) / 4.0);
    RunWhileStarted(b);
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(Var(b, "SearchFailed"), 0);

    const auto maxima = Rows(b, "MaximaMatrix");
    ASSERT_EQ(maxima.size(), 1u) << "r " << r;
    EXPECT_NEAR(maxima[0][0], r, 0.001);
    EXPECT_NEAR(maxima[0][1], r, 0.001);
    EXPECT_GT(maxima[0][2], -1e-6);  // the grid's best is -2.5e-5

    // Every gamma of the grid and the appended one; the best y of a row is
    // its gamma, found in whichever chunk holds it.
    const auto argMax = Rows(b, "ArgMaxTable");
    const auto maxValue = Rows(b, "MaxValueTable");
    ASSERT_EQ(argMax.size(), 401u);
    ASSERT_EQ(maxValue.size(), 401u);
    for (size_t i = 0; i < argMax.size(); ++i) {
      const double gamma = argMax[i][0];
      EXPECT_NEAR(argMax[i][1], gamma, 1e-3) << "r " << r << " gamma " << gamma;
      EXPECT_NEAR(maxValue[i][1], -(gamma - r) * (gamma - r), 1e-6) << "r " << r << " gamma " << gamma;
    }
    h.destroyBlock(b);
  }
}

TEST_F(ArgMaxTest, MemoryBelowOneMegabyteIsRaisedToIt) {
  // 363 x 361 points: 1,048,344 bytes fit 1.0 MB; 0.5 MB would not.
  testhost::Block* b = NewBlock("deepsearch_setup 1 ChunkSizeMb_setup 0.5 tactcount_setup 1");
  SetGrid(b, Grid{0.0, 362.0, 1.0, 0.0, 360.0, 1.0, 1.0});
  Start(b);
  Step(b);
  EXPECT_DOUBLE_EQ(Var(b, "Progress"), 1.0 / (363.0 * 361.0 * 2.0) / 4.0);
  const std::string saved = h.saveText(b);
  EXPECT_NE(saved.find("ChunkSizeMb_setup 1 "), std::string::npos) << saved;
}

TEST_F(ArgMaxTest, LocalMaximaOfAFlatTopWithAndWithoutPlateauRemoval) {
  // r infinite and gamma 0: the objective is 0 everywhere.
  struct Case {
    double yMax;
    int noPlateau;
    int maxima;
    const char* equalMaxDelta;
  } cases[] = {
      {2.0, 0, 5, "0.001"},  // every cell is a local maximum
      {2.0, 1, 0, "0.001"},  // every cell lies on the plateau
      {0.0, 0, 1, "0.001"},  // one point without neighbours
      {0.0, 1, 0, "0.001"},
      // Equal maxima within a distance below zero or not a number: within 0.
      {2.0, 0, 5, "-0.5"},
      {2.0, 0, 5, "nan"},
  };
  for (const Case& c : cases) {
    testhost::Block* b = NewBlock("deepsearch_setup 1 TabAfterCalc_setup 0 TabPrecCalc_setup 0 "
                                  "NoPlateau_setup " + std::to_string(c.noPlateau) +
                                  " EqualMaxDelta_setup " + c.equalMaxDelta);
    SetGrid(b, Grid{0.0, c.yMax, 0.5, 0.0, 0.0, 1.0, INFINITY});
    Run(b);
    EXPECT_EQ(Matrix(b, "MaximaMatrix").rows, c.maxima)
        << c.yMax << " " << c.noPlateau << " " << c.equalMaxDelta;
    EXPECT_EQ(Var(b, "SearchFailed"), 0);
    h.destroyBlock(b);
  }
}

TEST_F(ArgMaxTest, RefinementEndsByItsRules) {
  // The candidate sits on the maximum (y = gamma * r = 1), so its value
  // never changes; one refinement cycle per step. The steps in mode 3 are
  // the cycles, the acceptance and the step that finds no candidate left.
  struct Case {
    const char* settings;
    double step;  // grid steps of both parameters
    int cycles;
  } cases[] = {
      {"PrecToEndSteps_setup 1 PrecToDf_setup 0", 1.0, 7},  // 1 -> 1/128 <= 0.01
      {"PrecToEndSteps_setup 0 PrecToDf_setup 1", 1.0, 5},
      {"PrecToEndSteps_setup 0 PrecToDf_setup 1 DfCycles_setup 3", 1.0, 3},
      {"PrecToEndSteps_setup 1 PrecToDf_setup 1", 1.0, 7},
      {"PrecToEndSteps_setup 0 PrecToDf_setup 0", 1.0, 0},
      // An infinite step counts as missing: no cycle, instead of forever.
      {"PrecToEndSteps_setup 1 PrecToDf_setup 0", INFINITY, 0},
  };
  for (const Case& c : cases) {
    testhost::Block* b =
        NewBlock(std::string("deepsearch_setup 1 TabAfterCalc_setup 0 TabPrecCalc_setup 0 "
                             "tactcount_setup 1 ") + c.settings);
    const double yMax = std::isinf(c.step) ? 1.0 : 4.0;
    SetGrid(b, Grid{1.0 - (std::isinf(c.step) ? 0.0 : 1.0), yMax, c.step, 1.0, 1.0, c.step, 1.0});
    Start(b);
    int refining = 0, steps = 0;
    while (Var(b, "Start") != 0 && steps < 10000) {
      if (Var(b, "WorkModeVar") == 3) ++refining;
      Step(b);
      ++steps;
    }
    EXPECT_EQ(refining, c.cycles + 2) << c.settings << " step " << c.step;
    ASSERT_EQ(Matrix(b, "MaximaMatrix").rows, 1) << c.settings;
    EXPECT_EQ(Rows(b, "MaximaMatrix")[0], (std::vector<double>{1.0, 1.0, 0.5}));
    h.destroyBlock(b);
  }
}

TEST_F(ArgMaxTest, ParameterWithAnInfiniteStepStaysWhereItIs) {
  // y's infinite step gives it the one grid point 1; refinement moves gamma
  // only (to r = 0.3), and no coordinate ever becomes centre + 0 x inf.
  testhost::Library* probe = Load(ARGMAX_GAMMA_PROBE_PATH);
  testhost::Block* b = NewBlock("deepsearch_setup 1", probe);
  SetGrid(b, Grid{1.0, 2.0, INFINITY, 0.0, 1.0, 0.25, 0.3});
  // A few steps end it; one refining forever is cut off in a second or so.
  EXPECT_LT(Run(b, 1000), 1000);
  EXPECT_TRUE(Messages().empty());
  const auto maxima = Rows(b, "MaximaMatrix");
  ASSERT_EQ(maxima.size(), 1u);
  EXPECT_EQ(maxima[0][0], 1.0);
  EXPECT_NEAR(maxima[0][1], 0.3, 0.01);
  EXPECT_EQ(Var(b, "FirstMaxY"), 1.0);
  const auto argMax = Rows(b, "ArgMaxTable");
  ASSERT_EQ(argMax.size(), 6u);  // the five gamma values and the maximum's
  for (const auto& row : argMax) EXPECT_EQ(row[1], 1.0) << "gamma " << row[0];
}

TEST_F(ArgMaxTest, RefinementCycleEvaluatesItsHalfStepGrid) {
  // The probe's maximum y = gamma = r = 0.5 is the candidate (or the table
  // row's point), in the middle of its range: every combination of half
  // steps lies inside. A cycle evaluates those with an offset of one half
  // step: 16 of offsets -2 to 2 ("4x4 half steps"), 8 of offsets -1 to 1
  // ("2x2"). A step of 0.5 takes six cycles down to the end step 0.01. The
  // one table row (gamma held at 0.5) follows its own grid setting.
  struct Case {
    const char* settings;
    double gammaMin, gammaMax;
    int mode;
    int perCycle;
  } cases[] = {
      {"deepsearch_setup 1 TabPrecCalc_setup 0 PrecGridSize_setup 0", 0.0, 1.0, 3, 16},
      {"deepsearch_setup 1 TabPrecCalc_setup 0 PrecGridSize_setup 1", 0.0, 1.0, 3, 8},
      {"PrecGridSize_setup 1 Tab_PrecGridSize_setup 0", 0.5, 0.5, 6, 16},
      {"PrecGridSize_setup 0 Tab_PrecGridSize_setup 1", 0.5, 0.5, 6, 8},
  };
  testhost::Library* probe = Load(ARGMAX_PROBE_PATH);
  for (const Case& c : cases) {
    testhost::Block* b = NewBlock(std::string(c.settings) +
                                      " TabAfterCalc_setup 0 tactcount_setup 1 PrecToDf_setup 0 "
                                      "Tab_PrecToDf_setup 0",
                                  probe);
    SetGrid(b, Grid{0.0, 1.0, 0.5, c.gammaMin, c.gammaMax, 0.5, 0.5});
    Start(b);
    std::vector<int> cycles;  // evaluations of each step in the mode that did any
    while (Var(b, "Start") != 0) {
      const bool counted = Var(b, "WorkModeVar") == c.mode;
      const int before = h.call(b, 9001);
      Step(b);
      const int evaluations = h.call(b, 9001) - before;
      if (counted && evaluations > 0) cycles.push_back(evaluations);
    }
    EXPECT_EQ(cycles, std::vector<int>(6, c.perCycle)) << c.settings;
    EXPECT_EQ(Var(b, "SearchFailed"), 0);
    h.destroyBlock(b);
  }
}

TEST_F(ArgMaxTest, ToleranceRuleCountsTheCyclesWithinDfDelta) {
  // The probe on a 2 x 2 grid with r = 0.3: one candidate at (0, 0) whose
  // value improves in every other cycle, by less each time. Only cycles
  // that change the value by less than the tolerance (or not at all) count
  // towards the five in a row; a larger change starts the count again.
  struct Case {
    double dfDelta;
    int cycles;
    double at;  // y = gamma of the refined maximum
  } cases[] = {
      {10.0, 5, 0.3125},
      {1e-3, 9, 0.30078125},
      {1e-5, 11, 0.2998046875},
  };
  testhost::Library* probe = Load(ARGMAX_PROBE_PATH);
  for (const Case& c : cases) {
    testhost::Block* b = NewBlock(
        "deepsearch_setup 1 TabAfterCalc_setup 0 TabPrecCalc_setup 0 tactcount_setup 1 "
        "PrecToEndSteps_setup 0 PrecToDf_setup 1 DfDelta_setup " + std::to_string(c.dfDelta),
        probe);
    SetGrid(b, Grid{0.0, 1.0, 1.0, 0.0, 1.0, 1.0, 0.3});
    Start(b);
    int refining = 0, steps = 0;
    while (Var(b, "Start") != 0 && steps < 1000) {
      if (Var(b, "WorkModeVar") == 3) ++refining;
      Step(b);
      ++steps;
    }
    EXPECT_EQ(refining, c.cycles + 2) << c.dfDelta;
    const auto maxima = Rows(b, "MaximaMatrix");
    ASSERT_EQ(maxima.size(), 1u);
    EXPECT_EQ(maxima[0][0], c.at) << c.dfDelta;
    EXPECT_EQ(maxima[0][1], c.at) << c.dfDelta;
    h.destroyBlock(b);
  }
}

TEST_F(ArgMaxTest, RefinedMaximumIsAppendedToTheGridAndTheTables) {
  // The probe's maximum lies at y = gamma = r = 0.3, between the grid
  // values 0.25 and 0.5 of both parameters.
  testhost::Library* probe = Load(ARGMAX_PROBE_PATH);
  testhost::Block* b = NewBlock("deepsearch_setup 1", probe);
  SetGrid(b, Grid{0.0, 1.0, 0.25, 0.0, 1.0, 0.25, 0.3});
  Run(b);
  EXPECT_TRUE(Messages().empty());
  const auto maxima = Rows(b, "MaximaMatrix");
  ASSERT_EQ(maxima.size(), 1u);
  EXPECT_NEAR(maxima[0][0], 0.3, 0.01);
  EXPECT_NEAR(maxima[0][1], 0.3, 0.01);
  EXPECT_GT(maxima[0][2], -0.0025);  // better than the best grid point

  // The tables hold the grid's five gamma values and the appended one, in
  // ascending order; each row's y is refined to its gamma.
  const auto argMax = Rows(b, "ArgMaxTable");
  const auto maxValue = Rows(b, "MaxValueTable");
  ASSERT_EQ(argMax.size(), 6u);
  const double gammas[] = {0.0, 0.25, maxima[0][1], 0.5, 0.75, 1.0};
  for (size_t i = 0; i < argMax.size(); ++i) {
    EXPECT_EQ(argMax[i][0], gammas[i]);
    EXPECT_EQ(maxValue[i][0], gammas[i]);
    EXPECT_NEAR(argMax[i][1], gammas[i], 0.01) << "gamma " << gammas[i];
    const double dg = gammas[i] - 0.3;
    EXPECT_NEAR(maxValue[i][1], -dg * dg, 1e-4) << "gamma " << gammas[i];
  }
  EXPECT_EQ(argMax[2][1], maxima[0][0]);
  EXPECT_EQ(maxValue[2][1], maxima[0][2]);
}

}  // namespace
}  // namespace argmax_test
