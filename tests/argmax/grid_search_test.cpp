// A search without deep search, run to its end through the stand-in: the
// published maxima, first maximum and output tables against values the test
// computes itself over the same grid.
#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "tests/argmax/scenario.h"

namespace argmax_test {
namespace {

std::vector<double> Axis(double from, double to, double step) {
  std::vector<double> v;
  for (int i = 0; from + i * step <= to + 1e-12; ++i) v.push_back(from + i * step);
  return v;
}

struct Expected {
  std::vector<std::vector<double>> maxima;  // y, gamma, value; largest first
  std::vector<std::vector<double>> argMax;  // gamma, y
  std::vector<std::vector<double>> maxValue;  // gamma, value
};

// The maxima within delta of the best value, and per gamma the first y
// (in ascending order) of the best value.
Expected Compute(const Grid& g, double delta) {
  Expected e;
  const std::vector<double> ys = Axis(g.yMin, g.yMax, g.yStep);
  const std::vector<double> gs = Axis(g.gMin, g.gMax, g.gStep);
  double best = -INFINITY;
  for (double gamma : gs)
    for (double y : ys) best = std::max(best, Objective(y, gamma, g.r));
  for (double gamma : gs) {
    double rowBest = -INFINITY, rowY = 0.0;
    for (double y : ys) {
      const double v = Objective(y, gamma, g.r);
      if (v >= best - delta) e.maxima.push_back({y, gamma, v});
      if (v > rowBest) {
        rowBest = v;
        rowY = y;
      }
    }
    e.argMax.push_back({gamma, rowY});
    e.maxValue.push_back({gamma, rowBest});
  }
  std::sort(e.maxima.begin(), e.maxima.end(),
            [](const std::vector<double>& a, const std::vector<double>& b) { return a[2] > b[2]; });
  return e;
}

std::vector<std::vector<double>> Sorted(std::vector<std::vector<double>> rows) {
  std::sort(rows.begin(), rows.end());
  return rows;
}

TEST_F(ArgMaxTest, GridSearchPublishesMaximaFirstMaximumAndTables) {
  const Grid g{0.0, 2.0, 0.5, 0.0, 1.0, 0.5, 1.0};
  const double delta = 0.2;  // three points lie within it of the best
  testhost::Block* b = NewBlock("EqualMaxDelta_setup 0.2 TabPrecCalc_setup 0");
  SetGrid(b, g);
  Run(b);
  const Expected e = Compute(g, delta);
  ASSERT_EQ(e.maxima.size(), 3u);

  const auto maxima = Rows(b, "MaximaMatrix");
  ASSERT_EQ(maxima.size(), e.maxima.size());
  EXPECT_EQ(maxima[0], e.maxima[0]);  // the single best point comes first
  EXPECT_EQ(Sorted(maxima), Sorted(e.maxima));
  for (size_t i = 0; i < maxima.size(); ++i) {
    EXPECT_EQ(Matrix(b, "MaximaY").at(0, i), maxima[i][0]);
    EXPECT_EQ(Matrix(b, "MaximaGamma").at(0, i), maxima[i][1]);
    EXPECT_EQ(Matrix(b, "MaximaValue").at(0, i), maxima[i][2]);
  }
  EXPECT_EQ(Var(b, "FirstMaxY"), e.maxima[0][0]);
  EXPECT_EQ(Var(b, "FirstMaxGamma"), e.maxima[0][1]);
  EXPECT_EQ(Var(b, "FirstMaxValue"), e.maxima[0][2]);
  EXPECT_EQ(Rows(b, "ArgMaxTable"), e.argMax);
  EXPECT_EQ(Rows(b, "MaxValueTable"), e.maxValue);

  EXPECT_EQ(Var(b, "ResultsValid"), 1);
  EXPECT_EQ(Var(b, "SearchFinished"), 1);
  EXPECT_EQ(Var(b, "FinishedSignal"), 1);
  EXPECT_EQ(Var(b, "StartedSignal"), 1);
  EXPECT_EQ(Var(b, "SearchFailed"), 0);
  EXPECT_EQ(Var(b, "Progress"), 1.0);
  EXPECT_EQ(Var(b, "WorkModeVar"), 0);
  EXPECT_TRUE(Messages().empty());
}

TEST_F(ArgMaxTest, EqualMaximaFollowTheBandOfTheBestValue) {
  // In scan order the values are 0, 1.5, 2, 1.5, 0 (gamma 2), then 0, 2,
  // 3, 3, 2 (gamma 2.5): the best rises inside the band and drops what
  // falls below it, a value exactly at its lower edge stays, and the row
  // of gamma 2.5 keeps the first of its two best points. A distance below
  // zero or not a number (as a saved text may hold) counts as 0.
  const Grid g{0.0, 4.0, 1.0, 2.0, 2.5, 0.5, 1.0};
  struct Case {
    const char* delta;
    double counted;
    size_t maxima;
  } cases[] = {{"1", 1.0, 5}, {"0.999", 0.999, 2}, {"-0.5", 0.0, 2}, {"nan", 0.0, 2}};
  for (const Case& c : cases) {
    testhost::Block* b =
        NewBlock(std::string("TabPrecCalc_setup 0 EqualMaxDelta_setup ") + c.delta);
    SetGrid(b, g);
    Run(b);
    const Expected e = Compute(g, c.counted);
    ASSERT_EQ(e.maxima.size(), c.maxima);
    EXPECT_EQ(Sorted(Rows(b, "MaximaMatrix")), Sorted(e.maxima)) << c.delta;
    EXPECT_EQ(Rows(b, "ArgMaxTable"), e.argMax) << c.delta;
    h.destroyBlock(b);
  }
}

TEST_F(ArgMaxTest, SearchAgainKeepsTheFirstMaximumWhenItHasNotMoved) {
  const Grid g{0.0, 2.0, 0.5, 0.0, 1.0, 0.5, 1.0};
  testhost::Block* b = NewBlock("TabPrecCalc_setup 0");
  SetGrid(b, g);
  Run(b);
  ASSERT_EQ(Var(b, "FirstMaxY"), 1.0);
  // Marked so that a republication would show; a new search finds the
  // same maximum, so the scalars stay.
  SetVar(b, "FirstMaxY", 1.005);
  SetVar(b, "StartedSignal", 0);
  SetVar(b, "r", 1.0000001);
  SetVar(b, "InputsUpdated", 1);
  SetVar(b, "Start", 1);
  RunWhileStarted(b);
  EXPECT_EQ(Var(b, "StartedSignal"), 1);
  EXPECT_EQ(Var(b, "FirstMaxY"), 1.005);
  EXPECT_EQ(Matrix(b, "MaximaY").at(0, 0), 1.0);

  // Moved by more than 1.1 end steps: all three scalars are republished.
  SetVar(b, "FirstMaxY", 1.02);
  SetVar(b, "FirstMaxValue", 7.0);
  SetVar(b, "r", 1.0);
  SetVar(b, "InputsUpdated", 1);
  SetVar(b, "Start", 1);
  RunWhileStarted(b);
  EXPECT_EQ(Var(b, "FirstMaxY"), 1.0);
  EXPECT_EQ(Var(b, "FirstMaxValue"), Matrix(b, "MaximaValue").at(0, 0));
}

TEST_F(ArgMaxTest, ValueAloneRepublishesTheFirstMaximumUnlessItsFilterIsOff) {
  struct Case {
    const char* filter;  // DfFilter_setup; the host's huge double switches it off
    bool republished;
  } cases[] = {{"1e-05", true}, {"1e+300", false}};
  for (const Case& c : cases) {
    testhost::Block* b = NewBlock(std::string("TabPrecCalc_setup 0 DfFilter_setup ") + c.filter);
    SetGrid(b, Grid{0.0, 2.0, 0.5, 0.0, 1.0, 0.5, 1.0});
    Run(b);
    ASSERT_EQ(Var(b, "FirstMaxValue"), 0.5);
    // Only the value is missing: the value test fires, when it is on.
    SetVar(b, "FirstMaxValue", Huge());
    SetVar(b, "ForceRestart", 1);
    SetVar(b, "Start", 1);
    RunWhileStarted(b);
    EXPECT_EQ(Var(b, "FirstMaxValue"), c.republished ? 0.5 : Huge()) << c.filter;
    EXPECT_EQ(Var(b, "FirstMaxY"), 1.0);
    h.destroyBlock(b);
  }
}

TEST_F(ArgMaxTest, FailedEvaluationLeavesNoValue) {
  // r = 0 at y = 0 gives 0/0: no point has a value.
  testhost::Block* b = NewBlock("TabPrecCalc_setup 0");
  SetGrid(b, Grid{0.0, 0.0, 1.0, 0.0, 1.0, 0.5, 0.0});
  SetVar(b, "FirstMaxY", 7.0);
  Run(b);
  EXPECT_EQ(Matrix(b, "MaximaMatrix").rows, 0);
  EXPECT_EQ(Matrix(b, "MaximaY").cols, 0);
  EXPECT_EQ(Var(b, "FirstMaxY"), 7.0);  // no maximum: the first maximum stays
  const auto table = Rows(b, "MaxValueTable");
  ASSERT_EQ(table.size(), 3u);
  for (const auto& row : table) EXPECT_EQ(row[1], Huge());
  EXPECT_EQ(Var(b, "ResultsValid"), 1);
  EXPECT_EQ(Var(b, "SearchFailed"), 0);
}

TEST_F(ArgMaxTest, TableRefinementFindsTheArgMaxOfEveryRow) {
  // A coarse y grid; for each gamma the best y is gamma * r.
  const Grid g{0.0, 4.0, 1.0, 0.0, 2.0, 0.25, 1.0};
  testhost::Block* b = NewBlock();
  SetGrid(b, g);
  Run(b);
  const auto argMax = Rows(b, "ArgMaxTable");
  const auto maxValue = Rows(b, "MaxValueTable");
  ASSERT_EQ(argMax.size(), 9u);
  for (size_t i = 0; i < argMax.size(); ++i) {
    const double gamma = argMax[i][0];
    EXPECT_EQ(gamma, 0.25 * i);
    EXPECT_NEAR(argMax[i][1], gamma * g.r, 0.01) << "gamma " << gamma;
    EXPECT_EQ(maxValue[i][1], Objective(argMax[i][1], gamma, g.r));
    EXPECT_LE(maxValue[i][1], gamma * gamma * g.r / 2.0);
    EXPECT_GE(maxValue[i][1], gamma * gamma * g.r / 2.0 - 1e-4);
  }
}

TEST_F(ArgMaxTest, TableRowsAreRefinedByTheTableSettings) {
  // Without deep search the maxima are not refined: only the table settings
  // can shape the rows. Each pair of settings is given to the tables and the
  // other to the maxima, then the other way round. (The grid size is the
  // table's too; over this objective it changes only the cost of a cycle.)
  struct Case {
    const char* x;
    const char* y;
  } cases[] = {
      {"PrecToEndSteps_setup 0 PrecToDf_setup 0", "PrecToEndSteps_setup 1 PrecToDf_setup 0"},
      {"PrecToEndSteps_setup 0 PrecToDf_setup 0", "PrecToEndSteps_setup 0 PrecToDf_setup 1"},
      {"PrecToEndSteps_setup 0 DfCycles_setup 1", "PrecToEndSteps_setup 0 DfCycles_setup 8"},
      {"PrecToEndSteps_setup 0 DfDelta_setup 10", "PrecToEndSteps_setup 0 DfDelta_setup 1e-9"},
  };
  // The same settings for the output tables: each name with "Tab_" before it.
  auto forTables = [](const std::string& settings) {
    std::istringstream in(settings);
    std::string name, value, out;
    while (in >> name >> value) out += " Tab_" + name + " " + value;
    return out;
  };
  auto table = [&](const std::string& maxima, const std::string& tables) {
    testhost::Block* b = NewBlock(maxima + forTables(tables));
    SetGrid(b, Grid{0.0, 4.0, 1.0, 0.0, 2.0, 0.25, 0.3});
    Run(b);
    const auto rows = Rows(b, "ArgMaxTable");
    h.destroyBlock(b);
    return rows;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.x) + " / " + c.y);
    const auto byY = table(c.y, c.y);
    EXPECT_EQ(table(c.x, c.y), byY);
    EXPECT_NE(table(c.y, c.x), byY);
  }
}

}  // namespace
}  // namespace argmax_test
