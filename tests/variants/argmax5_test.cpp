// argmax5-model: the centre's objective over gamma with the agent's answer
// yz read from a double-matrix input as a table function; results against
// values the test computes itself, the inputs that cannot answer, and the
// watch of yz through its update signal, with what reaches a block on the
// function output.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "instances/argmax5/argmax5.h"
#include "testhost/simulation.h"
#include "tests/variants/variant_fixture.h"

namespace variants_test {
namespace {

// The agent's answer from a table of (argument, value) rows: linear between
// the rows, along the first or last interval beyond them.
double Interpolate(const Rows& table, double x) {
  size_t hi = 1;
  while (hi + 1 < table.size() && x > table[hi][0]) ++hi;
  const std::vector<double>& a = table[hi - 1];
  const std::vector<double>& b = table[hi];
  return a[1] + (x - a[0]) * (b[1] - a[1]) / (b[0] - a[0]);
}

// The centre's objective at the agent's answer y: income y * lambda minus
// incentive y * gamma.
double Centre(double y, double lambda, double gamma) { return y * lambda - y * gamma; }

class ArgMax5Test : public VariantTest {
 protected:
  void SetUp() override {
    VariantTest::SetUp();
    lib = Load(ARGMAX5_PATH);
  }
  testhost::Block* NewBlock(const std::string& settings = "") {
    return VariantTest::NewBlock(lib, "argmax5-model", settings);
  }
  void SetGamma(testhost::Block* b, double from, double to, double step) {
    SetVar(b, "gamma_min", from);
    SetVar(b, "gamma_max", to);
    SetVar(b, "gamma_step", step);
  }

  testhost::Library* lib = nullptr;
};

std::vector<std::string> Lines(const char* text) {
  std::vector<std::string> lines(1);
  for (const char* p = text; *p; ++p) {
    if (*p == '\n')
      lines.emplace_back();
    else
      lines.back() += *p;
  }
  return lines;
}

TEST(ArgMax5Instance, FunctionTextLines) {
  const std::vector<std::string> expected = {
      "V gamma V 0", "V lambda V 0", "V yz 1", "F", "TЦелевая функция центра", "X", "C",
      "|return _f_Fi(yz(gamma),lambda,gamma);", "{Sigma", "TФункция стимулирования", "X",
      "P V y", "P V gamma", "|return y*gamma;", "}", "{H", "TФункция дохода центра", "X",
      "P V y", "P V lambda", "|return y*lambda; //", "}", "{Fi", "TЦелевая функция центра", "X",
      "P V y", "P V lambda", "P V gamma", "|return _f_H(y,lambda)-_f_Sigma(y,gamma);", "}", "}",
      "#ORDER#", "gamma", "lambda", "yz"};
  const char* text = ArgMax5Instance::BuiltInFunctionText;
  EXPECT_EQ(Lines(text), expected);
  EXPECT_NE(text[std::strlen(text) - 1], '\n');
  // One byte per letter in the host's code page: "Целевая функция центра".
  const unsigned char title[] = {0xD6, 0xE5, 0xEB, 0xE5, 0xE2, 0xE0, 0xFF, ' ', 0xF4, 0xF3, 0xED,
                                 0xEA, 0xF6, 0xE8, 0xFF, ' ', 0xF6, 0xE5, 0xED, 0xF2, 0xF0, 0xE0};
  EXPECT_EQ(std::string(ArgMax5Instance::kFunctionTitle),
            std::string(reinterpret_cast<const char*>(title), sizeof title));
  EXPECT_STREQ(ArgMax5Instance::kModelName, "OkvW38Mk2ArgMax5.mdl");
}

// The function input names its matrix and its signal; a slip in either, or
// no argument, fails the check the block asserts.
using V5 = ArgMax5Instance::Vars;
using A5 = ArgMax5Instance::FormulaArgs;
struct NullSignal : ArgMax5Instance {
  static constexpr ArgMaxFunctionInputSpec<V5, A5> kFunctionInputs[] = {
      {"yz", &V5::yz, nullptr, &A5::yz}};
};
struct ForeignSignal : ArgMax5Instance {
  static constexpr ArgMaxFunctionInputSpec<V5, A5> kFunctionInputs[] = {
      {"yz", &V5::yz, &V5::InputsUpdated, &A5::yz}};
};
struct ForeignMatrix : ArgMax5Instance {
  static constexpr ArgMaxFunctionInputSpec<V5, A5> kFunctionInputs[] = {
      {"yz", &V5::MaxValueTable, &V5::yz_updated, &A5::yz}};
};
struct NoArgument : ArgMax5Instance {
  static constexpr ArgMaxFunctionInputSpec<V5, A5> kFunctionInputs[] = {
      {"yz", &V5::yz, &V5::yz_updated, nullptr}};
};
static_assert(W38_FunctionInputsNamed<ArgMax5Instance>(), "");
static_assert(!W38_FunctionInputsNamed<NullSignal>(), "");
static_assert(!W38_FunctionInputsNamed<ForeignSignal>(), "");
static_assert(!W38_FunctionInputsNamed<ForeignMatrix>(), "");
static_assert(!W38_FunctionInputsNamed<NoArgument>(), "");

TEST_F(ArgMax5Test, SearchReadsYzAsAnInterpolatedTable) {
  const Rows yz = {{0, 0}, {1, 1}, {2, 4}};
  testhost::Block* b = NewBlock();
  SetGamma(b, 0.0, 3.0, 0.25);
  SetVar(b, "lambda", 2.0);
  SetRows(b, "yz", yz);
  Run(b);

  const std::vector<double> gammas = Axis(0.0, 3.0, 0.25);
  const Rows table = RowsOf(b, "MaxValueTable");
  ASSERT_EQ(table.size(), gammas.size());
  for (size_t i = 0; i < gammas.size(); ++i) {
    EXPECT_EQ(table[i][0], gammas[i]);
    EXPECT_NEAR(table[i][1], Centre(Interpolate(yz, gammas[i]), 2.0, gammas[i]), 1e-12)
        << "gamma " << gammas[i];
  }
  // yz(1.5) = 2.5 between the rows; yz(3) = 7 along the last interval.
  EXPECT_EQ(table[6], (std::vector<double>{1.5, 1.25}));
  EXPECT_EQ(table[12], (std::vector<double>{3.0, -7.0}));

  EXPECT_EQ(RowsOf(b, "MaximaMatrix"), (Rows{{1.25, 1.3125}}));
  EXPECT_EQ(Var(b, "FirstMaxGamma"), 1.25);
  EXPECT_EQ(Var(b, "FirstMaxValue"), 1.3125);
  EXPECT_EQ(Var(b, "SearchFailed"), 0);
  EXPECT_EQ(Var(b, "Progress"), 1.0);
  EXPECT_TRUE(Messages().empty());
}

// Deep search refines the maximum between the grid points through the
// table: yz(gamma) = gamma gives gamma * (lambda - gamma), largest at
// lambda / 2.
TEST_F(ArgMax5Test, DeepSearchRefinesTheMaximumThroughTheTable) {
  testhost::Block* b = NewBlock("deepsearch_setup 1");
  SetGamma(b, 0.0, 3.0, 0.5);
  SetVar(b, "lambda", 2.3);
  SetRows(b, "yz", {{0, 0}, {4, 4}});
  Run(b);
  EXPECT_NEAR(Var(b, "FirstMaxGamma"), 1.15, 0.01);
  EXPECT_NEAR(Var(b, "FirstMaxValue"), 1.15 * 1.15, 1e-4);
  // The maximum also became a row of the output table.
  const Rows table = RowsOf(b, "MaxValueTable");
  ASSERT_EQ(table.size(), 8u);
  bool found = false;
  for (const std::vector<double>& row : table) {
    EXPECT_NEAR(row[1], Centre(row[0], 2.3, row[0]), 1e-12);
    if (row[0] == Var(b, "FirstMaxGamma")) found = true;
  }
  EXPECT_TRUE(found);
}

// A yz that cannot answer does not stop the search.
TEST_F(ArgMax5Test, YzThatCannotAnswer) {
  struct Case {
    const char* what;
    Rows table;  // empty: no data
    bool refuseAccess;
    double y;  // what yz(gamma) reads as, at every gamma
  };
  const double huge = Huge();
  const Case cases[] = {
      {"no data", {}, false, 0.0},
      {"no value column", {{0}, {1}, {2}}, false, 0.0},
      {"no access", {{0, 0}, {1, 1}}, true, 0.0},
      {"one row", {{1, 3}}, false, 3.0},
      {"huge key at an end", {{huge, 5}, {1, 7}, {2, 9}}, false, 5.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testhost::Block* b = NewBlock("TabPrecCalc_setup 0");
    SetGamma(b, 0.0, 1.0, 0.5);
    SetVar(b, "lambda", 2.0);
    if (c.table.empty())
      h.clearMatrix(b, "yz");
    else
      SetRows(b, "yz", c.table);
    if (c.refuseAccess) h.failArrayAccess(b, "yz");
    Run(b);
    const Rows table = RowsOf(b, "MaxValueTable");
    ASSERT_EQ(table.size(), 3u);
    for (const std::vector<double>& row : table)
      EXPECT_EQ(row[1], Centre(c.y, 2.0, row[0])) << "gamma " << row[0];
    EXPECT_EQ(Var(b, "SearchFailed"), 0);
    h.clearVarFailures(b);
    h.destroyBlock(b);
  }
}

// The host may replace the matrix of yz while a search runs, without the
// signal: the search is not restarted, and the points after the change read
// the new table, never the memory the host released.
TEST_F(ArgMax5Test, YzReplacedDuringASearchIsReadWhereItIsNow) {
  testhost::Block* b = NewBlock("tactcount_setup 3 TabPrecCalc_setup 0");
  SetGamma(b, 0.0, 3.0, 0.5);
  SetVar(b, "lambda", 2.0);
  SetRows(b, "yz", {{0, 0}, {4, 4}});
  Start(b);
  Step(b);  // the search starts and evaluates gamma 0, 0.5 and 1
  ASSERT_EQ(Var(b, "WorkModeVar"), 2);
  SetVar(b, "StartedSignal", 0);
  SetRows(b, "yz", {{0, 0}, {4, 8}});
  RunWhileStarted(b);

  EXPECT_EQ(Var(b, "StartedSignal"), 0);
  const Rows table = RowsOf(b, "MaxValueTable");
  ASSERT_EQ(table.size(), 7u);
  for (const std::vector<double>& row : table) {
    const double g = row[0];
    const double y = g <= 1.0 ? g : 2.0 * g;
    EXPECT_EQ(row[1], Centre(y, 2.0, g)) << "gamma " << g;
  }
}

// An access to yz that fails when the search starts and works again before
// the points are evaluated is a moved matrix too: the points read the table.
TEST_F(ArgMax5Test, YzWhoseAccessFailedAtTheStartIsReadOnceItWorks) {
  const Rows yz = {{0, 0}, {4, 8}};
  testhost::Block* b = NewBlock("tactcount_setup 3 TabPrecCalc_setup 0");
  SetGamma(b, 0.0, 3.0, 0.5);
  SetVar(b, "lambda", 2.0);
  SetRows(b, "yz", yz);
  h.failArrayAccess(b, "yz", 1);  // the binding at the search start
  Run(b);
  const Rows table = RowsOf(b, "MaxValueTable");
  ASSERT_EQ(table.size(), 7u);
  for (const std::vector<double>& row : table)
    EXPECT_EQ(row[1], Centre(Interpolate(yz, row[0]), 2.0, row[0])) << "gamma " << row[0];
}

// ---- the watch of yz ----------------------------------------------------------
//
// A scheme of a source block feeding yz, lambda and gamma_min of a sender,
// whose function output feeds a receiver of the same model. Both refresh
// their function links, so the sender's announcements reach the receiver.

extern "C" int32_t ZELEXPORTCALL SourceEntry(int32_t, BlockData*, void*) { return 0; }

const testhost::BlockTypeInfo kSourceType = {"source", "{MDDD}", {"table", "lam", "gmin"}};

class YzWatchTest : public VariantTest {
 protected:
  void SetUp() override {
    VariantTest::SetUp();
    linked = sim.load(ARGMAX5_LINKED_PATH);
    ASSERT_NE(linked, nullptr);
    source = sim.add(&SourceEntry, kSourceType, "source");
    sender = sim.add(linked, *testhost::builtinBlockType("argmax5-model"), "sender");
    receiver = sim.add(linked, *testhost::builtinBlockType("argmax5-model"), "receiver");
    sim.connect(source, "table", sender, "yz");
    sim.connect(source, "lam", sender, "lambda");
    sim.connect(source, "gmin", sender, "gamma_min");
    sim.connect(sender, "FuncOut", receiver, "FuncIn");
    ASSERT_TRUE(sim.build());
    for (testhost::Block* b : {sender, receiver}) {
      LoadSettings(b, "TabPrecCalc_setup 0");
      SetVar(b, "gamma_max", 2.0);
      SetVar(b, "gamma_step", 0.5);
    }
    SetRows(source, "table", kFirst);
    SetVar(source, "lam", 2.0);
    SetVar(source, "gmin", 0.0);
    // The first check after creation announces every input.
    SetVar(sender, "InputsUpdated", 1);
    SetVar(sender, "yz_updated", 1);
    sim.start();
    sim.run();
  }

  // The receiver's inputs set apart from the sender's, so that an
  // announcement shows; the sender's start signal cleared.
  void Mark() {
    SetRows(receiver, "yz", kMarker);
    SetVar(receiver, "lambda", -99.0);
    SetVar(receiver, "gamma_min", -99.0);
    SetVar(sender, "StartedSignal", 0);
  }
  // The sender called again until the scheme rests.
  void RunSender() {
    SetVar(sender, "Start", 1);
    sim.run();
  }

  const Rows kFirst = {{0, 0}, {2, 2}};
  const Rows kSecond = {{0, 0}, {2, 3}};
  const Rows kMarker = {{7, 7}};
  testhost::Simulation sim;
  testhost::Library* linked = nullptr;
  testhost::Block* source = nullptr;
  testhost::Block* sender = nullptr;
  testhost::Block* receiver = nullptr;
};

TEST_F(YzWatchTest, FirstCheckAnnouncesEveryInput) {
  EXPECT_EQ(RowsOf(receiver, "yz"), kFirst);
  EXPECT_EQ(Var(receiver, "lambda"), 2.0);
  EXPECT_EQ(Var(receiver, "gamma_min"), 0.0);
  EXPECT_EQ(Var(sender, "yz_updated"), 0);
  // gamma 0, 0.5, 1, 1.5, 2 with yz(gamma) = gamma.
  EXPECT_EQ(RowsOf(sender, "MaximaMatrix"), (Rows{{1.0, 1.0}}));
}

TEST_F(YzWatchTest, WhatAChangeAnnouncesAndWhetherItRestarts) {
  struct Case {
    const char* what;
    bool newTable, newLambda, newGammaMin;  // at the source
    bool inputsUpdated, yzUpdated;          // signals set on the sender
    bool resetFirst;                        // a calculation reset before
    bool yz, lambda, gammaMin;              // announced to the receiver
    bool restart;
  };
  const Case cases[] = {
      {"changed table, signalled", true, false, false, false, true, false,  //
       true, false, false, true},
      {"unchanged table, signalled", false, false, false, false, true, false,  //
       false, false, false, false},
      {"changed table, no signal", true, false, false, false, false, false,  //
       false, false, false, false},
      {"table and lambda changed, only yz signalled", true, true, false, false, true, false,
       true, false, false, true},
      {"range changed, inputs signalled", false, false, true, true, false, false,  //
       false, false, true, true},
      {"unchanged table after a reset, signalled", false, false, false, false, true, true,
       true, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetRows(source, "table", kFirst);
    SetVar(source, "lam", 2.0);
    SetVar(source, "gmin", 0.0);
    SetVar(sender, "InputsUpdated", 1);
    SetVar(sender, "yz_updated", 1);
    RunSender();  // back to the first inputs, announced and searched
    Mark();

    if (c.resetFirst) sim.reset();
    if (c.newTable) SetRows(source, "table", kSecond);
    if (c.newLambda) SetVar(source, "lam", 2.5);
    if (c.newGammaMin) SetVar(source, "gmin", 0.5);
    sim.propagate();
    if (c.inputsUpdated) SetVar(sender, "InputsUpdated", 1);
    if (c.yzUpdated) SetVar(sender, "yz_updated", 1);
    RunSender();

    EXPECT_EQ(Var(sender, "yz_updated"), 0);
    EXPECT_EQ(RowsOf(receiver, "yz"), c.yz ? RowsOf(sender, "yz") : kMarker);
    EXPECT_EQ(Var(receiver, "lambda"), c.lambda ? Var(sender, "lambda") : -99.0);
    EXPECT_EQ(Var(receiver, "gamma_min"), c.gammaMin ? Var(sender, "gamma_min") : -99.0);
    EXPECT_EQ(Var(sender, "StartedSignal"), c.restart ? 1 : 0);
    if (c.restart) {
      // The new search read the table as it is now.
      const Rows yz = RowsOf(sender, "yz");
      const double lambda = Var(sender, "lambda");
      for (const std::vector<double>& row : RowsOf(sender, "MaxValueTable"))
        EXPECT_EQ(row[1], Centre(Interpolate(yz, row[0]), lambda, row[0])) << row[0];
    }
  }
}

}  // namespace
}  // namespace variants_test
