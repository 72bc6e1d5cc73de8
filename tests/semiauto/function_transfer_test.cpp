// Function texts between blocks of the test executable: the records the
// sender builds per connection, breadth-first delivery through the
// originator's queue, the IsFuncSource test, acceptance through the stand-in
// tool, and the text comparisons.
#include <string>
#include <vector>

#include "library/values.h"
#include "semiauto/function_transfer.h"
#include "testhost/paths.h"
#include "testhost/models.h"
#include "testhost/tool.h"
#include "tests/semiauto/transfer_fixture.h"

namespace semiauto_test {
namespace {

// The template path handed to W38_AcceptFunctionText; SetUp writes a tool template at its resolved
// location.
const char kTemplatePath[] = "$ZELINCLUDE$\\ZelW38Mk2\\OkvW38Mk2ArgMax.mdl";
// The model file that SetUp writes for the accepting block; the accept test reads it back to see
// the new function.
const char kModelFile[] = "$ZELINCLUDE$\\Models\\OkvW38Mk2ArgMax4.mdl";

// One AcceptFunction delivery as the receiver saw it.
struct Delivery {
  ZelHandle to = nullptr;
  int32_t size = 0, flags = 0, textCount = 0, srcIndex = 0, dstIndex = 0, endData = 0;
  std::string text;
  // Kept alongside the copied text so the chain test can check that the delivered pointer differs
  // from the sender's.
  const char* textPointer = nullptr;
  // Taken from the record; the tests check only that it is set and what transferId it carries.
  const W38_TransferDelegate* delegate = nullptr;
  int32_t transferId = 0;
};

struct Report {
  int32_t direct;
  ZelHandle block;
};
// Global because Reported is passed as a plain function pointer and can reach only globals.
std::vector<Report> reports;
int32_t ZELCALL Reported(void*, int32_t, int32_t, int32_t direct, ZelHandle block) {
  reports.push_back({direct, block});
  return 0;
}

// The fixture's receivers record each AcceptFunction call in got, in delivery order.
class FunctionTransferTest : public TransferTest {
 protected:
  // Receivers that record each delivery and, when forward is set, hand the
  // text on over their FuncOut through the delegate they got.
  Node* Receiver(bool forward) {
    Node* node = AddNode();
    node->onCall = [this, forward](Node& n, const testhost::TestCall& call) {
      // Calls to other test functions are ignored, so only deliveries land in got.
      if (call.functionId != libA.acceptFunction) return;
      const auto* rec = static_cast<const W38_FuncTransferData*>(call.record);
      Delivery d;
      d.to = n.handle;
      d.size = rec->size;
      d.flags = rec->flags;
      d.textCount = rec->textCount;
      d.srcIndex = rec->srcIndex;
      d.dstIndex = rec->dstIndex;
      d.endData = rec->targetEndData;
      d.textPointer = rec->texts[0];
      d.text = rec->texts[0];
      d.delegate = W38_TransferDelegateOf(rec);
      d.transferId = d.delegate ? d.delegate->transferId : 0;
      got.push_back(d);
      // Passing on the delegate it received keeps the forward in the originator's transfer, so the
      // whole chain shares one transferId.
      if (forward) W38_SendFunction(n.handle, FuncOut, rec->flags, rec->texts[0], d.delegate);
    };
    return node;
  }

  std::vector<Delivery> got;
};

// Three kinds of input end: plain FuncIn gets dstIndex 0, the element FuncIn[3] gets 3, and
// another variable, m, gets -1. Only the first connection carries end data, 77.
TEST_F(FunctionTransferTest, EachConnectionGetsItsEndIndexesAndEndData) {
  Node* a = AddNode();
  Node* plain = Receiver(false);
  Node* element = Receiver(false);
  Node* matrix = Receiver(false);
  const int32_t c1 = scheme.connect(a->block, "FuncOut", plain->block, "FuncIn");
  scheme.connect(a->block, "FuncOut", element->block, "FuncIn[3]");
  scheme.connect(a->block, "FuncOut", matrix->block, "m");
  scheme.setEndData(c1, false, 77);
  // A null delegate makes a the originator, so a new transfer id is drawn.
  W38_SendFunction(a->handle, FuncOut, 1, "F\nT text", nullptr);

  ASSERT_EQ(got.size(), 3u);
  struct Want {
    Node* to;
    int32_t dstIndex;
  };
  const Want wants[] = {{plain, 0}, {element, 3}, {matrix, -1}};
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].to, wants[i].to->handle);
    EXPECT_EQ(got[i].size, static_cast<int32_t>(sizeof(W38_FuncTransferData)));
    EXPECT_EQ(got[i].flags, 1);
    EXPECT_EQ(got[i].textCount, 1);
    EXPECT_EQ(got[i].text, "F\nT text");
    EXPECT_EQ(got[i].srcIndex, 0);
    EXPECT_EQ(got[i].dstIndex, wants[i].dstIndex);
    // The originator's delegate comes with every delivery, one id for all.
    ASSERT_NE(got[i].delegate, nullptr);
    EXPECT_EQ(got[i].transferId, got[0].transferId);
  }
  EXPECT_NE(got[0].transferId, 0);
  EXPECT_EQ(got[0].endData, 77);
  // maxActive 1 means no delivery ran nested inside another.
  EXPECT_EQ(maxActive, 1);
}

// The forwards from b and c are queued and served by a's loop after the first round, so the order
// is b, c, d, e rather than depth-first.
TEST_F(FunctionTransferTest, AChainIsServedBreadthFirstByTheOriginatorsLoop) {
  // a -> b -> d and a -> c -> e: b and c first, then what they forwarded.
  Node* a = AddNode();
  Node* b = Receiver(true);
  Node* c = Receiver(true);
  Node* d = Receiver(true);
  Node* e = Receiver(true);
  scheme.connect(a->block, "FuncOut", b->block, "FuncIn");
  scheme.connect(a->block, "FuncOut", c->block, "FuncIn");
  scheme.connect(b->block, "FuncOut", d->block, "FuncIn");
  scheme.connect(c->block, "FuncOut", e->block, "FuncIn");
  const char* text = "F\nTchain";
  W38_SendFunction(a->handle, FuncOut, 0, text, nullptr);

  ASSERT_EQ(got.size(), 4u);
  const std::vector<ZelHandle> order = {b->handle, c->handle, d->handle, e->handle};
  for (size_t i = 0; i < order.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].to, order[i]);
    EXPECT_EQ(got[i].text, text);
    // Queued calls carry copies: the sender's text may be gone by then.
    EXPECT_NE(got[i].textPointer, text);
    EXPECT_EQ(got[i].transferId, got[0].transferId);
  }
  EXPECT_EQ(maxActive, 1) << "a receiver's handler ran inside another's";
  // A second transfer draws a new id.
  W38_SendFunction(a->handle, FuncOut, 0, text, nullptr);
  ASSERT_EQ(got.size(), 8u);
  // The second send starts its deliveries at got[4].
  EXPECT_NE(got[4].transferId, got[0].transferId);
}

// A null text array, a count of 0 and the unconnected variable 99 each send nothing.
TEST_F(FunctionTransferTest, NothingIsSentWithoutTextsOrForAnUnknownVariable) {
  Node* a = AddNode();
  Node* b = Receiver(false);
  scheme.connect(a->block, "FuncOut", b->block, "FuncIn");
  const char* texts[] = {"F"};
  W38_SendFunctions(a->handle, FuncOut, 0, nullptr, 1, nullptr);
  W38_SendFunctions(a->handle, FuncOut, 0, texts, 0, nullptr);
  W38_SendFunctions(a->handle, 99, 0, texts, 1, nullptr);
  EXPECT_TRUE(got.empty());
}

// Items 0 and 1 carry no text, so "first" and "second" stay; item 2 lies beyond the two texts and
// adds "third", giving three texts.
TEST_F(FunctionTransferTest, SlotReplacementsTakeTheNonEmptyTexts) {
  Node* a = AddNode();
  std::vector<std::vector<std::string>> seen;
  Node* b = AddNode();
  b->onCall = [&](Node&, const testhost::TestCall& call) {
    const auto* rec = static_cast<const W38_FuncTransferData*>(call.record);
    std::vector<std::string> texts;
    for (int32_t i = 0; i < rec->textCount; ++i)
      texts.push_back(rec->texts[i] ? rec->texts[i] : "<null>");
    seen.push_back(texts);
  };
  scheme.connect(a->block, "FuncOut", b->block, "FuncIn");
  W38_StringArray replacements;
  replacements.EnsureIndex(2);
  replacements.items[0]->Assign("");
  replacements.items[2]->Assign("third");
  const char* texts[] = {"first", "second"};
  W38_SendFunctionsEx(a->handle, FuncOut, 0, texts, 2, &replacements, nullptr);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], (std::vector<std::string>{"first", "second", "third"}));
}

// Only blocks at the output end of a connection into the variable are asked, and only an answer of
// 1 counts.
TEST_F(FunctionTransferTest, IsFuncSourceAsksTheBlocksAtOutputEnds) {
  Node* target = AddNode();
  Node* source = AddNode();
  Node* silent = AddNode();
  int asked = 0;
  testhost::setTestHandler(source->block, [&](const testhost::TestCall& call) {
    asked += call.functionId == libA.isFuncSource;
    return call.functionId == libA.isFuncSource ? 1 : 0;
  });
  // The target answers too, as every block of this system does.
  testhost::setTestHandler(target->block, [&](const testhost::TestCall& call) {
    return call.functionId == libA.isFuncSource ? 1 : 0;
  });
  // A block that answers 0 is no function source.
  scheme.connect(silent->block, "FuncOut", target->block, "FuncIn");
  // silent answers 0, so nothing feeds target from a source yet.
  EXPECT_FALSE(W38_IsFedByFuncSource(target->handle, FuncIn));
  scheme.connect(source->block, "FuncOut", target->block, "FuncIn[2]");
  // source also feeds element 5 through its x, so the extended test lists both elements.
  scheme.connect(source->block, "x", target->block, "FuncIn[5]");
  EXPECT_TRUE(W38_IsFedByFuncSource(target->handle, FuncIn));
  EXPECT_EQ(asked, 1) << "the plain test stops at the first source";
  // A block at an input end is no function source, whatever it answers.
  EXPECT_FALSE(W38_IsFedByFuncSource(source->handle, FuncOut));
  EXPECT_FALSE(W38_IsFedByFuncSource(target->handle, 99));

  W38_IntArray elements;
  // elements starts with 8 and whole with 7, so the test shows that both are overwritten: elements
  // becomes exactly 2 and 5, and whole is 0 while only elements are fed.
  elements.Append(8);
  int32_t whole = 7;
  EXPECT_TRUE(W38_IsFedByFuncSourceEx(target->handle, FuncIn, &elements, &whole));
  EXPECT_EQ(whole, 0);
  ASSERT_EQ(elements.count, 2);
  EXPECT_EQ(elements.items[0], 2);
  EXPECT_EQ(elements.items[1], 5);
  // A source connected to the whole variable sets whole to 1.
  scheme.connect(source->block, "y", target->block, "FuncIn");
  EXPECT_TRUE(W38_IsFedByFuncSourceEx(target->handle, FuncIn, &elements, &whole));
  EXPECT_EQ(whole, 1);
}

// a sends while nothing feeds its FuncIn from a source; once source does, the second call sends
// nothing and the count stays 1.
TEST_F(FunctionTransferTest, SendIfOriginStaysQuietWhenFedByASource) {
  Node* source = AddNode();
  Node* a = AddNode();
  Node* b = Receiver(false);
  testhost::setTestHandler(source->block, [&](const testhost::TestCall& call) {
    return call.functionId == libA.isFuncSource ? 1 : 0;
  });
  scheme.connect(a->block, "FuncOut", b->block, "FuncIn");
  W38_SendFunctionIfOrigin(a->handle, FuncIn, FuncOut, 0, "F");
  EXPECT_EQ(got.size(), 1u);
  scheme.connect(source->block, "FuncOut", a->block, "FuncIn");
  W38_SendFunctionIfOrigin(a->handle, FuncIn, FuncOut, 0, "F");
  EXPECT_EQ(got.size(), 1u);
}

// Null equals only null; from an LF followed by #ORDER# on the text is ignored, so differing or
// missing order sections still compare equal.
TEST_F(FunctionTransferTest, ComparisonIgnoresTheOrderSection) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {nullptr, nullptr, true},
      {nullptr, "", false},
      {"", nullptr, false},
      {"", "", true},
      {"F\n|x", "F\n|x", true},
      {"F\n|x\n#ORDER#\ny\ngamma", "F\n|x\n#ORDER#\ngamma\ny", true},
      {"F\n|x\n#ORDER#\ny", "F\n|x", true},
      {"F\n|x", "F\n|y", false},
      {"F\n|x\n#ORDER#\ny", "F\n|xx\n#ORDER#\ny", false},
      {"#ORDER#\ny", "#ORDER#\nz", false},  // no LF before the marker: all of it counts
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a ? c.a : "<null>") + " | " + (c.b ? c.b : "<null>"));
    EXPECT_EQ(W38_SameFunctionText(c.a, c.b), c.same);
  }
}

// Declaration lines are cut to their first three tokens; the body starts at F with the CR dropped
// and ends before the order section, giving F, the title line, the return line and the brace.
TEST_F(FunctionTransferTest, SplitAndCovering) {
  W38_StringArray decl, body;
  W38_SplitFunctionText("V gamma V 0\nS t 1 2\nF\r\nTtitle\n|return y;\n}\n#ORDER#\ny\ngamma",
                        &decl, &body);
  ASSERT_EQ(decl.count, 2);
  EXPECT_STREQ(decl.items[0]->Text(), "V gamma V");
  EXPECT_STREQ(decl.items[1]->Text(), "S t 1");
  ASSERT_EQ(body.count, 4);
  EXPECT_STREQ(body.items[0]->Text(), "F");
  EXPECT_STREQ(body.items[3]->Text(), "}");

  struct Case {
    const char* a;
    const char* b;
    bool differs;
  };
  // Null on either side gives false; otherwise a differs when it declares a name b lacks or the
  // bodies differ, while extra declarations in b and a different order section do not count.
  const Case cases[] = {
      {nullptr, "F", false},
      {"", nullptr, false},
      {"F", "", true},
      {"V y V 0\nF\n|r", "V y V 1\nV g V 0\nF\n|r", false},  // declarations cut to 3 tokens
      {"V y V 0\nV g V 0\nF\n|r", "V y V 0\nF\n|r", true},
      {"V y V 0\nF\n|r", "V y V 0\nF\n|s", true},
      {"F\n|r\n#ORDER#\ny", "F\n|r\n#ORDER#\nz", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a ? c.a : "<null>") + " | " + (c.b ? c.b : "<null>"));
    EXPECT_EQ(W38_FunctionTextDiffers(c.a, c.b), c.differs);
  }

  W38_StringArray one, two;
  one.EnsureIndex(0);
  one.items[0]->Assign("F\n|r");
  two.EnsureIndex(1);
  two.items[0]->Assign("F\n|r");
  // two has a second item that one lacks, so two is not covered by one while one is covered by
  // two.
  EXPECT_FALSE(W38_FunctionTextsNotCovered(&one, &two));
  EXPECT_TRUE(W38_FunctionTextsNotCovered(&two, &one));
  const char* texts[] = {"F\n|s"};
  EXPECT_TRUE(W38_FunctionTextsNotCoveredBy(&one, texts, 1));
  // With a count of 0 no text is given, so one's text is not covered either.
  EXPECT_TRUE(W38_FunctionTextsNotCoveredBy(&one, texts, 0));
}

class AcceptFunctionTextTest : public FunctionTransferTest {
 protected:
  void SetUp() override {
    FunctionTransferTest::SetUp();
    block = AddNode();
    std::string full;
    ASSERT_TRUE(testhost::resolveFullPath(kTemplatePath, nullptr, &full));
    ASSERT_TRUE(testhost::writeFile(full, testhost::toolTemplateText("ArgMax", "body\n")));
    testhost::setModelModule(1, "module first", "module second");
    modelPath = testhost::writeBlockModel(
        block->block, kModelFile,
        testhost::toolModelText("ArgMax", "OkvW38Mk2ArgMax4.mdl", "y", 0, "F\n|old", "b\n"));
    testhost::standInTool().install();
  }
  int Accept(const W38_FuncTransferData* rec, const char* current, W38_String* out) {
    return W38_AcceptFunctionText(block->handle, kTemplatePath, rec, current, out);
  }
  // A minimal record with size set to the full structure; callers shrink or null fields to make it
  // malformed.
  W38_FuncTransferData Record(const char* const* texts, int32_t count, int32_t dst) {
    W38_FuncTransferData rec = {};
    rec.size = sizeof rec;
    rec.texts = texts;
    rec.textCount = count;
    rec.dstIndex = dst;
    return rec;
  }

  Node* block = nullptr;
  std::string modelPath;
};

// Refusal returns 0 with no tool call, no message box and no text in out; only dstIndex 0 and -1
// pass the index check.
TEST_F(AcceptFunctionTextTest, MalformedRecordsAreRefusedSilently) {
  h.recordEvents();
  const char* texts[] = {"F\n|new"};
  const char* none[] = {nullptr};
  struct Case {
    const char* what;
    W38_FuncTransferData rec;
  };
  W38_FuncTransferData shortRec = Record(texts, 1, 0);
  shortRec.size = 20;  // ends before dstIndex
  const Case cases[] = {
      {"short", shortRec},
      {"no texts", Record(nullptr, 1, 0)},
      {"no count", Record(texts, 0, 0)},
      {"null first text", Record(none, 1, 0)},
      {"element 3", Record(texts, 1, 3)},
      {"element -2", Record(texts, 1, -2)},
  };
  W38_String out;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Accept(&c.rec, "F\n|old", &out), 0);
  }
  EXPECT_EQ(Accept(nullptr, "F\n|old", &out), 0);
  EXPECT_EQ(testhost::standInTool().callCount(3), 0u);
  EXPECT_EQ(h.eventCount("zelBlockMessageBox"), 0u);
  EXPECT_EQ(out.text, nullptr);
}

// A text that differs only in its order section is taken (1) without the tool and without marking
// the system modified; out stays null, since there is no new text.
TEST_F(AcceptFunctionTextTest, AnEqualTextIsTakenWithoutTheTool) {
  const char* texts[] = {"F\n|old\n#ORDER#\nz"};
  for (int32_t dst : {0, -1}) {
    W38_FuncTransferData rec = Record(texts, 1, dst);
    W38_String out;
    EXPECT_EQ(Accept(&rec, "F\n|old\n#ORDER#\ny", &out), 1);
    EXPECT_EQ(out.text, nullptr);
  }
  EXPECT_EQ(testhost::standInTool().callCount(3), 0u);
  EXPECT_EQ(scheme.modifiedCalls(scheme.root()), 0);
}

TEST_F(AcceptFunctionTextTest, ADifferentTextGoesIntoTheModelAndMarksTheSystem) {
  h.recordEvents();
  const char* texts[] = {"F\n|new"};
  W38_FuncTransferData rec = Record(texts, 1, 0);
  W38_String out;
  // System int 2 starts at 0; accepting writes it twice and leaves it at 1.
  h.setSystemInt(2, 0);
  // Accepting returns 1, puts the new text in out and makes exactly one tool call of kind 3.
  EXPECT_EQ(Accept(&rec, "F\n|old", &out), 1);
  EXPECT_STREQ(out.Text(), "F\n|new");
  ASSERT_EQ(testhost::standInTool().callCount(3), 1u);
  std::string model;
  ASSERT_TRUE(testhost::readFile(modelPath, &model));
  EXPECT_EQ(testhost::parseToolModel(model).functions,
            (std::vector<std::string>{"F\n|new"}));
  EXPECT_EQ(h.eventCount("zelExecuteCommand"), 1u);
  // Once by the model rewrite, once by the acceptance.
  EXPECT_EQ(scheme.modifiedCalls(scheme.root()), 2);
  EXPECT_EQ(scheme.modifiedFlag(scheme.root()), 1);
  EXPECT_EQ(h.eventCount("zelSetSystemInt"), 2u);
  EXPECT_EQ(h.systemInt(2), 1);
}

// A refusal by the tool returns 0, leaves out as "kept", shows one message box and does not mark
// the system modified.
TEST_F(AcceptFunctionTextTest, ARefusedTextIsReportedAndKeepsTheOldOne) {
  h.recordEvents();
  testhost::standInTool().refuse(3);
  const char* texts[] = {"F\n|new"};
  W38_FuncTransferData rec = Record(texts, 1, -1);
  W38_String out;
  out.Assign("kept");
  EXPECT_EQ(Accept(&rec, "F\n|old", &out), 0);
  EXPECT_STREQ(out.Text(), "kept");
  const std::vector<testhost::Event> boxes = h.events("zelBlockMessageBox");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Ошибка приема функции в блок");
  EXPECT_FALSE(boxes[0].hasText2);
  EXPECT_EQ(boxes[0].n1, 16);
  EXPECT_EQ(scheme.modifiedCalls(scheme.root()), 0);
}

// The refresh lets the origin name the source of its own parameter
// (direct 1); the probes of the second phase then bring the upstream block
// whose fed parameter reaches the origin (direct 0).
TEST_F(FunctionTransferTest, TheParameterCheckIsBroadcastInTwoPhases) {
  h.recordEvents();
  Node* origin = AddNode();
  Node* source = AddNode();
  Node* upstream = AddNode();
  origin->Add("y", ParamKind::Input, X);
  origin->Add("w", ParamKind::Input, Y);
  upstream->Add("w", ParamKind::Input, X);
  scheme.connect(source->block, "x", origin->block, "x");
  scheme.connect(upstream->block, "FuncOut", origin->block, "FuncIn");
  Feed(upstream, "x");
  reports.clear();
  // Reports arrive in phase order: the direct one from the refresh first, then the upstream one
  // from the probes.
  W38_BroadcastCheckParamTransfer(origin->handle, nullptr, Reported);
  const std::vector<testhost::Event> casts = h.events("zelBroadcastFunctionCallsEx");
  // One broadcast for each phase.
  ASSERT_EQ(casts.size(), 2u);
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].direct, 1);
  EXPECT_EQ(reports[0].block, source->handle);
  EXPECT_EQ(reports[1].direct, 0);
  EXPECT_EQ(reports[1].block, upstream->handle);
}

}  // namespace
}  // namespace semiauto_test
