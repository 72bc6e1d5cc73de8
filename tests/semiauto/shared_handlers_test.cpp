// The handlers both block kinds share, and function transfer between real
// blocks: argmax5-model hands its function to simplecalc4-model and
// argmax4-model blocks, which put it into their models through the stand-in
// tool. Each test loads the deliverables afresh, so the libraries' process
// caches (tool presence, help and examples files) start unknown.
#include <cstdio>
#include <string>
#include <vector>

#include "instances/argmax4/function_text.h"
#include "semiauto/transfer_records.h"
#include "testhost/gtest/host_test.h"
#include "testhost/simulation.h"
#include "testhost/testhost.h"
#include "testhost/editor.h"
#include "testhost/paths.h"
#include "testhost/model_files.h"
#include "testhost/models.h"
#include "testhost/scheme.h"
#include "testhost/testblocks.h"
#include "testhost/tool.h"

namespace {

using testhost::Block;

const char kArgMaxTemplate[] = "$ZELINCLUDE$\\ZelW38Mk2\\OkvW38Mk2ArgMax.mdl";
const char kSimpleCalcTemplate[] = "$ZELINCLUDE$\\ZelW38Mk2\\OkvW38Mk2SimpleCalc.mdl";
const char kRingText[] = "Ошибка приема функции по связи: блоки замкнуты в кольцо";

class SharedHandlersTest : public testhost::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    WriteFile(kArgMaxTemplate, testhost::toolTemplateText("ArgMax", "body\n"));
    WriteFile(kSimpleCalcTemplate, testhost::toolTemplateText("SimpleCalc", "body\n"));
    testhost::setModelModule(1, "module first", "module second");
  }

  static void WriteFile(const std::string& name, const std::string& text) {
    std::string full;
    ASSERT_TRUE(testhost::resolveFullPath(name, nullptr, &full));
    ASSERT_TRUE(testhost::writeFile(full, text));
  }

  testhost::Library* Load(const char* path) {
    testhost::Library* lib = h.loadLibrary(path);
    EXPECT_NE(lib, nullptr) << h.lastLoadError();
    return lib;
  }

  // A checked block with a model file of its own holding the function text.
  Block* NewBlock(testhost::Library* lib, const char* type, const std::string& name) {
    Block* b = h.createBlock(lib, *testhost::builtinBlockType(type));
    EXPECT_EQ(h.initBlock(b), 0);
    scheme.setName(b, name);
    const bool argMax = std::string(type).compare(0, 6, "argmax") == 0;
    modelPaths.push_back(testhost::writeBlockModel(
        b, "$ZELINCLUDE$\\Models\\" + name + ".mdl",
        testhost::toolModelText(argMax ? "ArgMax" : "SimpleCalc", name + ".mdl", "", -1,
                                "F\n|own", "b\n")));
    return b;
  }

  std::vector<std::string> ModelFunctions(const std::string& path) {
    std::string text;
    EXPECT_TRUE(testhost::readFile(path, &text));
    return testhost::parseToolModel(text).functions;
  }

  // The blocks that received AcceptFunction, in order.
  std::vector<ZelHandle> AcceptFunctionTargets() const {
    std::vector<ZelHandle> out;
    for (const testhost::Event& e : h.events("zelCallBlockFunction"))
      if (e.text == W38_FN_ACCEPT_FUNCTION) out.push_back(e.block);
    return out;
  }

  testhost::Scheme& scheme = testhost::scheme();
  testhost::StandInTool& tool = testhost::standInTool();
  std::vector<std::string> modelPaths;
};

std::string ReadText(const std::string& path) {
  std::string text;
  testhost::readFile(path, &text);
  return text;
}

// The originator's text reaches both blocks on its output and, through the
// SimpleCalc block, the block behind it: one loop in the originator, in
// breadth-first order; each receiver rewrites and rebuilds its model.
TEST_F(SharedHandlersTest, TheSendCommandCarriesTheFunctionBreadthFirst) {
  h.recordEvents();
  tool.install();
  testhost::Library* am5 = Load(ARGMAX5_PATH);
  testhost::Library* am4 = Load(ARGMAX4_PATH);
  testhost::Library* sc4 = Load(SIMPLECALC4_PATH);
  Block* a = NewBlock(am5, "argmax5-model", "a");
  Block* s = NewBlock(sc4, "simplecalc4-model", "s");
  Block* b = NewBlock(am4, "argmax4-model", "b");
  Block* c = NewBlock(am4, "argmax4-model", "c");
  scheme.connect(a, "FuncOut", s, "FuncIn");
  scheme.connect(a, "FuncOut", b, "FuncIn");
  scheme.connect(s, "FuncOut", c, "FuncIn");
  for (Block* x : {s, b, c}) h.setVar(x, "Start", 0);
  h.clearEvents();
  h.setLogBlockCalls(true);

  EXPECT_EQ(h.call(a, 32), 0);

  EXPECT_EQ(AcceptFunctionTargets(),
            (std::vector<ZelHandle>{h.handle(s), h.handle(b), h.handle(c)}));
  // Only one level of calls below the originator's.
  for (const testhost::Event& e : h.events("call")) EXPECT_LE(e.n2, 2) << "mode " << e.n1;
  ASSERT_EQ(tool.callCount(3), 3u);
  const std::vector<testhost::ToolCall> calls = tool.calls(3);
  const std::vector<std::string> order = {modelPaths[1], modelPaths[2], modelPaths[3]};
  const char* templates[] = {kSimpleCalcTemplate, kArgMaxTemplate, kArgMaxTemplate};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(calls[i].inputs[0], templates[i]);
    EXPECT_EQ(calls[i].inputs[1], order[i]);
    EXPECT_EQ(calls[i].paramA, 0);
    const std::vector<std::string> functions = ModelFunctions(order[i]);
    ASSERT_EQ(functions.size(), 1u);
    EXPECT_NE(functions[0].find("TЦелевая функция центра"), std::string::npos);
  }
  EXPECT_EQ(ModelFunctions(modelPaths[0]), (std::vector<std::string>{"F\n|own"}));
  // Per accepted text: once by the model rewrite, once by the acceptance.
  EXPECT_EQ(scheme.modifiedCalls(scheme.root()), 6);
  size_t stateSets = 0;
  for (const testhost::Event& e : h.events("zelSetSystemInt")) stateSets += e.n1 == 2 && e.n2 == 1;
  EXPECT_EQ(stateSets, 6u);
  EXPECT_EQ(h.eventCount("zelExecuteCommand"), 3u);
  // Only the SimpleCalc block asks for a run after taking a function.
  EXPECT_EQ(h.getVar(s, "Start"), 1);
  EXPECT_EQ(h.getVar(b, "Start"), 0);
  EXPECT_EQ(h.getVar(c, "Start"), 0);

  // The same text again: taken without the tool, still forwarded.
  h.clearEvents();
  EXPECT_EQ(h.call(a, 32), 0);
  EXPECT_EQ(AcceptFunctionTargets().size(), 3u);
  EXPECT_EQ(tool.callCount(3), 3u);
  EXPECT_EQ(scheme.modifiedCalls(scheme.root()), 6);

  // A block fed by a function source is not the origin of its function.
  h.clearEvents();
  EXPECT_EQ(h.call(s, 32), 0);
  EXPECT_TRUE(AcceptFunctionTargets().empty());
}

TEST_F(SharedHandlersTest, ARefusedFunctionIsReportedAndNotForwarded) {
  h.recordEvents();
  tool.install();
  tool.refuse(3);
  testhost::Library* am5 = Load(ARGMAX5_PATH);
  testhost::Library* sc4 = Load(SIMPLECALC4_PATH);
  Block* a = NewBlock(am5, "argmax5-model", "a");
  Block* s = NewBlock(sc4, "simplecalc4-model", "s");
  Block* t = NewBlock(sc4, "simplecalc4-model", "t");
  scheme.connect(a, "FuncOut", s, "FuncIn");
  scheme.connect(s, "FuncOut", t, "FuncIn");
  h.setVar(s, "Start", 0);
  h.clearEvents();
  h.call(a, 32);
  EXPECT_EQ(AcceptFunctionTargets(), (std::vector<ZelHandle>{h.handle(s)}));
  const std::vector<testhost::Event> boxes = h.events("zelBlockMessageBox");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].n1, 16);
  EXPECT_EQ(h.getVar(s, "Start"), 0);
}

// A function taken into the model whose rebuild text finds no memory: the
// model keeps the function, the rebuild is not asked for, and that is shown.
TEST_F(SharedHandlersTest, ATakenFunctionWhoseRebuildCannotBeAskedForIsShown) {
  h.recordEvents();
  tool.install();
  testhost::Library* am5 = Load(ARGMAX5_PATH);
  testhost::Library* sc4 = Load(SIMPLECALC4_PATH);
  Block* a = NewBlock(am5, "argmax5-model", "a");
  Block* s = NewBlock(sc4, "simplecalc4-model", "s");
  scheme.connect(a, "FuncOut", s, "FuncIn");
  const std::string moduleText(5000, 'm');
  testhost::setModelModule(1, moduleText.c_str(), "module second");
  h.clearEvents();
  h.failAllocationsOfAtLeast(moduleText.size());
  h.call(a, 32);
  h.clearAllocationFailures();
  const std::vector<std::string> functions = ModelFunctions(modelPaths[1]);
  ASSERT_EQ(functions.size(), 1u);
  EXPECT_NE(functions[0].find("TЦелевая функция центра"), std::string::npos);
  EXPECT_EQ(h.eventCount("zelExecuteCommand"), 0u);
  std::vector<std::string> shown;
  for (const testhost::Event& e : h.events())
    if (e.what == "zelMessageBox" || e.what == "zelBlockMessageBox") shown.push_back(e.text);
  EXPECT_EQ(shown, std::vector<std::string>{"Ошибка записи текста модели блока"});
}

// a -> s -> a: a's text goes round and comes back to s with the same id.
// The ring shows at s's next link refresh: the box once, then the icon and
// the hint until the refresh after it.
TEST_F(SharedHandlersTest, ARingIsMarkedAndShownAtTheNextRefresh) {
  h.recordEvents();
  tool.install();
  testhost::Library* am5 = Load(ARGMAX5_PATH);
  testhost::Library* sc4 = Load(SIMPLECALC4_PATH);
  Block* a = NewBlock(am5, "argmax5-model", "a");
  Block* s = NewBlock(sc4, "simplecalc4-model", "s");
  scheme.connect(a, "FuncOut", s, "FuncIn");
  scheme.connect(s, "FuncOut", a, "FuncIn");
  testhost::setStdIconSize(27, 7, 5);
  DrawOverlayData draw = {};
  draw.Left = 100;
  draw.Top = 50;
  draw.Width = 10;
  draw.Height = 10;

  // After loading every block hands its function on, fed or not.
  h.setSystemInt(2, 11);
  h.loadText(a, "");
  h.setSystemInt(2, 0);
  EXPECT_EQ(AcceptFunctionTargets(),
            (std::vector<ZelHandle>{h.handle(s), h.handle(a), h.handle(s)}));
  // Nothing shows before the refresh.
  EXPECT_EQ(h.eventCount("zelBlockMessageBox"), 0u);
  h.clearEvents();
  EXPECT_EQ(h.call(s, 151, &draw), 0);
  EXPECT_EQ(h.eventCount("zelXGDrawStdIcon"), 0u);

  struct Round {
    const char* what;
    size_t boxes;
    bool marked;
  };
  const Round rounds[] = {{"first refresh", 1, true}, {"second refresh", 0, false}};
  for (const Round& r : rounds) {
    SCOPED_TRACE(r.what);
    h.clearEvents();
    h.call(s, 17);
    const std::vector<testhost::Event> boxes = h.events("zelBlockMessageBox");
    ASSERT_EQ(boxes.size(), r.boxes);
    if (!boxes.empty()) {
      EXPECT_EQ(boxes[0].text, kRingText);
      EXPECT_EQ(boxes[0].text2, "Вычисление функции");
      EXPECT_EQ(boxes[0].n1, 48);
    }
    h.call(s, 151, &draw);
    const std::vector<testhost::Event> icons = h.events("zelXGDrawStdIcon");
    ASSERT_EQ(icons.size(), r.marked ? 1u : 0u);
    if (r.marked) {
      EXPECT_EQ(icons[0].n1, 101);  // 100 + (10 - 7) / 2
      EXPECT_EQ(icons[0].n2, 52);
      EXPECT_EQ(icons[0].n3, 27);
    }
    EXPECT_EQ(h.call(s, 18), r.marked ? 1 : 0);
    EXPECT_EQ(h.eventCount("zelSetHintText"), r.marked ? 1u : 0u);
    std::string text;
    if (r.marked) {
      EXPECT_TRUE(testhost::hintText(s, &text));
      EXPECT_EQ(text, kRingText);
    }
  }
  // The originator itself saw no ring.
  h.clearEvents();
  h.call(a, 17);
  EXPECT_EQ(h.eventCount("zelBlockMessageBox"), 0u);

  // An unknown icon size draws nothing.
  h.setSystemInt(2, 11);
  h.loadText(a, "");
  h.setSystemInt(2, 0);
  h.call(s, 17);
  testhost::setStdIconUnknown(27);
  h.clearEvents();
  h.call(s, 151, &draw);
  EXPECT_EQ(h.eventCount("zelXGDrawStdIcon"), 0u);
}

// a -> b, a -> c, b -> d, c -> d, d -> e: d is reached over two paths in
// one transfer. It takes the text once, hands it on once, and marks the
// second arrival as a ring.
TEST_F(SharedHandlersTest, ABlockReachedTwiceInOneTransferMarksARing) {
  h.recordEvents();
  tool.install();
  testhost::Library* am5 = Load(ARGMAX5_PATH);
  testhost::Library* sc4 = Load(SIMPLECALC4_PATH);
  testhost::Library* am4 = Load(ARGMAX4_PATH);
  Block* a = NewBlock(am5, "argmax5-model", "a");
  Block* b = NewBlock(sc4, "simplecalc4-model", "b");
  Block* c = NewBlock(sc4, "simplecalc4-model", "c");
  Block* d = NewBlock(am4, "argmax4-model", "d");
  Block* e = NewBlock(sc4, "simplecalc4-model", "e");
  scheme.connect(a, "FuncOut", b, "FuncIn");
  scheme.connect(a, "FuncOut", c, "FuncIn");
  scheme.connect(b, "FuncOut", d, "FuncIn");
  scheme.connect(c, "FuncOut", d, "FuncIn");
  scheme.connect(d, "FuncOut", e, "FuncIn");
  h.clearEvents();
  h.call(a, 32);
  EXPECT_EQ(AcceptFunctionTargets(), (std::vector<ZelHandle>{h.handle(b), h.handle(c), h.handle(d),
                                                             h.handle(d), h.handle(e)}));
  EXPECT_EQ(tool.callCount(3), 4u);
  for (Block* x : {a, b, c, d, e}) {
    SCOPED_TRACE(scheme.name(x));
    h.clearEvents();
    h.call(x, 17);
    EXPECT_EQ(h.eventCount("zelBlockMessageBox"), x == d ? 1u : 0u);
  }
}

// A call without the originator's delegate (from a block of another
// version, or a direct call): the block that takes the text starts a
// transfer of its own, with a new id, for the blocks behind it.
TEST_F(SharedHandlersTest, AFunctionCalledWithoutDelegateIsHandedOnInATransferOfItsOwn) {
  testhost::Library* sc4 = Load(SIMPLECALC4_PATH);
  Block* s = NewBlock(sc4, "simplecalc4-model", "s");
  testhost::TestLibrary lib;
  std::vector<int32_t> ids;  // per delivery behind s: its transfer id, 0 without delegate
  static const testhost::BlockTypeInfo kReceiver = {"receiver", "{DD}", {"FuncIn", "x"}};
  Block* t = testhost::createTestBlock(lib, kReceiver, [&](const testhost::TestCall& call) {
    if (call.functionId != lib.acceptFunction) return 0;
    const auto* rec = static_cast<const W38_FuncTransferData*>(call.record);
    const bool covered = rec->size >= static_cast<int32_t>(sizeof *rec);
    ids.push_back(covered && rec->delegate ? rec->delegate->transferId : 0);
    return 0;
  });
  scheme.connect(s, "FuncOut", t, "FuncIn");
  int32_t* counter = h.globalInt(W38_TRANSFER_COUNTER_NAME);
  // The block's own text: taken without the tool.
  const char* texts[] = {argmax4::kBuiltInFunctionText};
  for (int32_t size : {28, 32}) {
    SCOPED_TRACE(size);
    W38_FuncTransferData rec = {size, 0, texts, 1, 0, 0, -1, nullptr};
    h.setVar(s, "Start", 0);
    ids.clear();
    const int32_t before = *counter;
    h.callFunction(s, h.functionId(W38_FN_ACCEPT_FUNCTION), &rec);
    EXPECT_EQ(ids, std::vector<int32_t>{before + 1});
    EXPECT_EQ(h.getVar(s, "Start"), 1);
  }
  h.destroyBlock(t);
}

// With a language file, the ring's box and hint show its text: looked up in
// "Messages" once for the box (text module mode 1), once for the hint (3).
TEST_F(SharedHandlersTest, TheRingTextsComeFromTheLanguageFile) {
  h.recordEvents();
  testhost::setUICurrentMod("Language", "English");
  ASSERT_TRUE(testhost::writeLanguageFile(
      "English", u8"[Messages]\nSemiAutoFunctionTransferLoop = Блоки в кольце\n"));
  tool.install();
  Block* a = NewBlock(Load(ARGMAX5_PATH), "argmax5-model", "a");
  Block* s = NewBlock(Load(SIMPLECALC4_PATH), "simplecalc4-model", "s");
  scheme.connect(a, "FuncOut", s, "FuncIn");
  scheme.connect(s, "FuncOut", a, "FuncIn");
  h.setSystemInt(2, 11);
  h.loadText(a, "");
  h.setSystemInt(2, 0);
  h.clearEvents();
  h.call(s, 17);
  EXPECT_EQ(h.call(s, 18), 1);
  const std::vector<testhost::Event> boxes = h.events("zelBlockMessageBox");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Блоки в кольце");
  std::string hint;
  ASSERT_TRUE(testhost::hintText(s, &hint));
  EXPECT_EQ(hint, "Блоки в кольце");
  std::vector<int32_t> modes;
  for (const testhost::Event& e : h.events("zelUIMODLoadSingleObject")) {
    EXPECT_EQ(e.text2, "Messages/SemiAutoFunctionTransferLoop");
    modes.push_back(e.n1);
  }
  EXPECT_EQ(modes, (std::vector<int32_t>{1, 3}));
}

TEST_F(SharedHandlersTest, SavedModelTextFollowsTheSystemIntegers) {
  h.recordEvents();
  testhost::Library* sc4 = Load(SIMPLECALC4_PATH);
  Block* s = NewBlock(sc4, "simplecalc4-model", "s");
  const std::string model = ReadText(modelPaths[0]);
  struct Case {
    int32_t state, saveKind;
    bool written;
  };
  const Case cases[] = {{10, 4, true}, {10, 6, true}, {10, 0, false}, {10, 5, false},
                        {0, 4, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.state << "/" << c.saveKind);
    h.setSystemInt(2, c.state);
    h.setSystemInt(14, c.saveKind);
    const std::string saved = h.saveText(s);
    EXPECT_EQ(saved.find("w38_model") != std::string::npos, c.written) << saved;
  }
  h.setSystemInt(2, 10);
  h.setSystemInt(14, 4);
  const std::string saved = h.saveText(s);
  // Loaded into a block whose model file changed since: the file comes back.
  ASSERT_TRUE(testhost::writeFile(modelPaths[0], "changed"));
  h.setSystemInt(2, 9);
  h.setSystemInt(14, 0);
  h.clearEvents();
  h.loadText(s, saved);
  EXPECT_EQ(ReadText(modelPaths[0]), model);
  EXPECT_EQ(h.eventCount("zelExecuteCommand"), 1u);
}

TEST_F(SharedHandlersTest, LoadingAsksForARunAndSetsTheTitle) {
  h.recordEvents();
  testhost::Library* sc4 = Load(SIMPLECALC4_PATH);
  testhost::Library* am4 = Load(ARGMAX4_PATH);
  testhost::Library* am5 = Load(ARGMAX5_PATH);
  const std::vector<testhost::SetupValue> titled = {
      {testhost::SetupValue::Int, "TR_params", 1, 0.0, ""},
      {testhost::SetupValue::Text, "TR_text", 0, 0.0, "%TITLE%!"}};
  // Kind 1: the instance's function title, a LF, the text as it was typed.
  const std::string agentTitle = "Целевая функция агента\n%TITLE%!";
  const std::string centreTitle = "Целевая функция центра\n%TITLE%!";
  struct Case {
    const char* what;
    bool tool;
    testhost::Library* lib;
    const char* type;
    int32_t flags;
    bool searched;  // the block took one step: its search started
    double start;
    int32_t titleFlag;
    const std::string* title;  // null: the rectangle is not set
  };
  const Case cases[] = {
      {"SimpleCalc with the tool", true, sc4, "simplecalc4-model", 0x4000, false, 1, 0x4000,
       &agentTitle},
      {"SimpleCalc, no start after loading", true, sc4, "simplecalc4-model", 0x2, false, 0,
       0x4000, &agentTitle},
      {"SimpleCalc without the tool", false, sc4, "simplecalc4-model", 0x4000, false, 1, 0,
       nullptr},
      {"a new ArgMax is due for a restart", true, am4, "argmax4-model", 0, false, 1, 0x4000,
       &agentTitle},
      {"an ArgMax whose search started is not", true, am4, "argmax4-model", 0, true, 0, 0x4000,
       &agentTitle},
      {"ArgMax, no start after loading", false, am4, "argmax4-model", 0x2, false, 0, 0, nullptr},
      {"the centre's ArgMax", true, am5, "argmax5-model", 0, false, 1, 0x4000, &centreTitle},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.tool ? tool.install() : tool.remove();
    const bool simple = std::string(c.type).find("simple") == 0;
    Block* b = NewBlock(c.lib, c.type, simple ? "s" : "b");
    if (c.searched) {
      h.setVar(b, "FuncInputsChanged", 1);
      for (const char* range : {"y_max", "gamma_max", "y_step", "gamma_step", "r"})
        h.setVar(b, range, 1.0);
      h.call(b, 2);
    }
    h.setVar(b, "Start", 0);
    h.blockData(b)->Flags |= c.flags;
    h.clearEvents();
    h.loadText(b, testhost::composeSetupText(b, titled));
    EXPECT_EQ(h.getVar(b, "Start"), c.start);
    EXPECT_EQ(h.blockData(b)->Flags & 0x4000, c.titleFlag);
    EXPECT_EQ(h.blockData(b)->Flags & 0x2, c.flags & 0x2);
    // The title text is set only with the tool present.
    EXPECT_EQ(h.eventCount("zelSetBlockTextRectParams"), c.title ? 1u : 0u);
    if (c.title) {
      EXPECT_EQ(testhost::textRect(b).text, *c.title);
    }
    h.destroyBlock(b);
  }
}

// The block's own title text is copied when its saved data is read; a copy
// that finds no memory leaves the block without it, and that is shown,
// under the title's own key of the language file.
TEST_F(SharedHandlersTest, ATitleTextLostAtLoadIsShown) {
  h.recordEvents();
  tool.install();
  testhost::Library* sc4 = Load(SIMPLECALC4_PATH);
  const std::string title(5000, 't');
  struct Case {
    const char* what;
    bool memory;
    const char* language;  // "": none chosen
    std::vector<std::string> shown;
  };
  const Case cases[] = {
      {"with memory", true, "", {}},
      {"no memory for the title", false, "", {"Ошибка загрузки текста заголовка блока"}},
      {"no memory, with a language file", false, "English", {"Title lost"}},
  };
  ASSERT_TRUE(testhost::writeLanguageFile("English",
                                          "[Messages]\n"
                                          "SemiAutoErrorLoadingTitle = Title lost\n"
                                          "SemiAutoErrorLoadingModel = Model text lost\n"
                                          "SemiAutoModelWriteError = Model text not written\n"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testhost::setUICurrentMod("Language", c.language);
    Block* b = NewBlock(sc4, "simplecalc4-model", "s");
    const std::string saved = testhost::composeSetupText(
        b, {{testhost::SetupValue::Int, "TR_params", 1, 0.0, ""},
            {testhost::SetupValue::Text, "TR_text", 0, 0.0, title}});
    h.clearEvents();
    if (!c.memory) h.failAllocationsOfAtLeast(title.size());
    h.loadText(b, saved);
    h.clearAllocationFailures();
    std::vector<std::string> shown;
    for (const testhost::Event& e : h.events())
      if (e.what == "zelMessageBox" || e.what == "zelBlockMessageBox") shown.push_back(e.text);
    EXPECT_EQ(shown, c.shown);
    std::string text = "<none>";
    for (const testhost::SetupValue& v : testhost::setupParameters(b))
      if (v.name == "TR_text") text = v.text;
    EXPECT_EQ(text, c.memory ? title : "");
    h.destroyBlock(b);
  }
}

// Mode 37 hands the appearance text to the tool library, which answers
// the block's text (here: %MODEL% and %TITLE% replaced); an answer of 0
// keeps the text.
TEST_F(SharedHandlersTest, TheToolRewritesTheBlockTextOnRequest) {
  testhost::Library* sc4 = Load(SIMPLECALC4_PATH);
  testhost::Library* am4 = Load(ARGMAX4_PATH);
  struct Case {
    const char* what;
    testhost::Library* lib;
    const char* type;
    const char* templatePath;
    int32_t trParams;
    bool refused;
    const char* text;  // TR_text afterwards
  };
  const Case cases[] = {
      {"SimpleCalc", sc4, "simplecalc4-model", kSimpleCalcTemplate, 2, false, "[m.mdl] Имя"},
      {"ArgMax", am4, "argmax4-model", kArgMaxTemplate, 1, false, "[m.mdl] Имя"},
      {"kind 0: the tool answers 0", sc4, "simplecalc4-model", kSimpleCalcTemplate, 0, false,
       "[%MODEL%] %TITLE%"},
      {"refused", sc4, "simplecalc4-model", kSimpleCalcTemplate, 2, true, "[%MODEL%] %TITLE%"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tool.install();
    tool.refuse(11, c.refused);
    tool.clearCalls();
    Block* b = NewBlock(c.lib, c.type, "m");
    ASSERT_TRUE(testhost::writeFile(
        modelPaths.back(),
        testhost::toolModelText("SimpleCalc", "m.mdl", "", -1, "V y V 0\nF\nTИмя\nX", "b\n")));
    const std::vector<testhost::SetupValue> values = {
        {testhost::SetupValue::Int, "TR_params", c.trParams, 0.0, ""},
        {testhost::SetupValue::Text, "TR_text", 0, 0.0, "[%MODEL%] %TITLE%"}};
    h.loadText(b, testhost::composeSetupText(b, values));
    EXPECT_EQ(h.call(b, 37), 0);
    ASSERT_EQ(tool.callCount(11), 1u);
    const testhost::ToolCall call = tool.calls(11)[0];
    EXPECT_EQ(call.paramB, c.trParams);
    EXPECT_EQ(call.inputs, (std::vector<std::string>{c.templatePath, modelPaths.back(),
                                                     "[%MODEL%] %TITLE%"}));
    std::string text = "<none>";
    for (const testhost::SetupValue& v : testhost::setupParameters(b))
      if (v.name == "TR_text") text = v.text;
    EXPECT_EQ(text, c.text);
    h.destroyBlock(b);
  }
}

TEST_F(SharedHandlersTest, BackupModesRestoreOrDropTheBackup) {
  testhost::Library* sc4 = Load(SIMPLECALC4_PATH);
  Block* s = NewBlock(sc4, "simplecalc4-model", "s");
  const std::string& path = modelPaths[0];
  const std::string backup = path.substr(0, path.size() - 4) + ".res";
  struct Case {
    int32_t mode;
    const char* file;
  };
  const Case cases[] = {{20, "before"}, {23, "after"}, {30, "after"}, {21, "after"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    ASSERT_TRUE(testhost::writeFile(path, "after"));
    ASSERT_TRUE(testhost::writeFile(backup, "before"));
    EXPECT_EQ(h.call(s, c.mode), 0);
    EXPECT_EQ(ReadText(path), c.file);
    EXPECT_EQ(testhost::fileExists(backup), c.mode == 21);
  }
}

TEST_F(SharedHandlersTest, HelpAndExamplesOnlyWhenTheirFilesExist) {
  h.recordEvents();
  const std::string root = testhost::macroFolder("$ZEL$");
  const std::string help = root + "/Blocks/W38.ui";
  const std::string examples = testhost::macroFolder("$SAMPLES$") + "/W38/W38.ui";
  struct Case {
    const char* what;
    const char* type;
    const char* topic;
    bool files;
  };
  const Case cases[] = {
      {"ArgMax with both files", ARGMAX4_PATH, "W38Mk2ArgMax", true},
      {"SimpleCalc with both files", SIMPLECALC4_PATH, "W38Mk2SimpleCalc", true},
      {"without the files", SIMPLECALC4_PATH, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.files) {
      ASSERT_TRUE(testhost::writeFile(help, "help"));
      ASSERT_TRUE(testhost::writeFile(examples, "examples"));
    } else {
      std::remove(help.c_str());
      std::remove(examples.c_str());
    }
    // A fresh load: the library's caches start unknown.
    testhost::Library* lib = Load(c.type);
    const bool argMax = std::string(c.type) == ARGMAX4_PATH;
    Block* b = NewBlock(lib, argMax ? "argmax4-model" : "simplecalc4-model", "x");
    h.blockData(b)->Flags = 0x10001;
    h.call(b, 25);
    EXPECT_EQ(h.blockData(b)->Flags, 0x10001 | (c.files ? 0x800 | 0x100000 : 0));
    h.clearEvents();
    EXPECT_EQ(h.call(b, 33), c.files ? 1 : 0);
    EXPECT_EQ(h.call(b, 38), c.files ? 1 : 0);
    const std::vector<testhost::Event> shown = h.events("zelShowHelp");
    ASSERT_EQ(shown.size(), c.files ? 2u : 0u);
    if (c.files) {
      EXPECT_EQ(shown[0].text, "Blocks\\W38.ui");
      EXPECT_EQ(shown[1].text, "$SAMPLES$\\W38\\W38.ui");
      EXPECT_EQ(shown[0].text2, c.topic);
      EXPECT_EQ(shown[1].text2, c.topic);
    } else {
      // Absent files stay absent for the life of the library.
      ASSERT_TRUE(testhost::writeFile(help, "help"));
      EXPECT_EQ(h.call(b, 33), 0);
      EXPECT_EQ(h.eventCount("zelShowHelp"), 0u);
    }
    h.destroyBlock(b);
    h.unloadLibrary(lib);
  }
}

}  // namespace
