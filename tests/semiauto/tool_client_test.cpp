// The tool-library client against the stand-in tool: the call record each
// operation sends, the outputs it takes out of the record and those the
// host releases, and what follows a rewritten model file.
#include <climits>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "library/values.h"
#include "semiauto/tool_client.h"
#include "tests/testhost/tool_fixture.h"

namespace tool_test {
namespace {

using testhost::Event;
using testhost::ToolAnswer;
using testhost::ToolCall;

const int32_t kEdit = 0, kSplit = 1, kBuild = 2, kSet = 3, kSetMany = 6, kContinue = 7,
              kProbe = 10, kBlockText = 11;

std::string Str(const W38_String& s) { return s.Text(); }

ToolAnswer Answer(int32_t result, std::vector<testhost::ToolText> outputs) {
  ToolAnswer a;
  a.result = result;
  a.outputs = std::move(outputs);
  return a;
}

// Every output argument of the editor, preset to tell "emptied" from
// "left alone".
struct EditOutputs {
  W38_String model, function, inputs, maximized, name, sixth, trText;
  ZelHandle errorBlock = reinterpret_cast<ZelHandle>(1);
  int trParams = 5;
  EditOutputs() {
    for (W38_String* s : {&model, &function, &inputs, &maximized, &name, &sixth})
      s->Assign("old");
    trText.Assign("typed");
  }
  int Edit(const char* templ, const char* modelText, const char* blockInfo = "Block=B\n") {
    return W38_ToolEditFunction(templ, modelText, "EndStep=1", 1, &model, &function, &inputs,
                                &maximized, &name, "0", &sixth, blockInfo, &errorBlock,
                                &trParams, &trText);
  }
};

using ClientTest = ToolTest;

// ---- a missing or silent tool ---------------------------------------------------

TEST_F(ClientTest, WithoutAnAnsweringToolEveryOperationGivesNothing) {
  struct Case {
    const char* what;
    std::function<void(testhost::StandInTool&)> arrange;
  };
  const std::vector<Case> cases = {
      {"never installed", [](testhost::StandInTool&) {}},
      {"library file missing",
       [](testhost::StandInTool& t) {
         t.install();
         std::remove((testhost::macroFolder("$DLL$") + "/W38.dll").c_str());
       }},
      {"every command refused",
       [](testhost::StandInTool& t) {
         t.install();
         for (int32_t c : {0, 1, 2, 3, 6, 7, 8, 9, 10, 11}) t.refuse(c);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    h.reset();
    h.recordEvents();
    testhost::Block* b = NewBlock();
    GiveModel(b);
    c.arrange(tool);
    const ZelHandle block = Handle(b);

    EXPECT_FALSE(W38_ToolAvailable());
    W38_String f, i, m, n;
    f.Assign("x");
    W38_ToolSplitModel("t", "m", &f, &i, &m, &n);
    EXPECT_EQ(f.text, nullptr);
    W38_String built, fn;
    EXPECT_EQ(W38_ToolBuildModel("t", "m", "EndStep=0", &built, &fn), 0);
    EditOutputs e;
    EXPECT_EQ(e.Edit("t", "m"), 0);
    EXPECT_EQ(e.errorBlock, nullptr);
    EXPECT_EQ(e.trParams, 5);
    EXPECT_EQ(Str(e.trText), "typed");
    EXPECT_EQ(e.model.text, nullptr);
    EXPECT_FALSE(W38_ToolSetFunction(block, kTemplatePath, 0, "F"));
    const char* texts[] = {"F"};
    EXPECT_FALSE(W38_ToolSetFunctions(block, kTemplatePath, texts, 1, nullptr));
    EXPECT_FALSE(W38_ToolCommand9(block, kTemplatePath));
    W38_ToolCommand8();
    W38_String title;
    title.Assign("title");
    EXPECT_EQ(W38_ToolBlockText(block, kTemplatePath, 1, &title), 0);
    EXPECT_EQ(Str(title), "title");

    // Each call went to the host and was released, nothing was rebuilt.
    EXPECT_EQ(h.eventCount("zelExecToolExt"), 9u);
    EXPECT_EQ(h.eventCount("zelClearExecToolExtResults"), 9u);
    for (const Event& ev : h.events("zelExecToolExt")) {
      EXPECT_EQ(ev.text, "ProcessVarAndFunc");
      EXPECT_EQ(ev.text2, "$DLL$\\W38.dll");
      EXPECT_EQ(ev.n1, 0);
    }
    EXPECT_EQ(h.eventCount("zelExecuteCommand"), 0u);
    EXPECT_EQ(scheme.modifiedCalls(scheme.root()), 0);
    EXPECT_EQ(h.serviceCalls("zelSetSystemInt"), 0u);
  }
}

TEST_F(ClientTest, ProbeSendsAnEmptyRecordOfItsOwnSize) {
  tool.install();
  EXPECT_TRUE(W38_ToolAvailable());
  const ToolCall call = OnlyCall(kProbe);
  EXPECT_EQ(call.size, static_cast<int32_t>(sizeof(W38_ToolCallData)));
  EXPECT_EQ(call.inCount, 0);
  EXPECT_EQ(call.paramA, 0);
  EXPECT_EQ(call.paramB, 0);
  EXPECT_EQ(call.blockIn, nullptr);
  EXPECT_TRUE(call.cleared);
}

// ---- texts exchanged ------------------------------------------------------------

TEST_F(ClientTest, SplitModelTakesTheGivenOutputsAndLeavesTheRestToTheHost) {
  tool.install();
  W38_String function, maximized;
  function.Assign("stale");
  W38_ToolSplitModel(nullptr, ModelText().c_str(), &function, nullptr, &maximized, nullptr);
  const ToolCall call = OnlyCall(kSplit);
  EXPECT_EQ(call.inputs, (std::vector<std::string>{"", ModelText()}));
  EXPECT_EQ(Str(function), kFunction);
  EXPECT_EQ(Str(maximized), "y");
  EXPECT_EQ(call.outputs[0], function.text);
  ExpectTakenExactly(call, {0, 2});

  // Fewer than four texts: none is taken, the given outputs are empty.
  tool.pushAnswer(kSplit, Answer(1, {"f", "i", "m"}));
  W38_ToolSplitModel("t", "m", &function, nullptr, &maximized, nullptr);
  EXPECT_EQ(function.text, nullptr);
  EXPECT_EQ(maximized.text, nullptr);
  ExpectTakenExactly(tool.calls(kSplit).back(), {});
}

TEST_F(ClientTest, BuildModelMakesTheModelFromTemplateModelAndEndStep) {
  tool.install();
  W38_String model, function;
  EXPECT_EQ(W38_ToolBuildModel(TemplateText().c_str(), ModelText().c_str(), "EndStep=1",
                               &model, &function),
            1);
  const ToolCall call = OnlyCall(kBuild);
  EXPECT_EQ(call.inputs, (std::vector<std::string>{TemplateText(), ModelText(), "EndStep=1"}));
  EXPECT_EQ(Str(model), testhost::toolModelText("ArgMax", "OkvW38Mk2ArgMax4.mdl", "y", 1,
                                                kFunction, "template body\n"));
  EXPECT_EQ(Str(function), kFunction);
  ExpectTakenExactly(call, {0, 1});

  // Without a template or a model nothing is called; the outputs are empty.
  EXPECT_EQ(W38_ToolBuildModel(nullptr, "m", nullptr, &model, &function), 0);
  EXPECT_EQ(W38_ToolBuildModel("t", nullptr, nullptr, &model, &function), 0);
  EXPECT_EQ(model.text, nullptr);
  EXPECT_EQ(function.text, nullptr);
  EXPECT_EQ(tool.callCount(kBuild), 1u);

  // A refusal takes nothing; one text only gives the model alone.
  model.Assign("kept?");
  tool.pushAnswer(kBuild, Answer(0, {"new", "fn"}));
  EXPECT_EQ(W38_ToolBuildModel("t", "m", nullptr, &model, &function), 0);
  EXPECT_EQ(model.text, nullptr);
  ExpectTakenExactly(tool.calls(kBuild).back(), {});
  tool.pushAnswer(kBuild, Answer(7, {"new"}));
  EXPECT_EQ(W38_ToolBuildModel("t", "m", nullptr, &model, &function), 7);
  EXPECT_EQ(Str(model), "new");
  EXPECT_EQ(function.text, nullptr);
  EXPECT_EQ(tool.calls(kBuild).back().inputs[2], "");
}

// The input count ends at the last optional input given; the ones before it
// stand at their places as empty texts.
TEST_F(ClientTest, EditFunctionLaysOutItsInputs) {
  tool.install();
  struct Case {
    const char* marker;
    const char* info;
    bool trText;
    int32_t inCount;
  };
  const Case cases[] = {
      {nullptr, nullptr, false, 3}, {"0", nullptr, false, 4}, {"0", "Block=B\n", false, 5},
      {nullptr, "Block=B\n", false, 5}, {nullptr, nullptr, true, 6}, {"0", "Block=B\n", true, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "inCount " << c.inCount << " marker " << !!c.marker
                                    << " info " << !!c.info);
    tool.clearCalls();
    W38_String trText;
    trText.Assign("typed");
    int trParams = 2;
    W38_ToolEditFunction("T", "M", nullptr, 2, nullptr, nullptr, nullptr, nullptr, nullptr,
                         c.marker, nullptr, c.info, nullptr, c.trText ? &trParams : nullptr,
                         c.trText ? &trText : nullptr);
    const ToolCall call = OnlyCall(kEdit);
    ASSERT_EQ(call.inCount, c.inCount);
    const std::vector<std::string> all = {"T", "M", "", c.marker ? c.marker : "",
                                          c.info ? c.info : "", c.trText ? "typed" : ""};
    EXPECT_EQ(call.inputs, std::vector<std::string>(all.begin(), all.begin() + c.inCount));
    EXPECT_EQ(call.paramA, 2);
    EXPECT_EQ(call.paramB, c.trText ? 2 : -1);
    ExpectTakenExactly(call, c.trText ? std::vector<int32_t>{7} : std::vector<int32_t>{});
  }
}

// What is taken depends on the result and on how many texts came back.
TEST_F(ClientTest, EditFunctionTakesWhatTheCountCovers) {
  tool.install();
  const std::vector<testhost::ToolText> eight = {"model", "fn", "in", "max", "name",
                                                 "sixth", "9",  "text"};
  struct Case {
    int32_t result;
    size_t count;
    bool taken;  // outputs 0 to 4
    const char* sixth;
    int trParams;
    const char* trText;
  };
  const Case cases[] = {
      {1, 8, true, "sixth", 9, "text"},  {-1, 8, true, "sixth", 9, "text"},
      {1, 7, true, "sixth", 9, "typed"}, {1, 6, true, "sixth", 5, "typed"},
      {1, 5, true, "", 5, "typed"},      {1, 4, false, "", 5, "typed"},
      {0, 8, false, "", 5, "typed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "result " << c.result << ", " << c.count << " texts");
    tool.clearCalls();
    tool.pushAnswer(kEdit, Answer(c.result, {eight.begin(), eight.begin() + c.count}));
    EditOutputs e;
    EXPECT_EQ(e.Edit("T", "M"), c.result);
    EXPECT_EQ(Str(e.model), c.taken ? "model" : "");
    EXPECT_EQ(Str(e.name), c.taken ? "name" : "");
    EXPECT_EQ(Str(e.sixth), c.sixth);
    EXPECT_EQ(e.trParams, c.trParams);
    EXPECT_EQ(Str(e.trText), c.trText);
    EXPECT_EQ(e.errorBlock, nullptr);
    std::vector<int32_t> taken;
    if (c.taken) taken = {0, 1, 2, 3, 4};
    if (c.taken && c.count >= 6) taken.push_back(5);
    if (c.taken && c.count >= 8) taken.push_back(7);
    ExpectTakenExactly(OnlyCall(kEdit), taken);
  }
}

// The kind comes back as decimal text and is read like atoi, within the
// int range; a null slot leaves it alone. Digits beyond what 64 bits hold
// are held at the limit as they are read: 2^64 + 5 (20 digits) and longer
// words would otherwise wrap to a small number.
TEST_F(ClientTest, EditFunctionReadsTheKindAsADecimalText) {
  tool.install();
  struct Case {
    testhost::ToolText text;
    int expected;
  };
  const Case cases[] = {
      {std::string("3"), 3},           {std::string("  42abc"), 42},
      {std::string("-7"), -7},         {std::string("x1"), 0},
      {std::string("99999999999"), INT_MAX}, {std::string("-99999999999"), INT_MIN},
      {std::string("2147483647"), INT_MAX},  {std::string("2147483648"), INT_MAX},
      {std::string("-2147483648"), INT_MIN}, {std::string("-2147483649"), INT_MIN},
      {std::string("9223372036854775807"), INT_MAX},
      {std::string("18446744073709551621"), INT_MAX},
      {std::string("-18446744073709551621"), INT_MIN},
      {std::string("1") + std::string(40, '0') + "7", INT_MAX},
      {std::string(30, '0') + "42", 42},
      {std::nullopt, 5},
  };
  for (const Case& c : cases) {
    tool.pushAnswer(kEdit, Answer(1, {"m", "f", "i", "x", "n", "", c.text}));
    EditOutputs e;
    e.Edit("T", "M");
    EXPECT_EQ(e.trParams, c.expected) << (c.text ? *c.text : "null");
  }
}

// Without a template or model text the editor goes on with its session; an
// error names the block the caller then shows.
TEST_F(ClientTest, ContinueEditSendsOnlyTheBlockInfoAndGoesOnWithTheSession) {
  tool.install();
  testhost::Block* errorAt = NewBlock("Err");
  ToolAnswer error = Answer(-1, {});
  error.block = Handle(errorAt);
  tool.pushAnswer(kEdit, error);
  EditOutputs e;
  EXPECT_EQ(e.Edit("T", ModelText().c_str(), "Block=Root\\B1\nFuncIn=17\n"), -1);
  EXPECT_EQ(e.errorBlock, Handle(errorAt));

  EditOutputs next;
  next.trParams = 3;
  EXPECT_EQ(next.Edit(nullptr, nullptr, "Block=Root\\B1\nFuncIn=17\n"), 1);
  const ToolCall call = OnlyCall(kContinue);
  EXPECT_EQ(call.inputs, (std::vector<std::string>{"Block=Root\\B1\nFuncIn=17\n", ""}));
  EXPECT_EQ(call.paramA, 0);
  EXPECT_EQ(call.paramB, 0);
  EXPECT_EQ(next.errorBlock, nullptr);
  // The session's model, split; its kind and text are those of the first call.
  EXPECT_EQ(Str(next.model), ModelText());
  EXPECT_EQ(Str(next.function), kFunction);
  EXPECT_EQ(Str(next.inputs), "gamma, r");
  EXPECT_EQ(Str(next.name), "Agent target");
  EXPECT_EQ(next.trParams, 5);
  EXPECT_EQ(Str(next.trText), "typed");
  ExpectTakenExactly(call, {0, 1, 2, 3, 4, 5, 7});
}

// ---- commands that rewrite the model file ---------------------------------------

TEST_F(ClientTest, SetFunctionRewritesTheModelThenRebuildsAndMarksTheSystem) {
  h.recordEvents();
  tool.install();
  WriteTemplate();
  testhost::Block* b = NewBlock();
  const std::string path = GiveModel(b);
  const std::string received = "V y V 0\nF\nTOther\nX\nC\n|return y;\n}\n#ORDER#\ny";
  h.clearEvents();
  EXPECT_TRUE(W38_ToolSetFunction(Handle(b), kTemplatePath, 0, received.c_str()));

  const ToolCall call = OnlyCall(kSet);
  EXPECT_EQ(call.inputs, (std::vector<std::string>{kTemplatePath, path, received}));
  EXPECT_EQ(call.paramA, 0);
  std::string text;
  ASSERT_TRUE(testhost::readFile(path, &text));
  EXPECT_EQ(text, ModelText(received));
  // Rebuilt with the module's texts and the name as the host stores it,
  // the system marked, system int 2 set, all before the record is released.
  std::vector<std::string> order;
  for (const Event& ev : h.events())
    if (ev.what == "zelExecuteCommand" || ev.what == "zelSetSysModifiedFlag" ||
        ev.what == "zelSetSystemInt" || ev.what == "zelClearExecToolExtResults")
      order.push_back(ev.what);
  EXPECT_EQ(order, (std::vector<std::string>{"zelExecuteCommand", "zelSetSysModifiedFlag",
                                             "zelSetSystemInt", "zelClearExecToolExtResults"}));
  const Event rebuild = h.events("zelExecuteCommand").at(0);
  EXPECT_EQ(rebuild.n1, 9);
  EXPECT_EQ(rebuild.n2, 1);
  EXPECT_EQ(rebuild.text, "module first\nmodule second");
  EXPECT_EQ(rebuild.text2, kModelFileName);
  EXPECT_EQ(scheme.modifiedCalls(scheme.root()), 1);
  EXPECT_EQ(scheme.modifiedFlag(scheme.root()), 1);
  EXPECT_EQ(h.systemInt(2), 1);
}

TEST_F(ClientTest, SetFunctionWithoutModelFileOrWithARefusalChangesNothing) {
  h.recordEvents();
  tool.install();
  WriteTemplate();
  testhost::Block* noModel = NewBlock("N");
  EXPECT_FALSE(W38_ToolSetFunction(Handle(noModel), kTemplatePath, 0, "F"));
  EXPECT_FALSE(W38_ToolSetFunction(nullptr, kTemplatePath, 0, "F"));
  EXPECT_EQ(tool.calls().size(), 0u);

  testhost::Block* b = NewBlock();
  const std::string path = GiveModel(b);
  h.setSystemInt(2, 10);
  tool.refuse(kSet);
  EXPECT_FALSE(W38_ToolSetFunction(Handle(b), kTemplatePath, 0, "F"));
  // A slot the model lacks is refused by the tool itself.
  tool.refuse(kSet, false);
  EXPECT_FALSE(W38_ToolSetFunction(Handle(b), kTemplatePath, 4, "F"));
  EXPECT_EQ(tool.calls(kSet).back().paramA, 4);
  EXPECT_EQ(h.eventCount("zelExecuteCommand"), 0u);
  EXPECT_EQ(scheme.modifiedCalls(scheme.root()), 0);
  EXPECT_EQ(h.systemInt(2), 10);
  std::string text;
  ASSERT_TRUE(testhost::readFile(path, &text));
  EXPECT_EQ(text, ModelText());
}

// Text i is the list's element when it is not empty, else the caller's
// text, else the empty text; the input array is the client's own.
TEST_F(ClientTest, SetFunctionsPicksEachTextAndRewrites) {
  h.recordEvents();
  tool.install();
  WriteTemplate();
  testhost::Block* b = NewBlock();
  auto model = [](const std::string& first, const std::string& second) {
    return "W38MODEL ArgMax A\nFUNCTION\n" + first + "\nENDFUNCTION\nFUNCTION\n" + second +
           "\nENDFUNCTION\nbody\n";
  };
  const std::string two = model(kFunction, "second");
  const std::string path = GiveModel(b, two);
  W38_StringArray list;
  list.EnsureIndex(2);
  list.items[1]->Assign("from list");
  list.items[2]->Assign("third");
  const char* texts[] = {"new first", "from texts"};
  EXPECT_FALSE(W38_ToolSetFunctions(Handle(b), kTemplatePath, texts, 2, &list));
  EXPECT_EQ(OnlyCall(kSetMany).inputs,
            (std::vector<std::string>{kTemplatePath, path, "new first", "from list", "third"}));
  EXPECT_EQ(h.eventCount("zelExecuteCommand"), 0u);  // no third section: refused

  tool.clearCalls();
  list.items[2]->Assign(nullptr);
  EXPECT_TRUE(W38_ToolSetFunctions(Handle(b), kTemplatePath, texts, 2, &list));
  EXPECT_EQ(OnlyCall(kSetMany).inputs.back(), "");
  std::string text;
  ASSERT_TRUE(testhost::readFile(path, &text));
  EXPECT_EQ(text, model("new first", "from list"));
  EXPECT_EQ(h.eventCount("zelExecuteCommand"), 1u);
  EXPECT_EQ(scheme.modifiedCalls(scheme.root()), 1);

  // The client's own array (after the model path) could not be made:
  // nothing is called.
  tool.clearCalls();
  h.failNthAllocation(2);
  EXPECT_FALSE(W38_ToolSetFunctions(Handle(b), kTemplatePath, texts, 2, nullptr));
  EXPECT_EQ(h.failedAllocations(), 1u);
  EXPECT_EQ(tool.calls().size(), 0u);
}

TEST_F(ClientTest, Command9BringsTheModelOntoTheTemplateAndRebuilds) {
  h.recordEvents();
  tool.install();
  WriteTemplate();
  testhost::Block* b = NewBlock();
  const std::string path = GiveModel(b);
  EXPECT_TRUE(W38_ToolCommand9(Handle(b), kTemplatePath));
  EXPECT_EQ(OnlyCall(9).inputs, (std::vector<std::string>{kTemplatePath, path}));
  std::string text;
  ASSERT_TRUE(testhost::readFile(path, &text));
  EXPECT_EQ(text, testhost::toolModelText("ArgMax", "OkvW38Mk2ArgMax4.mdl", "y", 0, kFunction,
                                          "template body\n"));
  EXPECT_EQ(h.eventCount("zelExecuteCommand"), 1u);
  EXPECT_EQ(h.systemInt(2), 1);
}

// ---- the block's title text -------------------------------------------------------

TEST_F(ClientTest, BlockTextReplacesTheTextOnlyWithANonNullAnswer) {
  tool.install();
  testhost::Block* b = NewBlock();
  const std::string path = GiveModel(b);
  W38_String text;
  text.Assign("%TITLE%: %MODEL%");
  EXPECT_EQ(W38_ToolBlockText(Handle(b), kTemplatePath, 2, &text), 1);
  const ToolCall call = OnlyCall(kBlockText);
  EXPECT_EQ(call.inputs, (std::vector<std::string>{kTemplatePath, path, "%TITLE%: %MODEL%"}));
  EXPECT_EQ(call.paramB, 2);
  EXPECT_EQ(call.blockIn, Handle(b));
  EXPECT_EQ(Str(text), "Agent target: OkvW38Mk2ArgMax4.mdl");
  ExpectTakenExactly(call, {0});

  // A null first text, or a zero result, keeps the text.
  tool.pushAnswer(kBlockText, Answer(1, {std::nullopt}));
  tool.pushAnswer(kBlockText, Answer(0, {"ignored"}));
  EXPECT_EQ(W38_ToolBlockText(Handle(b), kTemplatePath, 2, &text), 1);
  EXPECT_EQ(W38_ToolBlockText(Handle(b), kTemplatePath, 2, &text), 0);
  EXPECT_EQ(Str(text), "Agent target: OkvW38Mk2ArgMax4.mdl");
  ExpectTakenExactly(tool.calls(kBlockText).back(), {});

  // No text given: the empty text goes in and the answer stays in the record.
  EXPECT_EQ(W38_ToolBlockText(Handle(b), kTemplatePath, 1, nullptr), 1);
  EXPECT_EQ(tool.calls(kBlockText).back().inputs[2], "");
  ExpectTakenExactly(tool.calls(kBlockText).back(), {});

  // Without a model file nothing is called.
  testhost::Block* none = NewBlock("N");
  EXPECT_EQ(W38_ToolBlockText(Handle(none), kTemplatePath, 1, &text), 0);
  EXPECT_EQ(tool.callCount(kBlockText), 4u);
}

// ---- answers that do not hold together ---------------------------------------------

// A count without an array, a negative count, or slots left null: nothing
// is read that is not there, and what was handed out is still released.
TEST_F(ClientTest, InconsistentOutputsAreNotRead) {
  tool.install();
  testhost::Block* b = NewBlock();
  GiveModel(b);
  struct Case {
    const char* what;
    int32_t outCount;
    bool noArray;
    std::vector<testhost::ToolText> outputs;
  };
  const std::vector<Case> cases = {
      {"count without array", 8, true, {}},
      {"negative count", -3, false, {"a", "b", "c", "d", "e", "f", "g", "h"}},
      {"null slots", -1, false, {std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                 std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
      {"count beyond the texts", 8, false, {"only"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ToolAnswer a = Answer(1, c.outputs);
    a.outCount = c.outCount;
    a.noArray = c.noArray;
    for (int32_t command : {kSplit, kBuild, kEdit, kBlockText}) tool.pushAnswer(command, a);

    W38_String f, i, m, n;
    W38_ToolSplitModel("t", "m", &f, &i, &m, &n);
    W38_String built, fn;
    EXPECT_EQ(W38_ToolBuildModel("t", "m", "", &built, &fn), 1);
    EditOutputs e;
    EXPECT_EQ(e.Edit("t", "m"), 1);
    EXPECT_EQ(e.trParams, 5);
    W38_String title;
    title.Assign("title");
    EXPECT_EQ(W38_ToolBlockText(Handle(b), kTemplatePath, 1, &title), 1);
    EXPECT_EQ(Str(title), c.what == std::string("count beyond the texts") ? "only" : "title");

    for (const ToolCall& call : tool.calls()) EXPECT_TRUE(call.cleared);
    tool.clearCalls();
  }
}

// ---- the block info text ---------------------------------------------------------

TEST_F(ClientTest, ParamTextNamesTheBlockAndTheFunctionInput) {
  testhost::Block* b = NewBlock("Max");
  testhost::Block* loose = NewBlock("Loose");
  scheme.place(loose, nullptr);  // no containing system: the host names none
  struct Case {
    const char* start;
    ZelHandle block;
    int index;
    const char* expected;
  };
  const Case cases[] = {
      {nullptr, Handle(b), 17, "Block=Root\\Max\nFuncIn=17\n"},
      {"", nullptr, 4, "FuncIn=4\n"},
      {"head\n", Handle(b), -1, "head\nBlock=Root\\Max\n"},
      {nullptr, Handle(loose), 0, "FuncIn=0\n"},
      {nullptr, nullptr, -1, ""},
  };
  for (const Case& c : cases) {
    W38_String text;
    text.Assign(c.start);
    W38_ToolParamText(&text, c.block, c.index);
    EXPECT_EQ(Str(text), c.expected);
  }
  W38_ToolParamText(nullptr, Handle(b), 17);
  EXPECT_EQ(h.serviceCalls("zelCreateFullBlockNameString"), 3u);
}

}  // namespace
}  // namespace tool_test
