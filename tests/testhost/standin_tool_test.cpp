// The stand-in tool library as the host reaches it: where it is found, what
// it demands of a call record, how its outputs are released, and its own
// model texts.
#include <string>
#include <vector>

#include "tests/testhost/tool_fixture.h"

namespace tool_test {
namespace {

using testhost::ToolAnswer;
using testhost::ToolCall;

// Every field starts at zero and size is the record's own size, so a fresh record differs from
// another only in its command and inputs. Tests that need a broken record change fields after
// building it.
W38_ToolCallData Record(int32_t command, const char** inputs = nullptr, int32_t count = 0) {
  W38_ToolCallData r{};
  r.size = static_cast<int32_t>(sizeof r);
  r.command = command;
  r.inCount = count;
  r.inTexts = inputs;
  return r;
}

// Compares field by field rather than bytewise, so padding cannot make equal records differ. It
// proves that an unreached call left the record as it was.
bool SameRecord(const W38_ToolCallData& a, const W38_ToolCallData& b) {
  return a.size == b.size && a.command == b.command && a.paramA == b.paramA &&
         a.paramB == b.paramB && a.inCount == b.inCount && a.inTexts == b.inTexts &&
         a.outCount == b.outCount && a.outTexts == b.outTexts && a.result == b.result &&
         a.block == b.block;
}

using StandInToolTest = ToolTest;

TEST_F(StandInToolTest, IsReachedOnlyByItsFunctionInItsLibraryFile) {
  struct Case {
    const char* function;
    const char* library;
    bool moveDllFolder;
    bool reached;
  };
  // The cases show that the library name matches whatever its letter case, but only under the
  // $DLL$ macro, only for ProcessVarAndFunc, and only when the file exists.
  const Case cases[] = {
      {"ProcessVarAndFunc", "$DLL$\\W38.dll", false, true},
      {"ProcessVarAndFunc", "$DLL$\\w38.DLL", false, true},
      {"ProcessVarAndFunc", "$DLL$\\Other.dll", false, false},
      {"ProcessVarAndFunc", "$NOMACRO$\\W38.dll", false, false},
      {"ProcessVarAndFunc", nullptr, false, false},
      {"OtherFunction", "$DLL$\\W38.dll", false, false},
      {nullptr, "$DLL$\\W38.dll", false, false},
      {"ProcessVarAndFunc", "$DLL$\\W38.dll", true, false},  // no file there
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.function ? c.function : "null") << " in "
                                    << (c.library ? c.library : "null"));
    // Resetting the host and reinstalling the tool for each case lets the call count below expect
    // exactly 0 or 1.
    h.reset();
    tool.install();
    // The name still matches, but $DLL$ now points at a folder with no library in it, so nothing
    // is reached.
    if (c.moveDllFolder) testhost::setMacroFolder("$DLL$", testhost::testRoot() + "/elsewhere");
    W38_ToolCallData r = Record(10);
    const W38_ToolCallData before = r;
    EXPECT_EQ(Services.zelExecToolExt(0, c.function, c.library, &r), c.reached ? 1 : 0);
    EXPECT_EQ(r.result, c.reached ? 1 : 0);
    if (!c.reached) {
      EXPECT_TRUE(SameRecord(r, before));
    }
    EXPECT_EQ(tool.calls().size(), c.reached ? 1u : 0u);
    // Clearing is done for unreached records too; their outTexts is null, and the clear must
    // accept that.
    Services.zelClearExecToolExtResults(&r);
  }
  // Removed again: absent.
  tool.remove();
  W38_ToolCallData r = Record(10);
  // After removal the very call that reached the tool returns 0.
  EXPECT_EQ(Services.zelExecToolExt(0, "ProcessVarAndFunc", "$DLL$\\W38.dll", &r), 0);
  EXPECT_FALSE(tool.installed());
}

TEST_F(StandInToolTest, ClearFreesWhatIsLeftAndToleratesAnUntouchedRecord) {
  tool.install();
  // The tool answers command 1 with four outputs, and slot 1 is null.
  tool.pushAnswer(1, [] {
    ToolAnswer a;
    a.outputs = {std::string("a"), std::nullopt, std::string("c"), std::string("d")};
    return a;
  }());
  const char* inputs[] = {"t", "m"};
  W38_ToolCallData r = Record(1, inputs, 2);
  Services.zelExecToolExt(0, "ProcessVarAndFunc", "$DLL$\\W38.dll", &r);
  ASSERT_EQ(r.outCount, 4);
  ASSERT_NE(r.outTexts, nullptr);
  // Taking an output means keeping its pointer and nulling its slot, so the clear skips it. The
  // taken text then belongs to the caller, who frees it with zelFree.
  char* taken = r.outTexts[2];
  r.outTexts[2] = nullptr;
  Services.zelClearExecToolExtResults(&r);
  EXPECT_EQ(r.outTexts, nullptr);
  EXPECT_EQ(r.outCount, 0);
  const ToolCall call = tool.calls().back();
  EXPECT_TRUE(call.cleared);
  // Slot 1 was null from the start and slot 2 was taken, which leaves slots 0 and 3 for the clear.
  EXPECT_EQ(call.clearedSlots, (std::vector<int32_t>{0, 3}));
  EXPECT_TRUE(h.isLiveBlock(taken));
  EXPECT_FALSE(h.isLiveBlock(call.outArray));
  Services.zelFree(taken);

  // An unanswered record has a null array and a zero count; clearing it must report nothing.
  W38_ToolCallData untouched = Record(10);
  Services.zelClearExecToolExtResults(&untouched);
  EXPECT_EQ(h.errorCount(), 0u);
}

TEST_F(StandInToolTest, ClearNeverFreesForeignMemoryNorReadsPastTheArray) {
  tool.install();
  char* foreign[2] = {nullptr, nullptr};
  W38_ToolCallData r = Record(10);
  // An array the tool never handed out is not freed. The record is still reset to null, and one
  // error is reported.
  r.outTexts = foreign;
  r.outCount = 2;
  Services.zelClearExecToolExtResults(&r);
  EXPECT_EQ(r.outTexts, nullptr);
  ASSERT_EQ(h.takeErrors().size(), 1u);

  // A count raised after the tool answered stops at the array's end.
  tool.pushAnswer(1, [] {
    ToolAnswer a;
    a.outputs = {std::string("a"), std::string("b")};
    return a;
  }());
  const char* inputs[] = {"t", "m"};
  W38_ToolCallData s = Record(1, inputs, 2);
  Services.zelExecToolExt(0, "ProcessVarAndFunc", "$DLL$\\W38.dll", &s);
  // The clear goes only through the two slots the tool gave, not the raised count, and reports the
  // mismatch as one error.
  s.outCount = 1000;
  Services.zelClearExecToolExtResults(&s);
  EXPECT_EQ(tool.calls().back().clearedSlots, (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(h.takeErrors().size(), 1u);
}

// A record must arrive as the protocol fixes it; what cannot be read is not
// answered.
TEST_F(StandInToolTest, ReportsRecordsThatBreakTheProtocol) {
  tool.install();
  const char* two[] = {"t", "m"};
  const char* withNull[] = {"t", nullptr};
  struct Case {
    const char* what;
    W38_ToolCallData record;
    bool answered;
  };
  // Each case breaks one rule of the record and yields exactly one reported error while the tool
  // still logs the call. Of the answered cases, only command 1 gets an output array.
  std::vector<Case> cases = {
      {"size", Record(10), true},
      {"result on entry", Record(10), true},
      {"inputs without texts", Record(1, nullptr, 2), false},
      {"a null input", Record(1, withNull, 2), false},
      {"input count of the command", Record(2, two, 2), false},
      {"parameter of the probe", Record(10), true},
      {"block of the split", Record(1, two, 2), true},
      {"continue with a second text", Record(7, two, 2), true},
  };
  // These cases get their broken field here, because Record builds them clean; the other cases
  // break a rule through their inputs alone.
  cases[0].record.size = 12;
  cases[1].record.result = 3;
  cases[5].record.paramA = 1;
  cases[6].record.block = reinterpret_cast<ZelHandle>(0x1234);
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clearing the log makes the single-call check see only this case.
    tool.clearCalls();
    Services.zelExecToolExt(0, "ProcessVarAndFunc", "$DLL$\\W38.dll", &c.record);
    EXPECT_EQ(h.takeErrors().size(), 1u);
    ASSERT_EQ(tool.calls().size(), 1u);
    EXPECT_EQ(c.record.outTexts != nullptr, c.answered && c.record.command == 1);
    Services.zelClearExecToolExtResults(&c.record);
  }
}

TEST_F(StandInToolTest, ModelTextsRoundTripAndSplit) {
  const std::string text = ModelText();
  const testhost::ToolModel m = testhost::parseToolModel(text);
  ASSERT_TRUE(m.valid);
  EXPECT_EQ(m.kind, "ArgMax");
  EXPECT_EQ(m.name, "OkvW38Mk2ArgMax4.mdl");
  // parseToolModel reads the maximized names, the end step, the functions and the body back from
  // the same arguments ModelText gave toolModelText.
  EXPECT_EQ(m.maximized, (std::vector<std::string>{"y"}));
  EXPECT_EQ(m.endStep, 0);
  EXPECT_EQ(m.functions, (std::vector<std::string>{kFunction}));
  EXPECT_EQ(m.body, "model body\n");
  // The split gives four texts: the function, here the variables of kFunction other than the
  // maximized y, the maximized y, and the title from the function's T line.
  EXPECT_EQ(testhost::splitToolModel(text),
            (std::vector<std::string>{kFunction, "gamma, r", "y", "Agent target"}));

  // Lines may end with CR LF; a section that never ends is no model.
  std::string crlf;
  // Each LF becomes CR LF, and the split must come out the same.
  for (char ch : text) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
  EXPECT_EQ(testhost::splitToolModel(crlf), testhost::splitToolModel(text));
  // The bad texts are: empty, a template header, a FUNCTION section with no ENDFUNCTION, and no
  // FUNCTION section. Each one splits into four empty texts.
  for (const char* bad : {"", "W38TEMPLATE ArgMax\n", "W38MODEL ArgMax x\nFUNCTION\nF\n",
                          "W38MODEL ArgMax x\nbody only\n"}) {
    EXPECT_FALSE(testhost::parseToolModel(bad).valid) << bad;
    EXPECT_EQ(testhost::splitToolModel(bad), std::vector<std::string>(4)) << bad;
  }
}

// SetFunction touches only the section: every other byte stays.
TEST_F(StandInToolTest, SetFunctionKeepsTheRestOfTheFileByteForByte) {
  tool.install();
  // Command 3 reads the template named by its first input, so the file must exist; the first
  // refused case shows that a missing template is refused.
  WriteTemplate();
  testhost::Block* b = NewBlock();
  const std::string before =
      "W38MODEL SimpleCalc S\r\nextra header\r\nFUNCTION\r\nold\r\nENDFUNCTION\r\nbody\r\n";
  const std::string path = GiveModel(b, before);
  const char* inputs[] = {kTemplatePath, path.c_str(), "new\nlines"};
  W38_ToolCallData r = Record(3, inputs, 3);
  Services.zelExecToolExt(0, "ProcessVarAndFunc", "$DLL$\\W38.dll", &r);
  EXPECT_EQ(r.result, 1);
  Services.zelClearExecToolExtResults(&r);
  std::string after;
  ASSERT_TRUE(testhost::readFile(path, &after));
  // Only the lines between FUNCTION and ENDFUNCTION change. "old\r\n" becomes the new text plus
  // one LF, and the marker lines keep their CR LF.
  EXPECT_EQ(after,
            "W38MODEL SimpleCalc S\r\nextra header\r\nFUNCTION\r\nnew\nlines\nENDFUNCTION\r\nbody\r\n");

  // Refused: a template path that names no file, an empty text, no model.
  const std::vector<std::vector<const char*>> refused = {
      {"$ZELINCLUDE$\\missing.mdl", path.c_str(), "f"},
      {kTemplatePath, path.c_str(), ""},
      {kTemplatePath, "/no/such/model.mdl", "f"},
  };
  for (const auto& in : refused) {
    std::vector<const char*> texts = in;
    W38_ToolCallData s = Record(3, texts.data(), 3);
    Services.zelExecToolExt(0, "ProcessVarAndFunc", "$DLL$\\W38.dll", &s);
    EXPECT_EQ(s.result, 0) << in[0] << " " << in[1] << " [" << in[2] << "]";
    Services.zelClearExecToolExtResults(&s);
  }
  // None of the refused calls wrote: the text from the first call is still in the file.
  ASSERT_TRUE(testhost::readFile(path, &after));
  EXPECT_NE(after.find("new\nlines"), std::string::npos);
}

TEST_F(StandInToolTest, BuildModelNeedsATemplateAndModelOfOneKind) {
  tool.install();
  // Kind SimpleCalc, no maximized name, end step -1 and function "F": a valid model of another
  // kind than the ArgMax template.
  const std::string simple =
      testhost::toolModelText("SimpleCalc", "S", "", -1, "F", "body\n");
  struct Case {
    std::string templ, model;
    int32_t result;
  };
  // A template and a model of the same kind build and give two outputs. A kind mismatch, an
  // invalid template or an invalid model gives result 0 and no outputs.
  const Case cases[] = {
      {TemplateText(), ModelText(), 1},
      {TemplateText(), simple, 0},
      {"no template\n", ModelText(), 0},
      {TemplateText(), "no model", 0},
  };
  for (const Case& c : cases) {
    const char* inputs[] = {c.templ.c_str(), c.model.c_str(), "EndStep=1"};
    W38_ToolCallData r = Record(2, inputs, 3);
    Services.zelExecToolExt(0, "ProcessVarAndFunc", "$DLL$\\W38.dll", &r);
    EXPECT_EQ(r.result, c.result) << c.model;
    EXPECT_EQ(r.outCount, c.result ? 2 : 0);
    Services.zelClearExecToolExtResults(&r);
  }
}

// Each block's editor goes on with its own session.
TEST_F(StandInToolTest, EditorSessionsArePerBlockInfo) {
  tool.install();
  // Outputs are copied into strings before the clear frees them, and null outputs become "". The
  // fifth input of command 0, "Block=X\n", names the session that command 7 later reads back.
  auto edit = [](int32_t command, std::vector<const char*> inputs, int32_t paramB) {
    W38_ToolCallData r = Record(command, inputs.data(), static_cast<int32_t>(inputs.size()));
    r.paramA = command == 0 ? 1 : 0;
    r.paramB = paramB;
    Services.zelExecToolExt(0, "ProcessVarAndFunc", "$DLL$\\W38.dll", &r);
    std::vector<std::string> out;
    for (int32_t i = 0; i < r.outCount; ++i) out.push_back(r.outTexts[i] ? r.outTexts[i] : "");
    const int32_t result = r.result;
    Services.zelClearExecToolExtResults(&r);
    return std::make_pair(result, out);
  };
  edit(0, {"T", "model A", "", "", "Block=A\n", "text A"}, 1);
  // A scripted edit of B carries on into B's session.
  tool.pushAnswer(0, tool.editAnswer("model B2", 2, "text B2"));
  edit(0, {"T", "model B", "", "", "Block=B\n", "text B"}, 3);

  auto a = edit(7, {"Block=A\n", ""}, 0);
  EXPECT_EQ(a.first, 1);
  ASSERT_EQ(a.second.size(), 8u);
  EXPECT_EQ(a.second[0], "model A");
  // Slot 6 holds the number from the edit: A's paramB of 1 here, and the scripted 2 for B below.
  EXPECT_EQ(a.second[6], "1");
  EXPECT_EQ(a.second[7], "text A");
  auto b = edit(7, {"Block=B\n", ""}, 0);
  ASSERT_EQ(b.second.size(), 8u);
  EXPECT_EQ(b.second[0], "model B2");
  EXPECT_EQ(b.second[6], "2");
  EXPECT_EQ(b.second[7], "text B2");
  // A block with no session gives result 0 and no outputs.
  auto none = edit(7, {"Block=C\n", ""}, 0);
  EXPECT_EQ(none.first, 0);
  EXPECT_TRUE(none.second.empty());
}

TEST_F(StandInToolTest, BlockTextFillsTheTitleIntoTheText) {
  tool.install();
  testhost::Block* b = NewBlock();
  const std::string path = GiveModel(b);
  struct Case {
    int32_t kind;
    const char* text;
    int32_t result;
    const char* out;
  };
  // %TITLE% becomes the function's title and %MODEL% the model's name; other text passes
  // unchanged, and kind 0 is refused.
  const Case cases[] = {
      {1, "%TITLE%", 1, "Agent target"},
      {2, "plain", 1, "plain"},
      {3, "%MODEL%/%TITLE%", 1, "OkvW38Mk2ArgMax4.mdl/Agent target"},
      {0, "%TITLE%", 0, nullptr},
  };
  for (const Case& c : cases) {
    const char* inputs[] = {kTemplatePath, path.c_str(), c.text};
    W38_ToolCallData r = Record(11, inputs, 3);
    r.paramB = c.kind;
    r.block = Handle(b);
    Services.zelExecToolExt(0, "ProcessVarAndFunc", "$DLL$\\W38.dll", &r);
    EXPECT_EQ(r.result, c.result);
    if (c.out) {
      ASSERT_EQ(r.outCount, 1);
      EXPECT_STREQ(r.outTexts[0], c.out);
    }
    Services.zelClearExecToolExtResults(&r);
  }
}

}  // namespace
}  // namespace tool_test
