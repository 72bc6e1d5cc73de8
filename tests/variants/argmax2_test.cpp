// argmax2-model: the agent's objective over y for the inputs gamma and r,
// with the objective itself tabulated along the grid of y (the direct
// table): written in work mode 1 before the scan and, after a deep search,
// grown by rows at the maxima in work mode 4; results against values the
// test computes itself.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "instances/argmax2/argmax2.h"
#include "tests/variants/variant_fixture.h"

namespace variants_test {
namespace {

// The agent's objective, written out independently: incentive y * gamma
// minus cost y^2 / (2 r).
double Agent(double y, double gamma, double r) { return y * gamma - y * y / (2.0 * r); }

class ArgMax2Test : public VariantTest {
 protected:
  void SetUp() override {
    VariantTest::SetUp();
    lib = Load(ARGMAX2_PATH);
  }
  testhost::Block* NewBlock(const std::string& settings = "") {
    return VariantTest::NewBlock(lib, "argmax2-model", settings);
  }
  void SetInputs(testhost::Block* b, double from, double to, double step, double gamma,
                 double r) {
    SetVar(b, "y_min", from);
    SetVar(b, "y_max", to);
    SetVar(b, "y_step", step);
    SetVar(b, "gamma", gamma);
    SetVar(b, "r", r);
  }
  // Every row of the direct table holds y and the objective at y.
  void ExpectObjectiveRows(const Rows& table, double gamma, double r) {
    for (const std::vector<double>& row : table) {
      ASSERT_EQ(row.size(), 2u);
      EXPECT_EQ(row[1], Agent(row[0], gamma, r)) << "y " << row[0];
    }
  }

  testhost::Library* lib = nullptr;
};

TEST(ArgMax2Instance, CarriesTheAgentsFunction) {
  // The agent's function as it travels between blocks, written out here.
  const char* const lines[] = {
      "V gamma V 0", "V r V 0", "V y V 0", "F", "TЦелевая функция агента", "X", "C",
      "|return _f_Sigma(y,gamma)-_f_C(y,r);", "{Sigma", "TФункция стимулирования", "X",
      "P V y", "P V gamma", "|return y*gamma;", "}", "{C", "TФункция затрат", "X", "P V y",
      "P V r", "|return y*y/(2.0*r);", "}", "}", "#ORDER#", "y", "gamma", "r"};
  std::string text;
  for (const char* line : lines) text += (text.empty() ? "" : "\n") + std::string(line);
  EXPECT_EQ(text.size(), 238u);
  EXPECT_EQ(std::string(ArgMax2Instance::BuiltInFunctionText), text);
  EXPECT_STREQ(ArgMax2Instance::kFunctionTitle, "Целевая функция агента");
  EXPECT_STREQ(ArgMax2Instance::kModelName, "OkvW38Mk2ArgMax2.mdl");
}

// Without a deep search, or without tabulation after it, the table holds
// exactly the grid of y, and mode 4 is never entered.
TEST_F(ArgMax2Test, DirectTableHoldsTheGrid) {
  for (const char* settings : {"deepsearch_setup 0", "deepsearch_setup 1 TabAfterCalc_setup 0"}) {
    SCOPED_TRACE(settings);
    testhost::Block* b = NewBlock(settings);
    SetInputs(b, 0.0, 3.0, 0.5, 1.0, 1.3);
    Start(b);
    Step(b);
    EXPECT_EQ(Var(b, "WorkModeVar"), 2);  // mode 1 did the 7 rows in the first step
    EXPECT_EQ(Var(b, "DirectTableWritten"), 0);
    bool mode4 = false;
    while (Var(b, "Start") != 0) {
      Step(b);
      if (Var(b, "WorkModeVar") == 4) mode4 = true;
    }
    EXPECT_FALSE(mode4);

    const Rows table = RowsOf(b, "DirectTable");
    const std::vector<double> ys = Axis(0.0, 3.0, 0.5);
    ASSERT_EQ(table.size(), ys.size());
    for (size_t i = 0; i < ys.size(); ++i) EXPECT_EQ(table[i][0], ys[i]);
    ExpectObjectiveRows(table, 1.0, 1.3);
    EXPECT_EQ(Var(b, "DirectTableWritten"), 1);
    EXPECT_EQ(Var(b, "SearchFailed"), 0);
    EXPECT_TRUE(Messages().empty());
    h.destroyBlock(b);
  }
}

// After a deep search the refined maximum (y = gamma r = 1.3, off the grid)
// becomes a row of its own, computed in mode 4; the table is published
// sorted by y.
TEST_F(ArgMax2Test, DeepSearchAddsARowAtTheMaximum) {
  testhost::Block* b = NewBlock("deepsearch_setup 1");
  SetInputs(b, 0.0, 3.0, 0.5, 1.0, 1.3);
  Start(b);
  bool mode4 = false;
  while (Var(b, "Start") != 0) {
    Step(b);
    if (Var(b, "WorkModeVar") == 4) mode4 = true;
  }
  EXPECT_TRUE(mode4);

  const double best = Var(b, "FirstMaxY");
  EXPECT_NEAR(best, 1.3, 0.01);
  EXPECT_EQ(h.getMatrix(b, "MaximaY").at(0, 0), best);
  std::vector<double> ys = Axis(0.0, 3.0, 0.5);
  ys.push_back(best);
  std::sort(ys.begin(), ys.end());
  const Rows table = RowsOf(b, "DirectTable");
  ASSERT_EQ(table.size(), ys.size());
  for (size_t i = 0; i < ys.size(); ++i) EXPECT_EQ(table[i][0], ys[i]);
  ExpectObjectiveRows(table, 1.0, 1.3);
  EXPECT_EQ(Var(b, "FirstMaxValue"), Agent(best, 1.0, 1.3));
  EXPECT_EQ(Var(b, "DirectTableWritten"), 1);
  EXPECT_EQ(Var(b, "Progress"), 1.0);
}

// Mode 4 computes the appended row alone, not the grid's again: at one
// row per step it takes one step, and the progress never passes 1.
TEST_F(ArgMax2Test, MaximaRowsAreTheOnlyWorkOfMode4) {
  testhost::Block* b = NewBlock("deepsearch_setup 1 tactcount_setup 1");
  SetInputs(b, 0.0, 3.0, 0.5, 1.0, 1.3);
  Start(b);
  int mode4Steps = 0;
  for (int steps = 0; Var(b, "Start") != 0 && steps < 1000; ++steps) {
    if (Var(b, "WorkModeVar") == 4) ++mode4Steps;
    Step(b);
    EXPECT_LE(Var(b, "Progress"), 1.0);
  }
  EXPECT_EQ(mode4Steps, 1);
  const Rows table = RowsOf(b, "DirectTable");
  EXPECT_EQ(table.size(), 8u);
  ExpectObjectiveRows(table, 1.0, 1.3);
}

// A maximum that is a grid point adds no row: mode 4 has no work, and its
// empty total does not hold the progress back.
TEST_F(ArgMax2Test, MaximumOnTheGridAddsNoRow) {
  testhost::Block* b = NewBlock("deepsearch_setup 1");
  SetInputs(b, 0.0, 3.0, 0.5, 1.0, 1.5);
  Start(b);
  int mode4Steps = 0;
  while (Var(b, "Start") != 0) {
    Step(b);
    if (Var(b, "WorkModeVar") == 4) {
      ++mode4Steps;
      EXPECT_EQ(Var(b, "Progress"), 1.0);
    }
  }
  EXPECT_EQ(mode4Steps, 1);
  EXPECT_EQ(Var(b, "FirstMaxY"), 1.5);
  const Rows table = RowsOf(b, "DirectTable");
  ASSERT_EQ(table.size(), 7u);
  ExpectObjectiveRows(table, 1.0, 1.5);
}

// Mode 1 computes tactcount_setup rows per step: 2,500 points take three
// steps before the scan begins. With a deep search and no mode 4 the
// tabulation, the scan and the refinement weigh a third each.
TEST_F(ArgMax2Test, TabulationSpreadsOverSteps) {
  testhost::Block* b = NewBlock("deepsearch_setup 1 TabAfterCalc_setup 0 tactcount_setup 1000");
  SetInputs(b, 0.0, 2499.0, 1.0, 1.0, 1000.0);
  Start(b);
  const double expected[][2] = {{1, 0.4 / 3}, {1, 0.8 / 3}, {2, 1.0 / 3}};
  for (const auto& e : expected) {
    Step(b);
    EXPECT_EQ(Var(b, "WorkModeVar"), e[0]);
    EXPECT_DOUBLE_EQ(Var(b, "Progress"), e[1]);
    EXPECT_EQ(Var(b, "Start"), 1);
  }
  RunWhileStarted(b);
  const Rows table = RowsOf(b, "DirectTable");
  ASSERT_EQ(table.size(), 2500u);
  EXPECT_EQ(table[2499][0], 2499.0);
  ExpectObjectiveRows(table, 1.0, 1000.0);
  EXPECT_EQ(Var(b, "FirstMaxY"), 1000.0);
}

// The written flag follows the table: cleared while a search runs and by
// a search without a valid range, set when the table is published.
TEST_F(ArgMax2Test, WrittenFlagFollowsTheTable) {
  testhost::Block* b = NewBlock("tactcount_setup 2");
  SetInputs(b, 0.0, 3.0, 0.5, 1.0, 1.3);
  Run(b);
  ASSERT_EQ(Var(b, "DirectTableWritten"), 1);

  SetVar(b, "gamma", 2.0);
  SetVar(b, "InputsUpdated", 1);
  SetVar(b, "Start", 1);
  Step(b);
  EXPECT_EQ(Var(b, "WorkModeVar"), 1);
  EXPECT_EQ(Var(b, "DirectTableWritten"), 0);
  EXPECT_FALSE(h.getMatrix(b, "DirectTable").present);
  RunWhileStarted(b);
  EXPECT_EQ(Var(b, "DirectTableWritten"), 1);
  ExpectObjectiveRows(RowsOf(b, "DirectTable"), 2.0, 1.3);

  SetVar(b, "y_min", Huge());
  SetVar(b, "InputsUpdated", 1);
  SetVar(b, "Start", 1);
  RunWhileStarted(b);
  EXPECT_EQ(Var(b, "DirectTableWritten"), 0);
  EXPECT_FALSE(h.getMatrix(b, "DirectTable").present);
  EXPECT_EQ(Var(b, "SearchFailed"), 1);
  EXPECT_EQ(Var(b, "ResultsValid"), 1);
}

// The host may move the variable area between any two calls: the search
// started in one area publishes its table and written flag in the area of
// the call that finishes it (the sanitizer build catches a write into the
// area released by then).
TEST_F(ArgMax2Test, AreaMovedDuringTheSearchGetsTheTableAndItsFlag) {
  testhost::Block* b = NewBlock("tactcount_setup 2 deepsearch_setup 1");
  SetInputs(b, 0.0, 3.0, 0.5, 1.0, 1.3);
  h.setMoveAreaBetweenCalls(b, true);
  EXPECT_GT(Run(b), 3);
  EXPECT_EQ(Var(b, "DirectTableWritten"), 1);
  EXPECT_EQ(RowsOf(b, "DirectTable").size(), 8u);  // the grid and the maximum
  ExpectObjectiveRows(RowsOf(b, "DirectTable"), 1.0, 1.3);
  EXPECT_EQ(Var(b, "SearchFailed"), 0);
}

// The table cannot grow for the maxima: the search stops with code 10,
// its data freed and its outputs empty.
TEST_F(ArgMax2Test, TableThatCannotGrowStopsTheSearch) {
  testhost::Block* b = NewBlock("deepsearch_setup 1");
  SetInputs(b, 0.0, 3.0, 0.5, 1.0, 1.3);
  Start(b);
  Step(b);  // the search starts: its grid and table are allocated
  while (Var(b, "Start") != 0 && Var(b, "WorkModeVar") != 4) {
    // The scan and the refinement allocate nothing from the host; entering
    // mode 4 allocates the grown grid, the list of appended maxima and then
    // the grown table.
    h.failNthAllocation(3);
    Step(b);
  }
  h.clearAllocationFailures();
  EXPECT_EQ(Var(b, "WorkModeVar"), 0);
  EXPECT_TRUE(h.stopRequested());
  const std::vector<std::string> messages = Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], OutOfMemoryText(10));
  EXPECT_FALSE(h.getMatrix(b, "DirectTable").present);
  EXPECT_EQ(Var(b, "DirectTableWritten"), 0);
  EXPECT_EQ(Var(b, "ResultsValid"), 0);
}

}  // namespace
}  // namespace variants_test
