// The entry point as the host calls it: dispatch by call mode and by
// function id, the signature check, the binding of the accessors, the
// saved-text order, a failed creation and the floating-point guard.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/framework/probe_test.h"

namespace {

// Block type used for every block NewBlock makes and for the built-in signature the checks start
// from.
const char kArgMax4[] = "argmax4-model";

// Fixture over the probe build of the ArgMax4 library, loaded in every SetUp. Each block's object
// is read back as a Probe4 that records every operation the entry point reaches, with the cell and
// ext it saw.
class EntryTest : public ProbeTest {
 protected:
  void SetUp() override {
    ProbeTest::SetUp();
    lib = Load(PROBE_ARGMAX4_PATH);
    ASSERT_NE(lib, nullptr);
  }
  testhost::Block* NewBlock() { return Created(lib, kArgMax4); }
  Probe4* P(testhost::Block* b) { return Object<Probe4>(b); }
  // Maps an index into the table to the host id registered under that name: 0 is IsFuncSource and
  // 4 is CheckParamTransfer.
  int32_t Id(int k) {
    static const char* const names[5] = {
        "OKV.W38.UserFuncTransfer.IsFuncSource",
        "OKV.W38.UserFuncTransfer.AcceptFunction",
        "OKV.W38.UserFuncTransfer.AcceptParameter",
        "OKV.W38.UserFuncTransfer.IsParameterTransferredWithFunc",
        "OKV.W38.UserFuncTransfer.CheckParamTransfer"};
    return h.functionId(names[k]);
  }
  // Sends settings through the probe's own mode. The last field is the value that operations with
  // a result pointer store, so 5 here becomes the entry point's answer for such modes.
  void SetAnswer(testhost::Block* b, int32_t answer) {
    ProbeSettings s{0, 7, 0.5, "", answer};
    h.call(b, kProbeSetSettings, &s);
  }
  testhost::Library* lib = nullptr;
};

TEST_F(EntryTest, InitCreatesTheObjectWithoutBinding) {
  testhost::Block* b = NewBlock();
  Probe4* p = P(b);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->block, h.blockData(b));
  ASSERT_EQ(p->recordCount, 1);
  EXPECT_EQ(p->records[0].op, ProbeOp::AfterCreate);
  EXPECT_TRUE(Unbound(Views(p)));
  // Matrix accessors stand on their class's zero cell until bound.
  const unsigned char* cell = p->v27.data;
  EXPECT_EQ(p->v28.data, cell);
  EXPECT_NE(static_cast<const void*>(p->v6.data), static_cast<const void*>(cell));
  for (int k = 0; k < 8; ++k) EXPECT_EQ(cell[k], 0) << k;
  EXPECT_EQ(p->v8.data, nullptr);
}

TEST_F(EntryTest, CleanupDestroysTheObjectAndLeavesModelObject) {
  testhost::Block* keep = NewBlock();
  testhost::Block* b = NewBlock();
  // Cleanup must leave ModelObject as it was. The destroyed counter is shared between probe
  // objects, so the surviving block sees it rise by one.
  void* object = h.blockData(b)->ModelObject;
  const int destroyed = P(keep)->counters->destroyed;
  EXPECT_EQ(h.call(b, 1), 0);
  EXPECT_EQ(h.blockData(b)->ModelObject, object);
  EXPECT_EQ(P(keep)->counters->destroyed, destroyed + 1);
}

// Each mode reaches its operation, after a binding, with ext as the host
// passed it; the result is what the operation stored, where it has a
// result pointer.
TEST_F(EntryTest, ModesReachTheirOperationsAfterBinding) {
  // token and draw serve only as distinct ext pointers; mode 151 gets a DrawOverlayData.
  int token = 0;
  DrawOverlayData draw{};
  struct Case {
    int32_t mode;
    ProbeOp op;
    bool passesExt;
    bool hasResult;
  } cases[] = {
      {2, ProbeOp::CalcStep, true, false},     {5, ProbeOp::Setup, false, true},
      {10, ProbeOp::RequestRun, true, false},  {12, ProbeOp::CalcReset, false, false},
      {17, ProbeOp::RefreshLinks, false, false}, {18, ProbeOp::PopupHint, true, true},
      {25, ProbeOp::UpdateFlags, true, false}, {151, ProbeOp::DrawOverlay, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    testhost::Block* b = NewBlock();
    SetAnswer(b, 5);
    h.setMoveAreaBetweenCalls(b, true);  // a binding must find the new area
    void* ext = c.mode == 151 ? static_cast<void*>(&draw) : &token;
    // With answer 5 set, modes with a result pointer return 5 and the rest return 0.
    EXPECT_EQ(h.call(b, c.mode, ext), c.hasResult ? 5 : 0);
    const ProbeRecord* r = P(b)->Last(c.op);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(P(b)->Count(c.op), 1);
    // firstCell equal to the current area shows the binding ran after the move and before the
    // operation.
    EXPECT_EQ(r->firstCell, h.area(b));
    if (c.passesExt) {
      EXPECT_EQ(r->ext, ext);
    }
    EXPECT_EQ(r->hasResult, c.hasResult);
  }
}

// Every code without an operation of its own, negative ones included
// (codes compare unsigned), goes to OtherEvent with its number.
TEST_F(EntryTest, OtherCodesGoToOtherEvent) {
  testhost::Block* b = NewBlock();
  SetAnswer(b, 1);
  h.setMoveAreaBetweenCalls(b, true);
  int token = 0;
  // The list leaves out the modes used elsewhere in this file (0, 1, 2, 4, 5, 10, 12, 15, 17, 18,
  // 25, 51, 53, 151). -1, -53 and INT32_MIN become huge values when compared unsigned.
  const int32_t codes[] = {3, 6, 9, 11, 13, 14, 16, 19, 20, 23, 24, 26, 30, 32,
                           33, 37, 38, 50, 52, 54, 150, 152, 100000, -1, -53,
                           INT32_MIN};
  for (int32_t code : codes) {
    SCOPED_TRACE(code);
    const int before = P(b)->Count(ProbeOp::OtherEvent);
    EXPECT_EQ(h.call(b, code, &token), 1);
    ASSERT_EQ(P(b)->Count(ProbeOp::OtherEvent), before + 1);
    const ProbeRecord* r = P(b)->Last(ProbeOp::OtherEvent);
    EXPECT_EQ(r->mode, code);
    EXPECT_EQ(r->ext, &token);
    EXPECT_TRUE(r->hasResult);
    EXPECT_EQ(r->firstCell, h.area(b));
  }
}

TEST_F(EntryTest, VarCheckComparesTheWholeSignature) {
  // Four near misses of the built-in signature: one letter changed at index 8, a D added before
  // the closing brace, the character before the brace removed, and the text without its closing
  // brace. Each must return 2.
  const std::string builtIn = testhost::builtinBlockType(kArgMax4)->signature;
  std::string changed = builtIn;
  changed[8] = 'D';  // one letter
  std::string longer = builtIn;
  longer.insert(longer.size() - 1, "D");
  std::string shorter = builtIn;
  shorter.erase(shorter.size() - 2, 1);
  const std::string prefix = builtIn.substr(0, builtIn.size() - 1);  // no "}"
  struct Case {
    std::string signature;
    int32_t result;
  } cases[] = {{builtIn, 0}, {changed, 2}, {longer, 2}, {shorter, 2}, {prefix, 2}};
  for (Case& c : cases) {
    SCOPED_TRACE(c.signature);
    testhost::Block* b = NewBlock();
    EXPECT_EQ(h.call(b, 4, &c.signature[0]), c.result);
    const bool match = c.result == 0;
    // Only an exact match registers parameters, from index 0, and binds every accessor to the
    // ArgMax4 offsets; a mismatch leaves them all unbound.
    EXPECT_EQ(P(b)->Count(ProbeOp::RegisterParams), match ? 1 : 0);
    if (match) {
      EXPECT_EQ(P(b)->Last(ProbeOp::RegisterParams)->firstIndex, 0);
      ExpectBoundTo(Views(P(b)), h.area(b), ArgMax4Offsets());
    } else {
      EXPECT_TRUE(Unbound(Views(P(b))));
    }
  }
}

TEST_F(EntryTest, BindsEveryAccessorToItsCellAndRebindsAfterTheAreaMoves) {
  testhost::Block* b = NewBlock();
  h.call(b, 2);
  const unsigned char* area = static_cast<unsigned char*>(h.area(b));
  ExpectBoundTo(Views(P(b)), area, ArgMax4Offsets());
  EXPECT_EQ(P(b)->v8.data, area + 17);   // the first I cell
  EXPECT_EQ(P(b)->v36.data, area + 170); // the last D cell
  EXPECT_EQ(P(b)->v6.data, area + 8);    // the ML cell

  // After the area moves, the next step call must rebind every accessor to the new address.
  h.setMoveAreaBetweenCalls(b, true);
  h.call(b, 2);
  const void* moved = h.area(b);
  ASSERT_NE(moved, static_cast<const void*>(area));
  ExpectBoundTo(Views(P(b)), moved, ArgMax4Offsets());
  // The operation itself saw the new cells: it reads and writes through
  // them.
  P(b)->v36.Set(2.25);
  // The host reads FirstMaxValue from its own area, so seeing 2.25 shows that v36 points into the
  // host's storage.
  EXPECT_EQ(h.getDouble(b, "FirstMaxValue"), 2.25);
}

TEST_F(EntryTest, BindsTheSimpleCalcLayout) {
  testhost::Library* calc = Load(PROBE_SIMPLECALC_PATH);
  ASSERT_NE(calc, nullptr);
  testhost::Block* b = h.createBlock(calc, *testhost::builtinBlockType("simplecalc4-model"));
  ASSERT_EQ(h.initBlock(b), 0);  // modes 0 and 4
  ProbeCalc* p = Object<ProbeCalc>(b);
  ExpectBoundTo(Views(p), h.area(b), SimpleCalcOffsets());
  EXPECT_EQ(p->v10.data, static_cast<unsigned char*>(h.area(b)) + 33);
}

TEST_F(EntryTest, FunctionCallsDispatchByTheRegisteredIds) {
  int record = 0;
  struct Case {
    int k;  // registered function, -1 for an unknown id
    ProbeOp op;
    int32_t result;
  } cases[] = {{0, ProbeOp::IsFuncSource, 1},
               {1, ProbeOp::AcceptFunction, 0},
               {2, ProbeOp::AcceptParameter, 0},
               {3, ProbeOp::IsParameterTransferredWithFunc, 0},
               {4, ProbeOp::CheckParamTransfer, 0},
               {-1, ProbeOp::AfterCreate, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.k);
    testhost::Block* b = NewBlock();
    // An unknown id is taken 1000 past the last registered one.
    const int32_t id = c.k >= 0 ? Id(c.k) : Id(4) + 1000;
    FunctionCallData call{id, &record};
    EXPECT_EQ(h.call(b, 15, &call), c.result);
    Probe4* p = P(b);
    // An unknown id returns 0 without binding or recording anything, so only the creation record
    // remains.
    if (c.k < 0) {
      EXPECT_EQ(p->recordCount, 1);  // AfterCreate only
      EXPECT_TRUE(Unbound(Views(p)));
      continue;
    }
    ASSERT_EQ(p->Count(c.op), 1);
    const ProbeRecord* r = p->Last(c.op);
    EXPECT_EQ(r->firstCell, h.area(b));
    EXPECT_EQ(r->ext, &call);
    // Only the four receiving functions are checked for the call's data pointer.
    if (c.k > 0) {
      EXPECT_EQ(r->data, &record);
    }
  }
}

TEST_F(EntryTest, SaveWritesTheSetupTextBeforeAnyBinding) {
  testhost::Block* b = NewBlock();
  const std::string saved = h.saveText(b);
  Probe4* p = P(b);
  // Saving records three operations: creation, WriteSetup with firstIndex -1 because nothing is
  // bound yet, then AfterSave with the area bound.
  ASSERT_EQ(p->recordCount, 3);
  EXPECT_EQ(p->records[1].op, ProbeOp::WriteSetup);
  EXPECT_EQ(p->records[1].firstIndex, -1);
  EXPECT_EQ(p->records[2].op, ProbeOp::AfterSave);
  EXPECT_EQ(p->records[2].firstCell, h.area(b));
  // rfind at position 0 checks that the saved text begins with the setup keyword followed by the
  // probe's flag and count.
  EXPECT_EQ(saved.rfind("zelbmodsetupparameters begin var flag 0 var count 7", 0), 0u)
      << saved;
}

TEST_F(EntryTest, LoadHandsAfterLoadTheRestBehindTheSetupText) {
  testhost::Block* b = NewBlock();
  // The setup block sets count to 3, and AfterLoad receives the text behind "end", whose first
  // word is w38_model.
  h.loadText(b, "zelbmodsetupparameters begin var count 3 end w38_model x");
  Probe4* p = P(b);
  EXPECT_EQ(p->count, 3);
  EXPECT_STREQ(p->wordAfterSetup, "w38_model");
  EXPECT_EQ(p->Last(ProbeOp::ReadSetup)->firstCell, h.area(b));

  // Without the keyword in front AfterLoad gets the whole text.
  const char* texts[] = {"", "w38_model \"m\"", "begin var count 4 end"};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    h.loadText(b, text);
    const char* given = p->Last(ProbeOp::ReadSetup)->text;
    EXPECT_EQ(p->Last(ProbeOp::AfterLoad)->text, given);
    EXPECT_EQ(p->count, 3);
  }
}

// A block whose object could not be allocated: every later call finds no
// object and must neither bind nor run anything.
TEST_F(EntryTest, FailedCreationLeavesTheBlockInert) {
  testhost::Block* witness = NewBlock();
  // Arming the failure on the witness makes the next creation fail. The shared counters then show
  // whether the inert block ran or destroyed anything.
  h.call(witness, kProbeFailNextCreate);
  testhost::Block* b = NewBlock();
  EXPECT_EQ(h.blockData(b)->ModelObject, nullptr);
  const int operations = P(witness)->counters->operations;
  const int destroyed = P(witness)->counters->destroyed;
  const uint64_t services = h.totalServiceCalls();

  std::string sig = testhost::builtinBlockType(kArgMax4)->signature;
  std::string wrong = "{S}";
  std::string saved = "zelbmodsetupparameters begin var count 3 end";
  FunctionCallData call{Id(0), nullptr};
  struct Case {
    int32_t mode;
    void* ext;
  } cases[] = {{4, &sig[0]}, {4, &wrong[0]}, {2, nullptr}, {5, nullptr},
               {15, &call},  {51, &saved[0]}, {53, nullptr}, {18, nullptr},
               {151, nullptr}, {33, nullptr}, {1, nullptr}};
  for (const Case& c : cases) {
    EXPECT_EQ(h.call(b, c.mode, c.ext), 0) << "mode " << c.mode;
  }
  EXPECT_EQ(P(witness)->counters->operations, operations);
  EXPECT_EQ(h.totalServiceCalls(), services);
  EXPECT_EQ(P(witness)->counters->destroyed, destroyed);
}

// The caller's masks come back, with some exceptions unmasked, and no flag
// is left pending, on every way out of the entry point.
TEST_F(EntryTest, GuardRestoresTheCallersFloatingPointStateOnEveryPath) {
  testhost::Block* b = NewBlock();
  testhost::Block* gone = NewBlock();
  // Arming on b makes the next NewBlock inert; gone exists before that and is destroyed by the
  // cleanup case.
  h.call(b, kProbeFailNextCreate);
  testhost::Block* inert = NewBlock();
  std::string wrong = "{S}";
  FunctionCallData unknown{Id(4) + 1000, nullptr};
  double quotient = 0.0;
  struct Case {
    const char* path;
    testhost::Block* block;
    int32_t mode;
    void* ext;
  } cases[] = {
      {"division by zero", b, kProbeDivide, &quotient},
      {"operation", b, 2, nullptr},
      {"signature mismatch", b, 4, &wrong[0]},
      {"unknown function id", b, 15, &unknown},
      {"creation", nullptr, 0, nullptr},
      {"cleanup", gone, 1, nullptr},
      {"no object", inert, 2, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // The creation case gets a block that is not yet initialised, so mode 0 inside the measured
    // call runs creation itself.
    testhost::Block* target =
        c.block != nullptr ? c.block
                           : h.createBlock(lib, *testhost::builtinBlockType(kArgMax4));
    FpWords caller;
    const FpWords after = FpAfterCall([&] { h.call(target, c.mode, c.ext); }, &caller);
    ExpectCallerFpBack(caller, after);
  }
  EXPECT_TRUE(std::isinf(quotient) && quotient > 0) << quotient;
}

}  // namespace
