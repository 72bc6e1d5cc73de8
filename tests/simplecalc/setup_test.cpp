// The SimpleCalc setup through the stand-in host: the tool library's editor
// is the whole setup; what an accepted, a refused and an erring edit leave
// in the block, its model file and its flags.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "instances/argmax4/function_text.h"
#include "testhost/gtest/host_test.h"
#include "testhost/testhost.h"
#include "testhost/editor.h"
#include "testhost/folders.h"
#include "testhost/paths.h"
#include "testhost/model_files.h"
#include "testhost/models.h"
#include "testhost/scheme.h"
#include "testhost/tool.h"

namespace {

using testhost::ToolAnswer;

// Host macro path that resolveFullPath expands. SetUp writes the template there, and the
// missing-template test deletes it and expects this unexpanded form in the message box.
const char kTemplatePath[] = "$ZELINCLUDE$\\ZelW38Mk2\\OkvW38Mk2SimpleCalc.mdl";
const char kCaption[] = "Вычисление функции";

// Each test starts from one simplecalc4 block whose model file holds the ArgMax4 function text and
// whose setup reads TR_params 1 and TR_text old. Start is 0, and the event log and the tool's call
// record are empty, so the checks see only the setup call under test.
class SimpleCalcSetupTest : public testhost::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    h.recordEvents();  // Messages() and the checks of the tool's calls read the log
    lib = h.loadLibrary(SIMPLECALC4_PATH);
    ASSERT_NE(lib, nullptr) << h.lastLoadError();
    tool().install();
    // The template is written to disk rather than handed over, so the block's own reading of it is
    // exercised; calls[0].inputs[0] must equal this text.
    templateText = testhost::toolTemplateText("SimpleCalc", "template body\n");
    std::string path;
    ASSERT_TRUE(testhost::resolveFullPath(kTemplatePath, nullptr, &path));
    ASSERT_TRUE(testhost::writeFile(path, templateText));
    block = NewBlock();
    modelText = Model(argmax4::kBuiltInFunctionText);
    modelPath = testhost::writeBlockModel(block, "s1.mdl", modelText);
    ASSERT_FALSE(modelPath.empty());
    testhost::setModelModule(1, "module text", nullptr);
    Load("TR_params 1 TR_text old");
    h.setVar(block, "Start", 0);
    // Cleared last so that creating the block and loading its setup text do not show up in event
    // counts or in the tool's calls.
    h.clearEvents();
    tool().clearCalls();
  }

  // Creation consults the tool library present at that moment;
  // FlagsDecideTheTitleBitAndTheRunRequest relies on this by creating a block while the tool is
  // removed.
  testhost::Block* NewBlock() {
    testhost::Block* b = h.createBlock(lib, *testhost::builtinBlockType("simplecalc4-model"));
    h.initBlock(b);
    return b;
  }
  // Builds a model file text in the tool's format around function text f with everything else
  // fixed, so two models differ only in their function.
  static std::string Model(const std::string& f) {
    return testhost::toolModelText("SimpleCalc", "OkvW38Mk2SimpleCalc4.mdl", "", -1, f,
                                   "model body\n");
  }
  static testhost::StandInTool& tool() { return testhost::standInTool(); }
  // Turns name-value pairs into a setup frame, e.g. "TR_params 1 TR_text old" becomes
  // "zelbmodsetupparameters begin var TR_params 1 var TR_text old end"; an unpaired trailing word
  // ends the loop and is dropped.
  void Load(const std::string& pairs) {
    std::istringstream in(pairs);
    std::string text = "zelbmodsetupparameters begin", name, value;
    while (in >> name >> value) text += " var " + name + " " + value;
    h.loadText(block, text + " end");
  }
  // Returns the word after the first occurrence of name in the saved text, or "?" when name is
  // absent or is the last word.
  std::string Setting(const std::string& name) {
    std::istringstream in(h.saveText(block));
    std::string word, last;
    while (in >> word) {
      // Texts are saved in quotes.
      if (last == name) return word.size() > 1 && word[0] == '"' ? word.substr(1, word.size() - 2) : word;
      last = word;
    }
    return "?";
  }
  std::string ModelFile() {
    std::string text;
    testhost::readFile(modelPath, &text);
    return text;
  }
  // Replaces the four-character extension, e.g. s1.mdl gives s1.res; a backup appears there only
  // when a changed model is written.
  std::string BackupPath() const { return modelPath.substr(0, modelPath.size() - 4) + ".res"; }
  std::vector<std::string> Messages() const {
    std::vector<std::string> texts;
    for (const testhost::Event& e : h.events("zelMessageBox")) texts.push_back(e.text);
    return texts;
  }
  int32_t Flags() { return h.blockData(block)->Flags; }

  testhost::Library* lib = nullptr;
  testhost::Block* block = nullptr;
  std::string templateText, modelText, modelPath;
};

TEST_F(SimpleCalcSetupTest, AnAcceptedEditKeepsTheAppearanceAndWritesOnlyAChangedModel) {
  const std::string edited = Model("V y V 0\nF\nTНовая\nX\n");
  struct Case {
    std::string answeredModel;
    int32_t trParams;
    bool written;
  };
  // The first case answers with the unchanged model and TR_params 0: nothing is written, no backup
  // appears and bit 0x4000 stays clear. The second answers with an edited model and 2, so the old
  // model goes to the backup, the new one is written and one command runs.
  for (const Case& c : std::vector<Case>{{modelText, 0, false}, {edited, 2, true}}) {
    SCOPED_TRACE(c.trParams);
    tool().pushAnswer(0, tool().editAnswer(c.answeredModel, c.trParams, "newtext"));
    h.setVar(block, "Start", 0);
    // An accepted edit returns 1 and sets Start to 1 even when the model is unchanged.
    EXPECT_EQ(h.call(block, 5), 1);
    EXPECT_EQ(Setting("TR_params"), std::to_string(c.trParams));
    EXPECT_EQ(Setting("TR_text"), "newtext");
    // Bit 0x4000 follows TR_params: set when it is positive, clear when it is 0.
    EXPECT_EQ((Flags() & 0x4000) != 0, c.trParams > 0);
    EXPECT_EQ(h.getVar(block, "Start"), 1);
    EXPECT_EQ(ModelFile(), c.answeredModel);
    EXPECT_EQ(testhost::fileExists(BackupPath()), c.written);
    EXPECT_EQ(h.eventCount("zelExecuteCommand"), c.written ? 1u : 0u);
  }
  // After both cases the backup holds the model from SetUp, because the first case wrote nothing.
  std::string backup;
  ASSERT_TRUE(testhost::readFile(BackupPath(), &backup));
  EXPECT_EQ(backup, modelText);

  // Six inputs reach the tool: the template, the current model, inputs 2 and 3 empty (3 stays
  // empty while FuncIn has no source, see the marker test), a text containing the line FuncIn=4,
  // and the current TR_text.
  const std::vector<testhost::ToolCall> calls = tool().calls(0);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].paramA, 1);
  EXPECT_EQ(calls[0].paramB, 1);
  ASSERT_EQ(calls[0].inputs.size(), 6u);
  EXPECT_EQ(calls[0].inputs[0], templateText);
  EXPECT_EQ(calls[0].inputs[1], modelText);
  EXPECT_EQ(calls[0].inputs[2], "");
  EXPECT_EQ(calls[0].inputs[3], "");
  EXPECT_NE(calls[0].inputs[4].find("FuncIn=4\n"), std::string::npos);
  EXPECT_EQ(calls[0].inputs[5], "old");
}

TEST_F(SimpleCalcSetupTest, ARefusedEditChangesNothing) {
  // A fourth argument of 0 marks the answer as refused: the call returns 0 and settings, model
  // file and Start all stay as SetUp left them.
  ToolAnswer refused = tool().editAnswer(Model("V q V 0\nF\n"), 7, "other", 0);
  tool().pushAnswer(0, refused);
  EXPECT_EQ(h.call(block, 5), 0);
  EXPECT_EQ(Setting("TR_params"), "1");
  EXPECT_EQ(Setting("TR_text"), "old");
  EXPECT_EQ(ModelFile(), modelText);
  EXPECT_EQ(h.getVar(block, "Start"), 0);
}

TEST_F(SimpleCalcSetupTest, AnErrorInABlockShowsItAndTheEditorGoesOn) {
  testhost::Block* other = NewBlock();
  ToolAnswer error;
  error.result = -1;
  // A result of -1 naming another block makes the host scroll to that block and show one message.
  // The editor is then called again with command 7, and that answer's TR_text is taken.
  error.block = h.handle(other);
  tool().pushAnswer(0, error);
  tool().pushAnswer(7, tool().editAnswer(modelText, 1, "after"));
  EXPECT_EQ(h.call(block, 5), 1);
  EXPECT_EQ(testhost::scrolledTo(), h.handle(other));
  EXPECT_EQ(Messages(),
            std::vector<std::string>{"Нажмите OK или клавишу [Esc] для возврата в окно настроек"});
  ASSERT_EQ(tool().callCount(7), 1u);
  // The follow-up call gets the text with FuncIn=4 as its first input, not the template.
  EXPECT_NE(tool().calls(7)[0].inputs[0].find("FuncIn=4\n"), std::string::npos);
  EXPECT_EQ(Setting("TR_text"), "after");
}

TEST_F(SimpleCalcSetupTest, AnErrorNamingNoBlockEndsTheSetupButKeepsTheToolsKind) {
  // A result of -1 naming no block ends the setup with 0 and no command 7, yet TR_params takes the
  // answer's 3 while TR_text keeps old.
  ToolAnswer error = tool().editAnswer(modelText, 3, "x", -1);
  tool().pushAnswer(0, error);
  EXPECT_EQ(h.call(block, 5), 0);
  EXPECT_EQ(tool().callCount(7), 0u);
  EXPECT_EQ(Setting("TR_params"), "3");
  EXPECT_EQ(Setting("TR_text"), "old");
  EXPECT_EQ(h.getVar(block, "Start"), 0);
}

TEST_F(SimpleCalcSetupTest, AnOpenModelEditorRefusesTheSetup) {
  // With the model editor open for module 1, the setup asks the host to open that editor, shows
  // one box with code 48 and the setup caption, and never calls the tool.
  testhost::setModelEditorOpen(1, true);
  EXPECT_EQ(h.call(block, 5), 0);
  EXPECT_EQ(tool().calls().size(), 0u);
  EXPECT_EQ(h.eventCount("zelcompOpenBlockModelEditor"), 1u);
  const std::vector<testhost::Event> boxes = h.events("zelMessageBox");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].n1, 48);
  EXPECT_EQ(boxes[0].text2, kCaption);
}

TEST_F(SimpleCalcSetupTest, AMissingModelFileIsReportedAndAnAcceptedModelWrittenWithoutBackup) {
  // With the model file deleted, the block reports it and passes an empty current model to the
  // tool. It then writes the accepted model without a backup and still runs one command.
  std::remove(modelPath.c_str());
  const std::string edited = Model("V y V 0\nF\n");
  tool().pushAnswer(0, tool().editAnswer(edited, 1, "t"));
  EXPECT_EQ(h.call(block, 5), 1);
  EXPECT_EQ(Messages(), std::vector<std::string>{"Ошибка загрузки текста модели блока"});
  EXPECT_EQ(tool().calls(0)[0].inputs[1], "");
  EXPECT_EQ(ModelFile(), edited);
  EXPECT_FALSE(testhost::fileExists(BackupPath()));
  EXPECT_EQ(h.eventCount("zelExecuteCommand"), 1u);
}

// An unreadable template is reported with its path; the edit still starts
// (command 0) with an empty template.
TEST_F(SimpleCalcSetupTest, AMissingTemplateIsReportedAndTheEditGoesOn) {
  std::string path;
  ASSERT_TRUE(testhost::resolveFullPath(kTemplatePath, nullptr, &path));
  std::remove(path.c_str());
  tool().pushAnswer(0, tool().editAnswer(modelText, 1, "t"));
  EXPECT_EQ(h.call(block, 5), 1);
  const std::vector<testhost::Event> boxes = h.events("zelMessageBox");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, std::string("Ошибка загрузки шаблона модели блока:\n") + kTemplatePath);
  EXPECT_EQ(boxes[0].text2, kCaption);
  EXPECT_EQ(boxes[0].n1, 16);
  ASSERT_EQ(tool().callCount(0), 1u);
  EXPECT_EQ(tool().calls(0)[0].inputs[0], "");
  EXPECT_EQ(tool().calls(0)[0].inputs[1], modelText);
}

// A model file that cannot be written (the disk fills at its first bytes)
// is reported and not rebuilt; the rest of the acceptance stands.
TEST_F(SimpleCalcSetupTest, AnUnwritableModelIsReportedAndTheAcceptanceStands) {
  tool().pushAnswer(0, tool().editAnswer(Model("V y V 0\nF\nTНовая\nX\n"), 2, "new"));
  // The limit is set after the answer is queued and lifted right after the call, so only the
  // block's writes are cut short; where limitFileSize fails the test is skipped.
  testhost::FileSizeLimit limit;
  if (!testhost::limitFileSize(8, &limit)) GTEST_SKIP() << "no limit on the size of files on this system";
  const int32_t result = h.call(block, 5);
  testhost::liftFileSizeLimit(&limit);
  EXPECT_EQ(result, 1);
  const std::vector<testhost::Event> boxes = h.events("zelMessageBox");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Ошибка записи текста модели блока");
  EXPECT_EQ(boxes[0].text2, kCaption);
  EXPECT_EQ(boxes[0].n1, 16);
  EXPECT_EQ(h.eventCount("zelExecuteCommand"), 0u);
  // The acceptance still sets TR_params, TR_text, bit 0x4000 and Start, although the model write
  // failed and no command ran.
  EXPECT_EQ(Setting("TR_params"), "2");
  EXPECT_EQ(Setting("TR_text"), "new");
  EXPECT_NE(Flags() & 0x4000, 0);
  EXPECT_EQ(h.getVar(block, "Start"), 1);
}

TEST_F(SimpleCalcSetupTest, AnAcceptanceWithoutAModelTextKeepsTheModelFile) {
  ToolAnswer accepted = tool().editAnswer(modelText, 1, "t");
  // With output 0 empty the answer carries no model text, so the file, the absent backup and the
  // zero command count stay as before.
  accepted.outputs[0] = std::nullopt;
  tool().pushAnswer(0, accepted);
  EXPECT_EQ(h.call(block, 5), 1);
  EXPECT_EQ(ModelFile(), modelText);
  EXPECT_FALSE(testhost::fileExists(BackupPath()));
  EXPECT_EQ(h.eventCount("zelExecuteCommand"), 0u);
}

TEST_F(SimpleCalcSetupTest, FlagsDecideTheTitleBitAndTheRunRequest) {
  // The latest creation found no tool library: the title bit goes.
  tool().remove();
  testhost::Block* probe = NewBlock();
  tool().install();
  tool().pushAnswer(0, tool().editAnswer(modelText, 2, "t"));
  // Bits 0x4000 and 0x2 are set beforehand. After the edit 0x4000 is clear although TR_params is
  // 2, and Start stays 0, whereas an accepted edit otherwise sets it to 1.
  h.blockData(block)->Flags |= 0x4000 | 0x2;
  EXPECT_EQ(h.call(block, 5), 1);
  EXPECT_EQ(Flags() & 0x4000, 0);
  EXPECT_EQ(h.getVar(block, "Start"), 0);
  h.destroyBlock(probe);
}

TEST_F(SimpleCalcSetupTest, TheMarkerTellsTheToolTheFunctionIsReceived) {
  testhost::Block* source = NewBlock();
  // Connecting another block's FuncOut to FuncIn makes the tool's input 3 read "0" instead of
  // empty; the answer with result 0 ends the setup with 0.
  testhost::scheme().connect(source, "FuncOut", block, "FuncIn");
  tool().pushAnswer(0, tool().editAnswer(modelText, 1, "t", 0));
  EXPECT_EQ(h.call(block, 5), 0);
  EXPECT_EQ(tool().calls(0)[0].inputs[3], "0");
}

}  // namespace
