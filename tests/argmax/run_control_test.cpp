// Run control: when a step starts a search, the readiness gate, ranges that
// allow no search, the confirmation of unchanged inputs, progress, the
// elapsed time, the budget per step and restored work modes.
#include <string>
#include <vector>

#include "semiauto/transfer_records.h"
#include "tests/argmax/scenario.h"

namespace argmax_test {
namespace {

// 5 x 5 points: with 10 points per step a search takes several steps.
const Grid kGrid{0.0, 2.0, 0.5, 0.0, 2.0, 0.5, 1.0};

class RunControlTest : public ArgMaxTest {
 protected:
  // 10 points per step; no table refinement unless the settings ask for it
  // (the first occurrence of a name in a saved text wins).
  testhost::Block* Block(const std::string& settings) {
    std::string all = "tactcount_setup 10 " + settings;
    if (settings.find("TabPrecCalc_setup") == std::string::npos) all += " TabPrecCalc_setup 0";
    testhost::Block* b = NewBlock(all);
    SetGrid(b, kGrid);
    Start(b);
    return b;
  }
  bool Searching(testhost::Block* b) { return Var(b, "WorkModeVar") != 0; }
  void Finish(testhost::Block* b) {
    SetVar(b, "Start", 1);
    RunWhileStarted(b);
    ASSERT_FALSE(Searching(b));
  }
  void ClearSignals(testhost::Block* b) {
    for (const char* s : {"StartedSignal", "FinishedSignal", "SearchFinished"}) SetVar(b, s, 0);
  }
};

TEST_F(RunControlTest, AutomaticStartBeginsAtTheFirstStepAndWorksAtOnce) {
  testhost::Block* b = Block("");
  Step(b);
  EXPECT_EQ(Var(b, "StartedSignal"), 1);
  EXPECT_EQ(Var(b, "WorkModeVar"), 2);
  EXPECT_EQ(Var(b, "Progress"), (10.0 / 25.0) / 2.0);  // the first piece of work is done
  EXPECT_EQ(Var(b, "Start"), 1);
  EXPECT_EQ(Var(b, "Ready"), 1);
  EXPECT_NE(h.blockData(b)->Flags & 0x80000, 0);

  // A changed input restarts a finished search by itself; the results of
  // the finished one are no longer valid.
  Finish(b);
  ASSERT_EQ(Var(b, "ResultsValid"), 1);
  ClearSignals(b);
  SetVar(b, "r", 2.0);
  SetVar(b, "InputsUpdated", 1);
  Step(b);
  EXPECT_EQ(Var(b, "StartedSignal"), 1);
  EXPECT_TRUE(Searching(b));
  EXPECT_EQ(Var(b, "ResultsValid"), 0);
  EXPECT_EQ(Matrix(b, "MaximaMatrix").rows, 0);
}

TEST_F(RunControlTest, CreationMarksTheBlock) {
  testhost::Block* b = h.createBlock(lib, *testhost::builtinBlockType("argmax4-model"));
  const int32_t bits = 0x200 | 0x400 | 0x40000;
  ASSERT_EQ(h.blockData(b)->Flags & bits, 0);
  h.initBlock(b);
  EXPECT_EQ(h.blockData(b)->Flags & bits, bits);
}

TEST_F(RunControlTest, CalculationStartRestartsOnlyACalculationThatNeverRan) {
  struct Case {
    int32_t neverStarted;  // the host's answer
    bool restart;
  } cases[] = {{1, true}, {0, false}};
  for (const Case& c : cases) {
    testhost::Block* b = Block("");
    Finish(b);
    ClearSignals(b);
    h.setCalcProcessNeverStarted(c.neverStarted);
    SetVar(b, "Start", 0);
    Start(b);
    EXPECT_EQ(Var(b, "Start"), 1) << c.neverStarted;
    Step(b);
    EXPECT_EQ(Var(b, "StartedSignal"), c.restart ? 1 : 0) << c.neverStarted;
    h.destroyBlock(b);
  }
}

TEST_F(RunControlTest, CalculationResetKeepsTheResultsAndAnnouncesEveryInputAgain) {
  testhost::Block* b = Block("noautostart_setup 1");
  SetVar(b, "InputsUpdated", 1);  // the first check records the inputs
  SetVar(b, "Start_cmd", 1);
  Finish(b);
  ASSERT_EQ(Var(b, "FirstMaxY"), 2.0);
  // A received end step for y, which the reset puts back to 0.01.
  double endStep = 0.001;
  W38_ParamTransferData rec = {};
  rec.size = sizeof rec;
  rec.nameId = h.userNameId(W38_PARAM_NAME_SET, "y");
  rec.kind = ParamKind::EndStep;
  rec.value = &endStep;
  rec.valueType = ParamValueType::Double;
  rec.targetEndData = -1;
  rec.transferId = 3000;
  h.callFunction(b, h.functionId(W38_FN_ACCEPT_PARAMETER), &rec);

  h.call(b, 12);
  EXPECT_EQ(Rows(b, "MaximaMatrix"), (std::vector<std::vector<double>>{{2.0, 2.0, 2.0}}));
  EXPECT_EQ(Var(b, "ResultsValid"), 1);
  EXPECT_EQ(Var(b, "SearchFinished"), 1);
  // No restart is due: the command alone starts nothing.
  ClearSignals(b);
  SetVar(b, "Start_cmd", 1);
  Step(b);
  EXPECT_EQ(Var(b, "StartedSignal"), 0);
  // The next check finds every input changed.
  SetVar(b, "FirstMaxY", 2.005);  // within 1.1 end steps of 0.01, not of 0.001
  SetVar(b, "InputsUpdated", 1);
  SetVar(b, "Start_cmd", 1);
  Step(b);
  EXPECT_EQ(Var(b, "StartedSignal"), 1);
  Finish(b);
  EXPECT_EQ(Var(b, "FirstMaxY"), 2.005);
}

TEST_F(RunControlTest, WithoutAutomaticStartOnlyTheCommandStarts) {
  testhost::Block* b = Block("noautostart_setup 1");
  Step(b);
  EXPECT_EQ(Var(b, "StartedSignal"), 0);
  EXPECT_FALSE(Searching(b));

  SetVar(b, "Start_cmd", 1);
  Step(b);
  EXPECT_EQ(Var(b, "StartedSignal"), 1);
  EXPECT_EQ(Var(b, "Start_cmd"), 0);
  Finish(b);

  // A command without any change starts nothing and confirms nothing.
  ClearSignals(b);
  SetVar(b, "Start_cmd", 1);
  Step(b);
  EXPECT_EQ(Var(b, "StartedSignal"), 0);
  EXPECT_EQ(Var(b, "FinishedSignal"), 0);
  EXPECT_EQ(Var(b, "Start_cmd"), 0);

  // A change waits for the command.
  SetVar(b, "r", 2.0);
  SetVar(b, "InputsUpdated", 1);
  Step(b);
  EXPECT_EQ(Var(b, "StartedSignal"), 0);
  SetVar(b, "Start_cmd", 1);
  Step(b);
  EXPECT_EQ(Var(b, "StartedSignal"), 1);
}

TEST_F(RunControlTest, ForceRestartStartsEvenWithoutChangeOrCommand) {
  testhost::Block* b = Block("noautostart_setup 1");
  SetVar(b, "Start_cmd", 1);
  Step(b);
  Finish(b);
  ClearSignals(b);
  SetVar(b, "ForceRestart", 1);
  Step(b);
  EXPECT_EQ(Var(b, "StartedSignal"), 1);
  EXPECT_EQ(Var(b, "ForceRestart"), 0);
  EXPECT_TRUE(Searching(b));
}

TEST_F(RunControlTest, UnchangedInputsConfirmTheResultWhileIdle) {
  testhost::Block* b = Block("");
  SetVar(b, "InputsUpdated", 1);  // the first announcement records the values
  Finish(b);
  ClearSignals(b);
  SetVar(b, "SearchTime", 5.0);
  SetVar(b, "InputsUpdated", 1);
  Step(b);
  EXPECT_EQ(Var(b, "FinishedSignal"), 1);
  EXPECT_EQ(Var(b, "SearchFinished"), 1);
  EXPECT_EQ(Var(b, "SearchFailed"), 0);
  EXPECT_EQ(Var(b, "SearchTime"), 0.0);
  EXPECT_EQ(Var(b, "Ready"), 1);
  EXPECT_EQ(Var(b, "StartedSignal"), 0);
  EXPECT_EQ(Var(b, "InputsUpdated"), 0);
}

TEST_F(RunControlTest, ReadinessGateHoldsTheStepUntilEveryInputIsReady) {
  testhost::Block* b = Block("");
  h.setMatrixBytes(b, "FuncInputsReady", 1, 3, {1, 0, 1});
  SetVar(b, "FuncInputsChanged", 1);
  Step(b);
  EXPECT_EQ(Var(b, "AllInputsReady"), 0);
  EXPECT_EQ(Var(b, "FuncInputsChanged"), 0);
  EXPECT_EQ(Var(b, "Ready"), 0);
  EXPECT_FALSE(Searching(b));
  Step(b);  // nothing changed: still held
  EXPECT_FALSE(Searching(b));

  h.setMatrixBytes(b, "FuncInputsReady", 1, 3, {1, 2, 1});
  SetVar(b, "FuncInputsChanged", 1);
  Step(b);
  EXPECT_EQ(Var(b, "AllInputsReady"), 1);
  EXPECT_TRUE(Searching(b));
}

TEST_F(RunControlTest, RangesWithoutSearchEndAtOnceWithoutMessage) {
  struct Case {
    const char* var;
    double value;  // < -1e299: the host's huge double
    bool valid;
    std::vector<double> gammas;  // the grid of gamma, as the table shows it
  } cases[] = {
      {"y_min", -2e300, false, {}},                         // missing minimum
      {"gamma_max", -1.0, false, {}},                       // maximum below the minimum
      {"gamma_max", -2e300, true, {0.0}},                   // missing maximum: one point
      {"y_step", -2e300, true, {0.0, 0.5, 1.0, 1.5, 2.0}},  // missing step: 1.0
      {"gamma_step", -2e300, true, {0.0, 1.0, 2.0}},
  };
  for (const Case& c : cases) {
    testhost::Block* b = Block("");
    SetVar(b, c.var, c.value < -1e299 ? Huge() : c.value);
    Run(b);
    std::vector<double> gammas;
    for (const auto& row : Rows(b, "ArgMaxTable")) gammas.push_back(row[0]);
    EXPECT_EQ(gammas, c.gammas) << c.var;
    EXPECT_EQ(Var(b, "SearchFailed"), c.valid ? 0 : 1) << c.var;
    EXPECT_EQ(Var(b, "SearchFinished"), 1) << c.var;
    EXPECT_EQ(Var(b, "FinishedSignal"), 1) << c.var;
    EXPECT_EQ(Var(b, "ResultsValid"), 1) << c.var;
    EXPECT_EQ(Var(b, "WorkModeVar"), 0) << c.var;
    EXPECT_EQ(Matrix(b, "MaximaMatrix").rows, c.valid ? 1 : 0) << c.var;
    if (!c.valid) {
      EXPECT_EQ(Var(b, "Progress"), 0.0) << c.var;
    }
    h.destroyBlock(b);
  }
  EXPECT_TRUE(Messages().empty());
  EXPECT_FALSE(h.stopRequested());
}

TEST_F(RunControlTest, ProgressIsTheMeanOfThePlannedPhases) {
  struct Case {
    const char* settings;
    double expected;  // after the first step of 10 points
  } cases[] = {
      {"", 10.0 / 25.0 / 2.0},                        // scan, refinement
      {"TabPrecCalc_setup 1", 10.0 / 25.0 / 3.0},     // and the table refinement
      {"deepsearch_setup 1 TabAfterCalc_setup 0", 10.0 / 50.0 / 2.0},  // two passes
      {"deepsearch_setup 1 TabPrecCalc_setup 1", 10.0 / 50.0 / 4.0},   // four phases
  };
  for (const Case& c : cases) {
    testhost::Block* b = Block(c.settings);
    Step(b);
    EXPECT_DOUBLE_EQ(Var(b, "Progress"), c.expected) << c.settings;
    h.destroyBlock(b);
  }
}

TEST_F(RunControlTest, SearchTimeFollowsTheTickClockAcrossItsWrap) {
  h.setClock(0xFFFFFC18u);  // one second before the counter wraps
  testhost::Block* b = Block("");
  Step(b);
  EXPECT_EQ(Var(b, "SearchTime"), 0.0);
  h.advanceClock(2500);
  Step(b);
  EXPECT_EQ(Var(b, "SearchTime"), 2.5);
}

TEST_F(RunControlTest, StepLeavesTheScanOnceMoreThan2000MsHavePassed) {
  // Every clock read moves the clock by 100 ms: the point after which
  // 2100 ms have passed is the last of the step.
  testhost::Block* b = NewBlock("TabPrecCalc_setup 0");
  SetGrid(b, Grid{0.0, 24.0, 1.0, 0.0, 24.0, 1.0, 1.0});
  Start(b);
  h.setClockAutoAdvance(100);
  Step(b);
  EXPECT_DOUBLE_EQ(Var(b, "Progress"), 21.0 / 625.0 / 2.0);
}

TEST_F(RunControlTest, NoBudgetMeansNoProgress) {
  testhost::Block* b = NewBlock("tactcount_setup 0");
  SetGrid(b, kGrid);
  Start(b);
  for (int k = 0; k < 5; ++k) Step(b);
  EXPECT_EQ(Var(b, "WorkModeVar"), 2);
  EXPECT_EQ(Var(b, "Progress"), 0.0);
  EXPECT_EQ(Var(b, "Start"), 1);
}

TEST_F(RunControlTest, RestoredWorkModeWithoutSearchLeavesTheBlockIdle) {
  // As after loading saved variable values into a new block that waits for
  // its start command: no search to continue.
  for (int mode = 1; mode <= 6; ++mode) {
    testhost::Block* b = Block("noautostart_setup 1");
    SetVar(b, "WorkModeVar", mode);
    SetVar(b, "ScanPassVar", mode == 2 ? 1 : 0);
    Step(b);
    EXPECT_EQ(Var(b, "WorkModeVar"), 0) << mode;
    EXPECT_EQ(Var(b, "Start"), 0) << mode;
    // The search the new block needs still starts on the command.
    SetVar(b, "Start_cmd", 1);
    Step(b);
    EXPECT_EQ(Var(b, "StartedSignal"), 1) << mode;
    h.destroyBlock(b);
  }
  EXPECT_TRUE(Messages().empty());

  // A scan pass that is neither of the two (as restored or written from
  // outside) has no search to continue either; a restart that is due stays
  // due.
  for (int pass : {2, -1}) {
    testhost::Block* b = Block("noautostart_setup 1");
    SetVar(b, "Start_cmd", 1);
    Step(b);
    ASSERT_TRUE(Searching(b));
    SetVar(b, "r", 2.0);
    SetVar(b, "InputsUpdated", 1);
    SetVar(b, "ScanPassVar", pass);
    Step(b);
    EXPECT_EQ(Var(b, "WorkModeVar"), 0) << pass;
    EXPECT_EQ(Var(b, "Start"), 0) << pass;
    ClearSignals(b);
    SetVar(b, "Start_cmd", 1);
    Step(b);
    EXPECT_EQ(Var(b, "StartedSignal"), 1) << pass;
    Finish(b);
    EXPECT_EQ(Var(b, "SearchFailed"), 0) << pass;
    h.destroyBlock(b);
  }
  EXPECT_TRUE(Messages().empty());

  // An unknown mode is an internal error.
  testhost::Block* b = Block("noautostart_setup 1");
  SetVar(b, "WorkModeVar", 7);
  Step(b);
  EXPECT_EQ(Var(b, "WorkModeVar"), 0);
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0],
            "Internal maximizer error - unknown work mode\nВнутренняя ошибка максимизатора - "
            "неизвестный режим работы");
  EXPECT_TRUE(h.stopRequested());
}

}  // namespace
}  // namespace argmax_test
