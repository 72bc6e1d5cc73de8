// Allocation sweeps of the two setups accepted with a new model: whatever
// allocation fails, the model file holds the old text or the one the new
// settings call for (never one built from a text that could not be made),
// and a model that was not written, or whose rebuild could not be asked
// for, is reported.
#include <string>
#include <vector>

#include "instances/argmax4/function_text.h"
#include "testhost/faults.h"
#include "testhost/paths.h"
#include "testhost/forms.h"
#include "testhost/model_files.h"
#include "testhost/tool.h"
#include "tests/faults/sweep_fixture.h"

namespace sweep_test {
namespace {

using testhost::FaultKind;
using testhost::FaultRun;
using testhost::FaultSweep;

const char kWriteError[] = "Ошибка записи текста модели блока";

class SetupSweepTest : public SweepTest {
 protected:
  void SetUp() override {
    SweepTest::SetUp();
    testhost::standInTool().install();
  }
  std::string NextName() { return "b" + std::to_string(++runs_); }
  bool Shown(const std::string& text) const {
    for (const std::string& m : Messages())
      if (m == text) return true;
    return false;
  }
  // A model written anew goes to the host's rebuild with the module's whole
  // text, or the rebuild that could not be asked for is reported.
  void ExpectRebuiltOrReported() const {
    const std::vector<testhost::Event> commands = h.events("zelExecuteCommand");
    if (commands.empty()) {
      EXPECT_TRUE(Shown(kWriteError));
      return;
    }
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0].text, "module text\n");
  }
  int runs_ = 0;
};

TEST_F(SetupSweepTest, TheArgMaxSetupBuildsOnlyFromWholeTexts) {
  h.recordEvents();
  testhost::Library* lib = Load(ARGMAX4_PATH);
  const testhost::SweepReport report = FaultSweep(FaultKind::Allocation).run([&](FaultRun& run) {
    const std::string name = NextName();
    const std::string oldText =
        testhost::toolModelText("ArgMax", name + ".mdl", "y,gamma", 0,
                                argmax4::kBuiltInFunctionText, "model body\n");
    testhost::Block* b = NewBlock(lib, "argmax4-model", name, oldText);
    LoadSettings(b, "deepsearch_setup 1 PrecToEndSteps_setup 0");
    h.clearEvents();
    // The end-step switch alone asks for a new model with ENDSTEP 1.
    testhost::scriptNextForm(testhost::FormScript().sendInitialValueChange().set(6, 1).ok());
    run.arm();
    h.call(b, 5);
    run.disarm();
    testhost::dropUnusedFormScripts();
    const std::string model = FileText(ModelPath(name));
    if (model != oldText) {
      const testhost::ToolModel built = testhost::parseToolModel(model);
      EXPECT_TRUE(built.valid) << model;
      EXPECT_EQ(built.endStep, 1) << model;
      EXPECT_EQ(built.functions, testhost::parseToolModel(oldText).functions);
      EXPECT_EQ(FileText(BackupPath(name)), oldText);
      ExpectRebuiltOrReported();
    } else if (h.eventCount("zelFORMShowModalServ") == 1 &&
               testhost::lastForm()->result == 1) {
      // Accepted, and the model was to be built anew.
      EXPECT_TRUE(Shown(kWriteError));
      EXPECT_EQ(h.eventCount("zelExecuteCommand"), 0u);
    }
    h.destroyBlock(b);
  });
  EXPECT_GT(report.faulted, 50u);
}

TEST_F(SetupSweepTest, TheAcceptedSimpleCalcEditIsWrittenOrReported) {
  h.recordEvents();
  testhost::Library* lib = Load(SIMPLECALC4_PATH);
  testhost::StandInTool& tool = testhost::standInTool();
  const testhost::SweepReport report = FaultSweep(FaultKind::Allocation).run([&](FaultRun& run) {
    const std::string name = NextName();
    // One model name for all runs: an answer a run left unused (the setup
    // ended before the tool) serves the next run alike.
    const std::string oldText = ModelText(false, "s", argmax4::kBuiltInFunctionText);
    const std::string newText = ModelText(false, "s", "V y V 0\nF\nTНовая\nX\n");
    testhost::Block* b = NewBlock(lib, "simplecalc4-model", name, oldText);
    tool.clearCalls();
    tool.pushAnswer(0, tool.editAnswer(newText, 0, ""));
    h.clearEvents();
    run.arm();
    const int32_t accepted = h.call(b, 5);
    run.disarm();
    const std::string model = FileText(ModelPath(name));
    if (model == newText) {
      EXPECT_EQ(accepted, 1);
      EXPECT_EQ(FileText(BackupPath(name)), oldText);
      ExpectRebuiltOrReported();
    } else {
      EXPECT_EQ(model, oldText);
      EXPECT_FALSE(testhost::fileExists(BackupPath(name)));
      // An accepting answer that lost its model text on the tool's side
      // leaves the model as it is.
      const std::vector<testhost::ToolCall> edits = tool.calls(0);
      const bool answered = !edits.empty() && !edits.back().outputs.empty() &&
                            edits.back().outputs[0] != nullptr;
      if (accepted == 1 && answered) {
        EXPECT_TRUE(Shown(kWriteError));
      }
    }
    h.destroyBlock(b);
  });
  EXPECT_GT(report.faulted, 20u);
}

}  // namespace
}  // namespace sweep_test
