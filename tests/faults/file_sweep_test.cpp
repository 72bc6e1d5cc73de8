// File-call sweeps: every CreateFileA, ReadFile, WriteFile, MoveFileA(Ex)
// and DeleteFileA of an operation on a block's model file fails in turn.
// Whatever fails, the user's model text is whole: the old text in the model
// file, or the new one (the old one then in the backup); never a part of a
// text, and never only in a temporary file. Every failure is shown.
//
// With every call from the n-th on failing, a write that fails after its
// backup was made cannot put the backup back either: the old text is then
// in the backup, no longer registered as a temporary file, and whatever
// reaches the model file next (a save, a setup, a restore or drop request)
// brings it back.
#include <cstdio>
#include <string>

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

const char kEditedFunction[] = "V y V 0\nF\nTНовая\nX\n";

class FileSweepTest : public SweepTest {
 protected:
  void SetUp() override {
    SweepTest::SetUp();
    testhost::standInTool().install();
  }

  // A block name of its own for every run, so no run sees another's files.
  std::string NextName() { return "b" + std::to_string(++runs_); }

  // What a write with backup left, by the model file's text.
  void ExpectWriteKept(const FaultRun& run, const std::string& name, const std::string& oldText,
                       const std::string& newText) {
    const std::string model = FileText(ModelPath(name));
    const std::string backup = FileText(BackupPath(name));
    if (model == newText) {
      EXPECT_EQ(backup, oldText);
      EXPECT_TRUE(testhost::isTempFile(BackupPath(name)));
      EXPECT_EQ(h.eventCount("zelExecuteCommand"), 1u);
    } else if (model == oldText) {
      EXPECT_EQ(backup, "<missing>");
      EXPECT_FALSE(testhost::isTempFile(BackupPath(name)));
      EXPECT_EQ(h.eventCount("zelExecuteCommand"), 0u);
    } else {
      // Only when the backup could not be put back either.
      ASSERT_TRUE(run.everyFromN()) << "model file: " << model;
      ASSERT_EQ(model, "<missing>");
      EXPECT_EQ(backup, oldText);
      EXPECT_FALSE(testhost::isTempFile(BackupPath(name)));
    }
    if (run.injected() && model != newText) {
      EXPECT_FALSE(Messages().empty());
    }
  }

  // After the checks of the run: the next restore finds the old text.
  void ExpectRestorable(testhost::Block* b, const std::string& name, const std::string& oldText,
                        const std::string& newText) {
    if (FileText(ModelPath(name)) != "<missing>") return;
    h.call(b, 20);
    EXPECT_EQ(FileText(ModelPath(name)), oldText);
    EXPECT_EQ(FileText(BackupPath(name)), "<missing>");
  }

  int runs_ = 0;
};

TEST_F(FileSweepTest, TheArgMaxSetupKeepsTheModelText) {
  testhost::Library* lib = Load(ARGMAX4_PATH);
  const auto model = [](const std::string& name, int endStep) {
    return testhost::toolModelText("ArgMax", name + ".mdl", "y,gamma", endStep,
                                   argmax4::kBuiltInFunctionText, "model body\n");
  };
  const testhost::SweepReport report = FaultSweep(FaultKind::FileCall).run([&](FaultRun& run) {
    const std::string name = NextName();
    const std::string oldText = model(name, 0);
    testhost::Block* b = NewBlock(lib, "argmax4-model", name, oldText);
    LoadSettings(b, "deepsearch_setup 1 PrecToEndSteps_setup 0");
    h.clearEvents();
    // The end-step switch alone builds the model anew.
    testhost::scriptNextForm(testhost::FormScript().sendInitialValueChange().set(6, 1).ok());
    run.arm();
    EXPECT_EQ(h.call(b, 5), 1);
    run.disarm();
    testhost::dropUnusedFormScripts();
    const std::string built = FileText(ModelPath(name));
    const std::string newText = testhost::parseToolModel(built).endStep == 1 ? built : "?";
    ExpectWriteKept(run, name, oldText, newText);
    if (newText != "?") {
      EXPECT_NE(newText.find("template body"), std::string::npos);
      EXPECT_TRUE(Messages().empty());
    }
    ExpectRestorable(b, name, oldText, newText);
    h.destroyBlock(b);
  });
  EXPECT_GT(report.faulted, 5u);
}

TEST_F(FileSweepTest, TheAcceptedSimpleCalcEditKeepsTheModelText) {
  testhost::Library* lib = Load(SIMPLECALC4_PATH);
  testhost::StandInTool& tool = testhost::standInTool();
  const testhost::SweepReport report = FaultSweep(FaultKind::FileCall).run([&](FaultRun& run) {
    const std::string name = NextName();
    const std::string oldText = ModelText(false, name, argmax4::kBuiltInFunctionText);
    const std::string newText = ModelText(false, name, kEditedFunction);
    testhost::Block* b = NewBlock(lib, "simplecalc4-model", name, oldText);
    tool.pushAnswer(0, tool.editAnswer(newText, 0, ""));
    h.clearEvents();
    run.arm();
    EXPECT_EQ(h.call(b, 5), 1);
    run.disarm();
    ExpectWriteKept(run, name, oldText, newText);
    ExpectRestorable(b, name, oldText, newText);
    h.destroyBlock(b);
  });
  EXPECT_GT(report.faulted, 5u);
}

TEST_F(FileSweepTest, AModelTextLoadedFromTheSchemeReplacesTheOldOneWhole) {
  testhost::Library* lib = Load(SIMPLECALC4_PATH);
  // The saved data of a block whose model holds the new text.
  const std::string newText = ModelText(false, "saved", kEditedFunction);
  testhost::Block* source = NewBlock(lib, "simplecalc4-model", "saved", newText);
  h.setSystemInt(2, 10);
  h.setSystemInt(14, 4);
  const std::string saved = h.saveText(source);
  ASSERT_NE(saved.find("w38_model"), std::string::npos);
  h.destroyBlock(source);
  h.setSystemInt(2, 9);
  h.setSystemInt(14, 0);
  const testhost::SweepReport report = FaultSweep(FaultKind::FileCall).run([&](FaultRun& run) {
    const std::string name = NextName();
    const std::string oldText = ModelText(false, name, argmax4::kBuiltInFunctionText);
    testhost::Block* b = NewBlock(lib, "simplecalc4-model", name, oldText);
    h.clearEvents();
    run.arm();
    h.loadText(b, saved);
    run.disarm();
    const std::string model = FileText(ModelPath(name));
    EXPECT_TRUE(model == oldText || model == newText) << model;
    if (model == oldText) {
      EXPECT_FALSE(Messages().empty());
    }
    // Nothing else is left beside the model file.
    EXPECT_FALSE(testhost::fileExists(BackupPath(name)));
    if (!run.everyFromN()) {
      EXPECT_FALSE(testhost::fileExists(ModelPath(name) + ".tmp"));
    }
    h.destroyBlock(b);
  });
  EXPECT_GT(report.faulted, 3u);
}

// What the user does after a setup whose write failed finds the model's
// text, even where that write left the model file missing (the old text in
// the backup alone) and its new text beside it: saving carries the text,
// the next setup hands it to the editor and keeps it in a registered
// backup, which dropping then lets go of; nothing is left beside the file.
TEST_F(FileSweepTest, WhatFollowsAFailedWriteFindsTheModelText) {
  testhost::Library* lib = Load(SIMPLECALC4_PATH);
  testhost::StandInTool& tool = testhost::standInTool();
  for (bool save : {true, false}) {
    SCOPED_TRACE(save ? "save" : "setup, then drop");
    FaultSweep(FaultKind::FileCall).run([&](FaultRun& run) {
      const std::string name = NextName();
      const std::string oldText = ModelText(false, name, argmax4::kBuiltInFunctionText);
      const std::string newText = ModelText(false, name, kEditedFunction);
      testhost::Block* b = NewBlock(lib, "simplecalc4-model", name, oldText);
      tool.pushAnswer(0, tool.editAnswer(newText, 0, ""));
      run.arm();
      h.call(b, 5);
      run.disarm();
      const std::string model = FileText(ModelPath(name)) == newText ? newText : oldText;
      h.clearEvents();
      if (save) {
        h.setSystemInt(2, 10);
        h.setSystemInt(14, 4);
        h.saveText(b);
        h.setSystemInt(2, 0);
        h.setSystemInt(14, 0);
        std::string saved = "<none>";
        for (const testhost::Event& e : h.events("zelWriteWordStringText"))
          if (e.text == "w38_model") saved = e.text2;
        EXPECT_EQ(saved, model);
        EXPECT_EQ(FileText(ModelPath(name)), model);
      } else {
        const std::string later = ModelText(false, name, "V y V 0\nF\nTДругая\nX\n");
        tool.clearCalls();
        tool.pushAnswer(0, tool.editAnswer(later, 0, ""));
        EXPECT_EQ(h.call(b, 5), 1);
        ASSERT_EQ(tool.callCount(0), 1u);
        ASSERT_GE(tool.calls(0)[0].inputs.size(), 2u);
        EXPECT_EQ(tool.calls(0)[0].inputs[1], model);
        EXPECT_EQ(FileText(ModelPath(name)), later);
        // The text from before the first setup: the first backup wins.
        EXPECT_EQ(FileText(BackupPath(name)), oldText);
        EXPECT_TRUE(testhost::isTempFile(BackupPath(name)));
        h.call(b, 23);
        EXPECT_EQ(FileText(ModelPath(name)), later);
        EXPECT_FALSE(testhost::fileExists(BackupPath(name)));
      }
      EXPECT_TRUE(Messages().empty());
      EXPECT_FALSE(testhost::fileExists(ModelPath(name) + ".tmp"));
      h.destroyBlock(b);
    });
  }
}

// A pending edit: the new text in the model file, the old one in its
// backup. Restoring puts the old text back, dropping keeps the new one;
// a failure of either leaves both texts where they were, and is shown.
TEST_F(FileSweepTest, RestoringAndDroppingTheBackupLoseNoText) {
  testhost::Library* lib = Load(SIMPLECALC4_PATH);
  testhost::StandInTool& tool = testhost::standInTool();
  for (int32_t mode : {20, 23, 30}) {
    SCOPED_TRACE(mode);
    const bool restore = mode == 20;
    FaultSweep(FaultKind::FileCall).run([&](FaultRun& run) {
      const std::string name = NextName();
      const std::string oldText = ModelText(false, name, argmax4::kBuiltInFunctionText);
      const std::string newText = ModelText(false, name, kEditedFunction);
      testhost::Block* b = NewBlock(lib, "simplecalc4-model", name, oldText);
      tool.pushAnswer(0, tool.editAnswer(newText, 0, ""));
      ASSERT_EQ(h.call(b, 5), 1);
      ASSERT_EQ(FileText(BackupPath(name)), oldText);
      h.clearEvents();
      run.arm();
      h.call(b, mode);
      run.disarm();
      const std::string model = FileText(ModelPath(name));
      const std::string backup = FileText(BackupPath(name));
      const bool registered = testhost::isTempFile(BackupPath(name));
      const bool done = model == (restore ? oldText : newText) &&
                        (backup == "<missing>" || (restore && registered));
      if (done) {
        if (!restore) {
          EXPECT_TRUE(Messages().empty());
        }
      } else {
        EXPECT_FALSE(Messages().empty());
        EXPECT_EQ(backup, oldText);
        if (restore) {
          // The text asked for is not left to the temporary files.
          EXPECT_EQ(model, newText);
          EXPECT_FALSE(registered);
        } else {
          EXPECT_EQ(model, newText);
          EXPECT_TRUE(registered);
        }
      }
      if (!run.everyFromN()) {
        EXPECT_FALSE(testhost::fileExists(ModelPath(name) + ".tmp"));
      }
      h.destroyBlock(b);
    });
  }
}

}  // namespace
}  // namespace sweep_test
