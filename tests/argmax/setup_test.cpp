// The ArgMax setup dialog through the stand-in host: the form as built, the
// enabling rules, OK and cancel, the tool library's editor behind the two
// buttons, a block that holds an error, and the model built anew at OK.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "instances/argmax4/function_text.h"
#include "semiauto/transfer_records.h"
#include "testhost/gtest/host_test.h"
#include "testhost/testhost.h"
#include "testhost/editor.h"
#include "testhost/paths.h"
#include "testhost/forms.h"
#include "testhost/model_files.h"
#include "testhost/models.h"
#include "testhost/scheme.h"
#include "testhost/tool.h"

namespace {

using testhost::Form;
using testhost::FormControl;
using testhost::FormScript;
using testhost::ToolAnswer;

// SetUp resolves this path and writes the template file there; the unreadable-template test
// removes it.
const char kTemplatePath[] = "$ZELINCLUDE$\\ZelW38Mk2\\OkvW38Mk2ArgMax.mdl";
// Expected both as the dialog caption and as the title of the box shown when the model editor is
// open.
const char kCaption[] = "Внутренний максимизатор";
// Prefixes the maximised names in control 1002; it is also the text of control 2005.
const char kMaximizedLabel[] = "Максимизируемые параметры:";
// Prefixes the input names in control 1002; it is also the text of control 2006.
const char kInputsLabel[] = "Входы блока (стационарные параметры):";
// Expected once after OK whenever a build yields no new model text.
const char kWriteError[] = "Ошибка записи текста модели блока";

class ArgMaxSetupTest : public testhost::HostTest {
 protected:
  // The tool is installed before the block is created, and the template file is written before the
  // block's model.
  void SetUp() override {
    HostTest::SetUp();
    h.recordEvents();  // Messages() and the checks of the tool's calls read the log
    lib = h.loadLibrary(ARGMAX4_PATH);
    ASSERT_NE(lib, nullptr) << h.lastLoadError();
    tool().install();
    templateText = testhost::toolTemplateText("ArgMax", "template body\n");
    std::string path;
    ASSERT_TRUE(testhost::resolveFullPath(kTemplatePath, nullptr, &path));
    ASSERT_TRUE(testhost::writeFile(path, templateText));
    block = NewBlock();
    // The starting model maximises y and gamma with end step 0 and holds the built-in function
    // text.
    modelText = Model("y,gamma", 0, argmax4::kBuiltInFunctionText);
    modelPath = testhost::writeBlockModel(block, "b1.mdl", modelText);
    ASSERT_FALSE(modelPath.empty());
    testhost::setModelModule(1, "module text", nullptr);
    // The log is cleared so that each test sees only the events of its own calls.
    h.clearEvents();
  }

  // Unlike ArgMaxTest::NewBlock this loads no settings, and the result of initBlock is not
  // checked.
  testhost::Block* NewBlock() {
    testhost::Block* b = h.createBlock(lib, *testhost::builtinBlockType("argmax4-model"));
    h.initBlock(b);
    return b;
  }
  // Builds a model text through the tool's format from a comma-separated list of maximised names,
  // an end step and a function text.
  static std::string Model(const std::string& maximized, int endStep, const std::string& f) {
    return testhost::toolModelText("ArgMax", "OkvW38Mk2ArgMax4.mdl", maximized, endStep, f,
                                   "model body\n");
  }
  static testhost::StandInTool& tool() { return testhost::standInTool(); }

  // Same pairs format as the scenario helper; the setup-time fixture block is used when b is null.
  void LoadSettings(const std::string& pairs, testhost::Block* b = nullptr) {
    std::istringstream in(pairs);
    std::string text = "zelbmodsetupparameters begin", name, value;
    while (in >> name >> value) text += " var " + name + " " + value;
    h.loadText(b ? b : block, text + " end");
  }
  // The value of a setting as the block saves it.
  std::string Setting(const std::string& name) {
    // Returns the word after the first occurrence of name: "... var tactcount_setup 5 ..." gives
    // "5"; "?" if name is absent or is the last word.
    std::istringstream in(h.saveText(block));
    std::string word, last;
    while (in >> word) {
      if (last == name) return word;
      last = word;
    }
    return "?";
  }
  // Host call 5 opens the dialog, which the scripted form answers; tests expect 1 after OK and 0
  // after cancel.
  int32_t Setup(const FormScript& script) {
    testhost::scriptNextForm(script);
    return h.call(block, 5);
  }
  std::string ModelFile() {
    std::string text;
    // The read result is ignored, so a missing file reads as empty text.
    testhost::readFile(modelPath, &text);
    return text;
  }
  // Swaps the last four characters for ".res": "b1.mdl" gives "b1.res"; the path must be at least
  // four characters long.
  std::string BackupPath() const { return modelPath.substr(0, modelPath.size() - 4) + ".res"; }
  std::vector<std::string> Messages() const {
    std::vector<std::string> texts;
    // Only plain message boxes count here, unlike the scenario helper, which also keeps block
    // message boxes.
    for (const testhost::Event& e : h.events("zelMessageBox")) texts.push_back(e.text);
    return texts;
  }
  // On a missing id the EXPECT fails and a static empty control is returned, so the test goes on
  // without dereferencing null.
  static const FormControl& Control(const Form& f, int32_t id) {
    static const FormControl none;
    const FormControl* c = f.control(id);
    EXPECT_NE(c, nullptr) << "control " << id;
    return c ? *c : none;
  }

  testhost::Library* lib = nullptr;
  testhost::Block* block = nullptr;
  std::string templateText, modelText, modelPath;
};

// One expected control: id, kind, width and caption.
struct ControlRow {
  int32_t id;
  int32_t kind;
  int32_t width;
  const char* caption;
};

TEST_F(ArgMaxSetupTest, TheFormHoldsEveryTabAndControlInCreationOrder) {
  // Cancel makes the setup call return 0.
  ASSERT_EQ(Setup(FormScript().cancel()), 0);
  const Form* f = testhost::lastForm();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->caption, kCaption);
  EXPECT_EQ(std::vector<int32_t>(f->args, f->args + 3), (std::vector<int32_t>{1, -1, -1}));
  ASSERT_EQ(f->helpButtons.size(), 1u);
  EXPECT_EQ(f->helpButtons[0].kind, 5);
  EXPECT_EQ(f->helpButtons[0].file, "Blocks\\W38.ui");
  EXPECT_EQ(f->helpButtons[0].topic, "W38Mk2ArgMax");

  std::vector<std::string> tabs;
  for (const testhost::FormTab& t : f->tabs) tabs.push_back(t.caption);
  EXPECT_EQ(tabs, (std::vector<std::string>{"Функция", "Поиск", "Выходные таблицы",
                                            "Дополнительно", "Внешний вид блока"}));

  // Entry k holds tab k+1's controls in the order they were created; the loop compares both the
  // order and each control's fields.
  const std::vector<std::vector<ControlRow>> expected = {
      {{2000, 13, 0, ""},
       {2001, 13, 0, ""},
       {2003, 13, 0, ""},
       {2002, 13, 0, ""},
       {2004, 13, 0, ""},
       {2005, 13, 0, ""},
       {2006, 13, 0, ""},
       {1000, 9, 500, "Название:"},
       {1001, 10, 80, "Функция (нажмите \"Изменить функцию...\" для редактирования):"},
       {1002, 10, 0, ""},
       {1003, 16, 80, ""}},
      {{1, 3, 80, "Начинать поиск только по команде (сигнал Start_cmd)"},
       {20, 0x308, 80, "Число тактов ожидания перед началом поиска:"},
       {5, 0, 80, "Погрешность одинаковости максимумов:"},
       {2, 3, 80, "Уточнять максимумы"},
       {11, 3, 80, "Убирать лишние точки на \"плато\""},
       {6, 3, 80, "Уточнять до конечных шагов"},
       {10, 0x802, 200, "Сетка уточнения: "},
       {7, 3, 80, "Уточнять до погрешности функции"},
       {9, 0x800, 80, "Значение погрешности функции: "},
       {8, 0x808, 80, "Итераций в трубке погрешности функции: "}},
      {{1004, 16, 80, ""},
       {12, 3, 80, "Добавлять в выходные таблицы найденные значения максимумов"},
       {13, 3, 80, "Уточнять значения выходных таблиц arg max"},
       {14, 3, 80, "Уточнять до конечных шагов"},
       {15, 0x802, 200, "Сетка уточнения: "},
       {16, 3, 80, "Уточнять до погрешности функции"},
       {17, 0x800, 80, "Значение погрешности функции: "},
       {18, 0x808, 80, "Итераций в трубке погрешности функции: "}},
      {{3, 8, 80, "Допустимый объем временных данных, Мб:"},
       {4, 0, 80, "Число итераций в одном такте расчета:"},
       {19, 0, 80, "Допустимое изменение значения функции при фильтрации:"}},
  };
  for (int32_t tab = 1; tab <= 4; ++tab) {
    const std::vector<ControlRow>& rows = expected[tab - 1];
    std::vector<int32_t> ids;
    for (const ControlRow& r : rows) ids.push_back(r.id);
    EXPECT_EQ(f->controlIds(tab), ids) << "tab " << tab;
    for (const ControlRow& r : rows) {
      const FormControl& c = Control(*f, r.id);
      EXPECT_EQ(c.kind, r.kind) << r.id;
      EXPECT_EQ(c.width, r.width) << r.id;
      EXPECT_EQ(c.caption, r.caption) << r.id;
      // No enabled state before the dialog's first event.
      EXPECT_FALSE(c.hasNumber(7)) << r.id;
    }
  }
  // Tab 5 exists only with the tool library; its first control is 10000.
  EXPECT_EQ(f->controlIds(5).front(), 10000);

  // The texts between the setup and its callback, and what the function tab shows.
  EXPECT_EQ(Control(*f, 2000).text(), templateText);
  EXPECT_EQ(Control(*f, 2001).text(), modelText);
  EXPECT_EQ(Control(*f, 2002).text(), "");
  // Only the FuncIn line is checked, not the whole text.
  EXPECT_NE(Control(*f, 2003).text().find("FuncIn=17\n"), std::string::npos);
  EXPECT_FALSE(Control(*f, 2004).hasText());
  EXPECT_EQ(Control(*f, 2005).text(), kMaximizedLabel);
  EXPECT_EQ(Control(*f, 2006).text(), kInputsLabel);
  EXPECT_EQ(Control(*f, 1000).text(), "Целевая функция агента");
  EXPECT_EQ(Control(*f, 1001).text(), argmax4::kBuiltInFunctionText);
  // The summary is the maximised label, the maximised names, then the inputs label and the input
  // names.
  EXPECT_EQ(Control(*f, 1002).text(),
            std::string(kMaximizedLabel) + " y, gamma.\n" + kInputsLabel + " r.");
  EXPECT_EQ(Control(*f, 1001).intValue(6), 144);
  EXPECT_EQ(Control(*f, 1001).intValue(8), 1);
  EXPECT_EQ(Control(*f, 1001).intValue(9), 1);
  EXPECT_EQ(Control(*f, 1002).intValue(6), 80);
  EXPECT_EQ(Control(*f, 1003).text(), "Изменить функцию и переменные блока");
  EXPECT_EQ(Control(*f, 1004).text(), "Изменить выходные табличные функции");

  // Bounds, items and the values of the default settings.
  for (int32_t id : {20, 3, 8, 18}) EXPECT_EQ(Control(*f, id).intValue(3), 1) << id;
  EXPECT_EQ(Control(*f, 20).intValue(5), 1000);
  EXPECT_EQ(Control(*f, 18).intValue(4), 1);
  EXPECT_EQ(Control(*f, 18).intValue(5), 100);
  // The items of a list control are one text separated by newlines.
  EXPECT_EQ(Control(*f, 10).text(1), "4x4 половинных шага\n2x2 половинных шага");
  // The refinement grid of the tables offers the same items as the search one.
  EXPECT_EQ(Control(*f, 15).text(1), Control(*f, 10).text(1));
  // 20, 4, 1000, 0.001 and 1 are the defaults of StartCycles_setup, ChunkSizeMb_setup,
  // tactcount_setup, EqualMaxDelta_setup and TabAfterCalc_setup, as saved.
  EXPECT_EQ(Control(*f, 20).intValue(), 20);
  EXPECT_TRUE(Control(*f, 20).checked());
  EXPECT_EQ(Control(*f, 3).intValue(), 4);
  EXPECT_EQ(Control(*f, 4).intValue(), 1000);
  EXPECT_DOUBLE_EQ(Control(*f, 5).number(), 0.001);
  EXPECT_EQ(Control(*f, 12).intValue(), 1);
  // The form is deleted once the dialog closes.
  EXPECT_TRUE(f->deleted);
}

TEST_F(ArgMaxSetupTest, AFedBlockAndTheLanguageFileChangeTheFunctionTab) {
  // The language mode is set before the file is written and before the dialog opens.
  testhost::setUICurrentMod("Language", "en");
  ASSERT_TRUE(testhost::writeLanguageFile(
      "en", "[Group SemiAutoArgMax]\n"
            "Tab_Function.1 = Function\n"
            "L_FunctionTextConnected.1 = Received\n"
            "CB_ToEndSteps.1 = To end steps\n"
            "CB_PrecisionGrid.7 = a\\nb\n"
            "_MaximizedParams.2 = Max:\n"));
  testhost::Block* source = NewBlock();
  // A wired FuncIn replaces the function caption and the edit button's text, and control 2002
  // reads "0".
  testhost::scheme().connect(source, "FuncOut", block, "FuncIn");
  ASSERT_EQ(Setup(FormScript().cancel()), 0);
  const Form* f = testhost::lastForm();
  EXPECT_EQ(f->tabs[0].caption, "Function");
  EXPECT_EQ(Control(*f, 1001).caption, "Received");
  EXPECT_EQ(Control(*f, 2002).text(), "0");
  EXPECT_EQ(Control(*f, 1003).text(), "Изменить переменные блока");
  EXPECT_EQ(Control(*f, 14).caption, "To end steps");
  // A "\n" written in the language file reaches the items as a real newline.
  EXPECT_EQ(Control(*f, 15).text(1), "a\nb");
  // "_MaximizedParams.2" replaces only the first label; the inputs label keeps its built-in text.
  EXPECT_EQ(Control(*f, 1002).text(), std::string("Max: y, gamma.\n") + kInputsLabel + " r.");
}

TEST_F(ArgMaxSetupTest, WithoutTheToolLibraryThereAreFourTabsAndTheTitleFlagIsCleared) {
  tool().remove();
  // This block is created after the tool is removed.
  testhost::Block* b = NewBlock();  // the latest creation finds no tool
  testhost::writeBlockModel(b, "b2.mdl", modelText, 2);
  LoadSettings("TR_params 2", b);
  h.blockData(b)->Flags |= 0x4000;
  testhost::scriptNextForm(FormScript().ok());
  // OK returns 1 even without the tool library.
  ASSERT_EQ(h.call(b, 5), 1);
  EXPECT_EQ(testhost::lastForm()->tabs.size(), 4u);
  EXPECT_EQ(h.blockData(b)->Flags & 0x4000, 0);
}

TEST_F(ArgMaxSetupTest, TheEnablingRulesFollowTheirCheckBoxes) {
  struct Expect {
    int32_t id;
    bool enabled;
  };
  // Turns a list of id and expected state into a check the script runs against the open form.
  auto states = [this](std::vector<Expect> rows) {
    return [rows, this](const Form& f) {
      for (const Expect& e : rows) EXPECT_EQ(Control(f, e.id).enabled(), e.enabled) << e.id;
    };
  };
  // Refinement off leaves its controls disabled, while table refinement to end steps off leaves
  // its grid disabled.
  LoadSettings("deepsearch_setup 0 PrecToDf_setup 0 TabPrecCalc_setup 1 Tab_PrecToEndSteps_setup 0");
  FormScript script;
  script.sendInitialValueChange()
      .check(states({{11, false}, {6, false}, {7, false}, {10, false}, {8, false}, {9, false},
                     {14, true}, {16, true}, {15, false}, {18, true}, {17, true}, {20, false},
                     {10002, false}}))
      .set(2, 1)
      .check(states({{11, true}, {6, true}, {7, true}, {10, true}, {8, false}, {9, false}}))
      .set(7, 1)
      .set(13, 0)
      .set(1, 1)
      .set(10000, 1)
      .check(states({{8, true}, {9, true}, {14, false}, {16, false}, {15, false}, {18, false},
                     {17, false}, {20, true}, {10002, true}}))
      .cancel();
  EXPECT_EQ(Setup(script), 0);
}

TEST_F(ArgMaxSetupTest, OkStoresTheChangedSettingsAndTheDerivedSwitches) {
  struct Case {
    const char* loaded;
    std::function<void(FormScript&)> user;
    std::vector<std::pair<const char*, const char*>> stored;
  };
  // Control ids map to settings: 1 noautostart, 2 deepsearch, 3 ChunkSizeMb, 4 tactcount, 5
  // EqualMaxDelta, 6 and 7 the refinement switches, 8 DfCycles, 11 NoPlateau, 12 TabAfterCalc, 15
  // Tab_PrecGridSize, 18 Tab_DfCycles and 19 DfFilter.
  const std::vector<Case> cases = {
      {"StartCycles_setup 0", [](FormScript& s) {}, {{"StartCycles_setup", "0"}}},
      {"StartCycles_setup 0", [](FormScript& s) { s.set(1, 1).setCheck(20, true); },
       {{"StartCycles_setup", "20"}, {"noautostart_setup", "1"}}},
      {"ChunkSizeMb_setup 2.7", [](FormScript& s) {}, {{"ChunkSizeMb_setup", "2"}}},
      {"deepsearch_setup 1", [](FormScript& s) { s.set(6, 0).set(7, 0); },
       {{"deepsearch_setup", "0"}, {"PrecToEndSteps_setup", "0"}, {"PrecToDf_setup", "0"}}},
      {"TabPrecCalc_setup 1", [](FormScript& s) { s.set(14, 0).set(16, 0); },
       {{"TabPrecCalc_setup", "0"}}},
      {"TabPrecCalc_setup 1", [](FormScript& s) {
         // 5000 typed into control 3 is stored as 1000.
         s.set(4, 77).setDouble(5, 0.25).set(3, 5000).set(2, 1).set(8, 7).setDouble(19, 0.5)
             .set(15, 1).set(18, 3).set(11, 1).set(12, 0);
       },
       {{"tactcount_setup", "77"}, {"EqualMaxDelta_setup", "0.25"}, {"ChunkSizeMb_setup", "1000"},
        {"deepsearch_setup", "1"}, {"DfCycles_setup", "7"}, {"DfFilter_setup", "0.5"},
        {"Tab_PrecGridSize_setup", "1"}, {"Tab_DfCycles_setup", "3"}, {"NoPlateau_setup", "1"},
        {"TabAfterCalc_setup", "0"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.loaded);
    // Every case starts with all four refinement switches on, so each derived switch starts from
    // the same state.
    LoadSettings(std::string("PrecToEndSteps_setup 1 PrecToDf_setup 1 Tab_PrecToEndSteps_setup 1 "
                             "Tab_PrecToDf_setup 1 ") +
                 c.loaded);
    FormScript script;
    script.sendInitialValueChange();
    c.user(script);
    EXPECT_EQ(Setup(script.ok()), 1);
    for (const auto& s : c.stored) EXPECT_EQ(Setting(s.first), s.second) << s.first;
  }
}

TEST_F(ArgMaxSetupTest, OkWithoutChangesCallsNoToolButReadsTheSettingsAndAsksForARun) {
  LoadSettings("ChunkSizeMb_setup 2.7");
  // A block that has finished its search has no restart due.
  h.setVar(block, "FuncInputsChanged", 1);
  h.call(block, 10);
  for (int steps = 0; h.getVar(block, "Start") != 0 && steps < 100; ++steps) {
    h.setVar(block, "Start", 0);
    h.call(block, 2);
  }
  ASSERT_EQ(h.getVar(block, "SearchFinished"), 1);
  // Clearing Start makes the final check show that OK itself asked for a run.
  h.setVar(block, "Start", 0);
  tool().clearCalls();
  EXPECT_EQ(Setup(FormScript().ok()), 1);
  // Neither a build (call kind 2) nor an editor (call kind 0) took place.
  EXPECT_EQ(tool().callCount(2), 0u);
  EXPECT_EQ(tool().callCount(0), 0u);
  EXPECT_EQ(ModelFile(), modelText);
  EXPECT_FALSE(testhost::fileExists(BackupPath()));
  // No model rebuild was requested from the host.
  EXPECT_EQ(h.eventCount("zelExecuteCommand"), 0u);
  EXPECT_EQ(Setting("ChunkSizeMb_setup"), "2");
  EXPECT_EQ(h.getVar(block, "Start"), 1);
}

TEST_F(ArgMaxSetupTest, CancelKeepsTheSettingsAndStartsOnlyWhenARestartIsDue) {
  for (bool noStart : {false, true}) {
    SCOPED_TRACE(noStart);
    LoadSettings("tactcount_setup 5");
    h.setVar(block, "Start", 0);
    if (noStart) h.blockData(block)->Flags |= 0x2;
    // A new block is due for a restart.
    EXPECT_EQ(Setup(FormScript().sendInitialValueChange().set(4, 9).cancel()), 0);
    EXPECT_EQ(Setting("tactcount_setup"), "5");
    // Start is set only when the 0x2 flag is clear; the flag is not reset, which is why the
    // flagged pass runs second.
    EXPECT_EQ(h.getVar(block, "Start"), noStart ? 0 : 1);
  }
  EXPECT_EQ(tool().callCount(2), 0u);
}

TEST_F(ArgMaxSetupTest, AnOpenModelEditorRefusesTheSetup) {
  testhost::setModelEditorOpen(1, true);
  LoadSettings("tactcount_setup 5");
  h.setVar(block, "Start", 0);
  // The setup returns 0 without building a form; the open editor is brought up and one box is
  // shown.
  EXPECT_EQ(h.call(block, 5), 0);
  EXPECT_EQ(testhost::lastForm(), nullptr);
  EXPECT_EQ(h.eventCount("zelcompOpenBlockModelEditor"), 1u);
  const std::vector<testhost::Event> boxes = h.events("zelMessageBox");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].n1, 48);
  EXPECT_EQ(boxes[0].text2, kCaption);
  EXPECT_EQ(h.getVar(block, "Start"), 0);
}

TEST_F(ArgMaxSetupTest, UnreadableModelAndTemplateAreReportedAndTheDialogStillOpens) {
  testhost::clearBlockModel(block);
  std::string path;
  testhost::resolveFullPath(kTemplatePath, nullptr, &path);
  // The template file is deleted so that its read fails.
  std::remove(path.c_str());
  EXPECT_EQ(Setup(FormScript().cancel()), 0);
  // Both failures are reported, model first, then template, and the dialog opens with empty texts.
  EXPECT_EQ(Messages(), (std::vector<std::string>{
                            "Ошибка загрузки текста модели блока",
                            std::string("Ошибка загрузки шаблона модели блока:\n") + kTemplatePath}));
  const Form* f = testhost::lastForm();
  EXPECT_EQ(Control(*f, 2000).text(), "");
  EXPECT_EQ(Control(*f, 2001).text(), "");
  EXPECT_EQ(Control(*f, 1001).text(), "");
  EXPECT_EQ(Control(*f, 1002).text(), "");
}

TEST_F(ArgMaxSetupTest, TheEditButtonsHandTheFunctionToTheToolsEditor) {
  // The edited model maximises only y and has inputs r and q, so the summary changes accordingly.
  const std::string edited = Model("y", 0, "V y V 0\nV r V 0\nV q V 0\nF\nTНовая\nX\n");
  tool().pushAnswer(0, tool().editAnswer(edited, -1, ""));
  FormScript script;
  // 1004 is pressed first, so calls[0] comes from it and calls[1] from 1003.
  script.press(1004)
      .press(1003)
      .check([&](const Form& f) {
        EXPECT_EQ(Control(f, 2001).text(), edited);
        EXPECT_EQ(Control(f, 1000).text(), "Новая");
        EXPECT_EQ(Control(f, 1002).text(),
                  std::string(kMaximizedLabel) + " y.\n" + kInputsLabel + " r, q.");
      })
      .cancel();
  EXPECT_EQ(Setup(script), 0);
  const std::vector<testhost::ToolCall> calls = tool().calls(0);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].paramA, 2);
  EXPECT_EQ(calls[1].paramA, 1);
  EXPECT_EQ(calls[1].paramB, -1);
  // The edit of the function receives the template, the current model, the end step, an empty text
  // and the text of 2003.
  ASSERT_EQ(calls[1].inputs.size(), 5u);
  EXPECT_EQ(calls[0].inputs[1], modelText);
  EXPECT_EQ(calls[1].inputs[0], templateText);
  EXPECT_EQ(calls[1].inputs[1], edited);
  EXPECT_EQ(calls[1].inputs[2], "EndStep=0");
  EXPECT_EQ(calls[1].inputs[3], "");
  EXPECT_NE(calls[1].inputs[4].find("FuncIn=17\n"), std::string::npos);
  // Cancelled: the model stays as it was.
  EXPECT_EQ(ModelFile(), modelText);
  EXPECT_EQ(tool().callCount(2), 0u);
}

TEST_F(ArgMaxSetupTest, AnErrorInAnotherBlockShowsItAndTheEditorGoesOn) {
  testhost::Block* other = NewBlock();
  testhost::scheme().setName(other, "Other");
  ToolAnswer error;
  error.result = -1;
  // The tool's answer fails and names the other block.
  error.block = h.handle(other);
  tool().pushAnswer(0, error);
  EXPECT_EQ(Setup(FormScript().press(1003).cancel()), 0);
  // The scheme is scrolled to the failing block.
  EXPECT_EQ(testhost::scrolledTo(), h.handle(other));
  EXPECT_EQ(Messages(),
            std::vector<std::string>{"Нажмите OK или клавишу [Esc] для возврата в окно настроек"});
  const std::vector<FormEvent> delivered = testhost::lastForm()->delivered;
  ASSERT_EQ(delivered.size(), 3u);
  EXPECT_EQ(delivered[1].event, 4);
  EXPECT_EQ(delivered[2].event, 5);
  // Control 2004 receives the failing block's full name.
  EXPECT_EQ(Control(*testhost::lastForm(), 2004).text(), testhost::scheme().fullName(other));
  ASSERT_EQ(tool().callCount(7), 1u);
  // The tool is called once more with the text of control 2003.
  EXPECT_EQ(tool().calls(7)[0].inputs[0], Control(*testhost::lastForm(), 2003).text());
}

TEST_F(ArgMaxSetupTest, AChangedModelIsBuiltWrittenWithOneBackupAndRebuilt) {
  const std::string edited = Model("y,gamma", 0, "V y V 0\nF\nTНовая\nX\n");
  tool().pushAnswer(0, tool().editAnswer(edited, -1, ""));
  // Edit then OK builds once from the template, the edited model and the end step.
  EXPECT_EQ(Setup(FormScript().press(1003).ok()), 1);
  ASSERT_EQ(tool().callCount(2), 1u);
  const testhost::ToolCall build = tool().calls(2)[0];
  EXPECT_EQ(build.inputs, (std::vector<std::string>{templateText, edited, "EndStep=0"}));
  const std::string built = ModelFile();
  EXPECT_NE(built, modelText);
  EXPECT_NE(built.find("template body"), std::string::npos);
  std::string backup;
  ASSERT_TRUE(testhost::readFile(BackupPath(), &backup));
  EXPECT_EQ(backup, modelText);
  // The backup holds the model as it was before the build and is a temporary file.
  EXPECT_TRUE(testhost::isTempFile(BackupPath()));
  EXPECT_EQ(h.eventCount("zelExecuteCommand"), 1u);

  // The end-step switch alone builds again; the first backup stays.
  LoadSettings("deepsearch_setup 1 PrecToEndSteps_setup 0");
  EXPECT_EQ(Setup(FormScript().sendInitialValueChange().set(6, 1).ok()), 1);
  ASSERT_EQ(tool().callCount(2), 2u);
  EXPECT_EQ(tool().calls(2)[1].inputs[1], built);
  EXPECT_EQ(tool().calls(2)[1].inputs[2], "EndStep=1");
  ASSERT_TRUE(testhost::readFile(BackupPath(), &backup));
  // The backup is not overwritten, so it still holds the very first model.
  EXPECT_EQ(backup, modelText);
  EXPECT_NE(ModelFile().find("ENDSTEP 1"), std::string::npos);
  EXPECT_EQ(h.eventCount("zelExecuteCommand"), 2u);
}

// The texts a block on the function output receives.
std::vector<std::string> receivedTexts;
// Set by the test before the recorder can be called; zero until then.
int32_t acceptFunctionId = 0;
int32_t ZELEXPORTCALL FunctionRecorder(int32_t mode, BlockData*, void* ext) {
  const auto* call = static_cast<const FunctionCallData*>(ext);
  // Only mode 15 calls carrying the accept-function id are recorded, and only the first text of
  // each.
  if (mode == 15 && call && call->FunctionId == acceptFunctionId)
    receivedTexts.push_back(static_cast<const W38_FuncTransferData*>(call->Data)->texts[0]);
  return 0;
}

TEST_F(ArgMaxSetupTest, ABuildWithoutANewModelIsReportedAndChangesNoFile) {
  // The block's function is what its model holds: still its own.
  static const testhost::BlockTypeInfo recorderType{"recorder", "{C}", {"FuncIn"}};
  // The recorder block uses FunctionRecorder as its block function and has one FuncIn input.
  testhost::Block* recorder = h.createBlock(&FunctionRecorder, recorderType);
  testhost::scheme().connect(block, "FuncOut", recorder, "FuncIn");
  acceptFunctionId = h.functionId(W38_FN_ACCEPT_FUNCTION);
  // One pass has the tool refuse the build; the other answers with an empty first output.
  for (bool refused : {true, false}) {
    SCOPED_TRACE(refused);
    h.clearEvents();
    if (refused) {
      tool().refuse(2);
    } else {
      tool().refuse(2, false);
      ToolAnswer empty;
      empty.outputs = {std::string(), std::string("f")};
      tool().pushAnswer(2, empty);
    }
    LoadSettings("deepsearch_setup 1 PrecToEndSteps_setup 0 tactcount_setup 5");
    // Control 6 forces a build as in the test above, and control 4 shows that the other settings
    // are stored anyway.
    EXPECT_EQ(Setup(FormScript().sendInitialValueChange().set(6, 1).set(4, 6).ok()), 1);
    EXPECT_EQ(Messages(), std::vector<std::string>{kWriteError});
    // Neither the model file nor a backup is written, and no rebuild is requested.
    EXPECT_EQ(ModelFile(), modelText);
    EXPECT_FALSE(testhost::fileExists(BackupPath()));
    EXPECT_EQ(h.eventCount("zelExecuteCommand"), 0u);
    EXPECT_EQ(Setting("tactcount_setup"), "6");
    receivedTexts.clear();
    // Host call 32 makes the block send its function; the recorder receives the built-in text, so
    // the failed build left the function as it was.
    h.call(block, 32);
    EXPECT_EQ(receivedTexts, std::vector<std::string>{argmax4::kBuiltInFunctionText});
  }
}

}  // namespace
