// The framework's members on their own, in the test executable with its own
// service table bound to the stand-in host: service binding, the signature
// layout, accessors, the static guard, the setup-string holder and the
// function providers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "framework/accessors.h"
#include "framework/binding.h"
#include "framework/functions.h"
#include "framework/holders.h"
#include "framework/services.h"
#include "framework/signature.h"
#include "framework/variables.h"
#include "testhost/gtest/host_test.h"
#include "testhost/testhost.h"

namespace {

// ---- signature layout (compile time) -----------------------------------------

constexpr char kArgMax4Sig[] = "{SSHHSSMLSIILLLLSSDCCSDDDDDDDMDMDMDDMDDMDDMDD}";
constexpr char kArgMax5Sig[] = "{SSHHSSMLSIILLLLSSDCCSSDDDDMDMDMDDMDDMDD}";
constexpr char kArgMax2Sig[] = "{SSHHSSMLSIILLLLSSDCCSDDDDDMDLMDDMDDMDD}";
constexpr char kSimpleCalcSig[] = "{SSHHCCDSDDD}";

using ArgMax4Layout = zelbmodSignatureLayout<kArgMax4Sig>;
using SimpleCalcLayout = zelbmodSignatureLayout<kSimpleCalcSig>;
// Widths follow from the offsets: S, C and L take 1 byte, H 2, I 4, and D 8. ML and MD each count
// as one 8-byte cell, so 44 letters make 37 cells, and the last D at 170 ends the area at 178.
static_assert(ArgMax4Layout::count == 37 && ArgMax4Layout::value.areaSize == 178, "");
// Cell 6 is the ML after S,S,H,H,S,S, which take 1+1+2+2+1+1 = 8 bytes.
static_assert(ArgMax4Layout::value.offset[6] == 8 &&
                  ArgMax4Layout::value.cell[6] == zelbmodCell::ML, "");
static_assert(ArgMax4Layout::value.offset[8] == 17, "");
static_assert(ArgMax4Layout::value.offset[36] == 170, "");
// SimpleCalc: S,S,H,H,C,C fill 0..7, then D at 8, S at 16, D at 17 and 25, so the last D at 33
// ends the area at 41.
static_assert(SimpleCalcLayout::count == 11 && SimpleCalcLayout::value.areaSize == 41, "");
static_assert(SimpleCalcLayout::value.offset[10] == 33, "");
// ArgMax5 and ArgMax2 order their letters differently, yet both come to 33 cells and 139 bytes.
static_assert(zelbmodSignatureLayout<kArgMax5Sig>::count == 33 &&
                  zelbmodSignatureLayout<kArgMax5Sig>::value.areaSize == 139, "");
static_assert(zelbmodSignatureLayout<kArgMax2Sig>::count == 33 &&
                  zelbmodSignatureLayout<kArgMax2Sig>::value.areaSize == 139, "");

// Compares a compile-time layout with the host's own parse of the same text, cell by cell. The
// host reports a width per variable, while the framework derives each width from the cell class.
template <int N>
void ExpectSameLayout(const zelbmodLayout<N>& ours, const std::string& signature) {
  std::vector<testhost::VarLayout> vars;
  size_t size = 0;
  // A failed parse or a count mismatch stops only this helper, because ASSERT returns from the
  // void function.
  ASSERT_TRUE(testhost::parseSignature(signature, &vars, &size));
  ASSERT_EQ(vars.size(), static_cast<size_t>(N));
  EXPECT_EQ(ours.areaSize, size);
  for (int k = 0; k < N; ++k) {
    EXPECT_EQ(ours.offset[k], vars[k].offset) << k;
    EXPECT_EQ(static_cast<size_t>(zelbmodCellWidth(ours.cell[k])), vars[k].width) << k;
  }
}

// The compile-time layouts agree with the host's reading of every
// deliverable's signature.
TEST(SignatureLayout, MatchesTheHostsAreasOfAllDeliverables) {
  ExpectSameLayout(ArgMax4Layout::value, kArgMax4Sig);
  ExpectSameLayout(zelbmodSignatureLayout<kArgMax5Sig>::value, kArgMax5Sig);
  ExpectSameLayout(zelbmodSignatureLayout<kArgMax2Sig>::value, kArgMax2Sig);
  ExpectSameLayout(SimpleCalcLayout::value, kSimpleCalcSig);
}

TEST(SignatureLayout, RejectsTextsThatAreNoSignature) {
  // Each text fails for its own reason: no braces, an unknown letter, an M without L or D after
  // it, a missing or stray brace. -1 marks rejection, distinct from the empty list's 0.
  const char* texts[] = {"", "SSHH", "{SSX}", "{M}", "{MS}", "{SS", "{SS}x", "}"};
  for (const char* text : texts) EXPECT_EQ(zelbmodSignatureCount(text), -1) << text;
  EXPECT_EQ(zelbmodSignatureCount("{}"), 0);
  // ML and MD count one cell each, so four letters give 2.
  EXPECT_EQ(zelbmodSignatureCount("{MLMD}"), 2);
}

// ---- variable lists against their signatures (compile time) -----------------

constexpr char kSD[] = "{SD}";
// The third argument is the cell offset in the area, not the variable number; LIST_SD_AT_2 puts
// the D at byte 2, although the S ends at byte 1.
#define LIST_SD(X) X(zelbmodVarS, a, 0) X(zelbmodVarD, b, 1)
#define LIST_S(X) X(zelbmodVarS, a, 0)
#define LIST_SI(X) X(zelbmodVarS, a, 0) X(zelbmodVarI, b, 1)
#define LIST_SD_AT_2(X) X(zelbmodVarS, a, 0) X(zelbmodVarD, b, 2)
#define LIST_SDD(X) X(zelbmodVarS, a, 0) X(zelbmodVarD, b, 1) X(zelbmodVarD, c, 9)
// All five blocks claim the same signature {SD}, so each list departs from it in one way only,
// checked below.
struct ListSD {
  static constexpr const char* kSignature = kSD;
  ZELBMOD_VARIABLES(ListSD, LIST_SD);
};
struct ListS {
  static constexpr const char* kSignature = kSD;
  ZELBMOD_VARIABLES(ListS, LIST_S);
};
struct ListSI {
  static constexpr const char* kSignature = kSD;
  ZELBMOD_VARIABLES(ListSI, LIST_SI);
};
struct ListSDAt2 {
  static constexpr const char* kSignature = kSD;
  ZELBMOD_VARIABLES(ListSDAt2, LIST_SD_AT_2);
};
struct ListSDD {
  static constexpr const char* kSignature = kSD;
  ZELBMOD_VARIABLES(ListSDD, LIST_SDD);
};

template <class Block>
constexpr bool ListMatches() {
  using L = zelbmodVariableList<Block>;
  // A list matches only if the count, the cell classes and the offsets all agree.
  return L::CountMatches() && L::CellsMatch() && L::OffsetsMatch();
}
static_assert(ListMatches<ListSD>(), "");
static_assert(!zelbmodVariableList<ListS>::CountMatches(), "a variable short");
static_assert(!zelbmodVariableList<ListSDD>::CountMatches(), "a variable more");
static_assert(zelbmodVariableList<ListSI>::OffsetsMatch() &&
                  !zelbmodVariableList<ListSI>::CellsMatch(), "the class of another letter");
static_assert(zelbmodVariableList<ListSDAt2>::CellsMatch() &&
                  !zelbmodVariableList<ListSDAt2>::OffsetsMatch(), "a cell off its offset");

// A member pointer finds its variable's number and name; a null one none.
static_assert(zelbmodVarIndex<ListSD>(&ListSD::a) == 0 &&
                  zelbmodVarIndex<ListSD>(&ListSD::b) == 1, "");
// A null member pointer of the right class yields -1 rather than a match.
static_assert(zelbmodVarIndex<ListSD>(static_cast<zelbmodVarD ListSD::*>(nullptr)) == -1, "");
static_assert(zelbmodVarName<ListSDD>(&ListSDD::c)[0] == 'c', "");
static_assert(zelbmodVarName<ListSD>(static_cast<zelbmodVarS ListSD::*>(nullptr)) == nullptr, "");

// ---- tests with the executable's own service table -----------------------------

class BoundTest : public testhost::HostTest {
 protected:
  // Each test starts with the table bound; a failed bind stops the test before its body runs.
  void SetUp() override {
    HostTest::SetUp();
    ASSERT_TRUE(BindHostServices());
  }
};

class HiddenServiceTest : public BoundTest,
                          public ::testing::WithParamInterface<int> {};

// Every name is looked up, also behind a missing one.
TEST_P(HiddenServiceTest, OnlyTheMissingEntryStaysNull) {
  const int missing = GetParam();
  // Hiding one name makes the bind report failure. The loop shows every other entry still filled,
  // so binding does not stop at the first miss.
  h.hideService(kServiceNames[missing]);
  EXPECT_FALSE(BindHostServices());
  // The table is read as a flat array of kZelServiceCount pointers in kServiceNames order.
  const void* const* entries = reinterpret_cast<const void* const*>(&Services);
  for (int k = 0; k < kZelServiceCount; ++k) {
    if (k == missing) {
      EXPECT_EQ(entries[k], nullptr) << kServiceNames[k];
    } else {
      EXPECT_NE(entries[k], nullptr) << kServiceNames[k];
    }
  }
  // Showing all names again and rebinding restores the full table for the tests that follow.
  h.showAllServices();
  EXPECT_TRUE(BindHostServices());
}

// The first, a middle and the last position cover both ends of the lookup loop.
INSTANTIATE_TEST_SUITE_P(FirstMiddleLast, HiddenServiceTest,
                         ::testing::Values(0, 115, kZelServiceCount - 1));

TEST(ServiceTable, NamesFollowTheList) {
  EXPECT_STREQ(kServiceNames[0], "zelServiceVersion");
  EXPECT_STREQ(kServiceNames[246], "zelGetHugeDouble");
  EXPECT_STREQ(kServiceNames[531], "zelIncompatibleDll");
  EXPECT_STREQ(kServiceNames[kZelServiceCount - 1], "zelNetGetServerStationConnIndex");
}

// ---- accessors -------------------------------------------------------------------

TEST(Accessors, NewMatrixAccessorsReadAsMatricesWithoutData) {
  zelbmodMatrixD d1, d2;
  zelbmodMatrixL l1;
  // A fresh matrix accessor is unbound: index -1 and bound 0.
  EXPECT_EQ(d1.index, -1);
  EXPECT_EQ(d1.bound, 0);
  EXPECT_EQ(d1.GetDataPtr(), d2.GetDataPtr());  // one cell per class
  EXPECT_NE(d1.GetDataPtr(), l1.GetDataPtr());
  // The shared cell holds eight zero bytes, and ArrayBlock finds no matrix behind it.
  const unsigned char* cell = static_cast<unsigned char*>(d1.GetDataPtr());
  for (int k = 0; k < 8; ++k) EXPECT_EQ(cell[k], 0) << k;
  EXPECT_EQ(d1.ArrayBlock(), nullptr);
  EXPECT_EQ(l1.ArrayBlock(), nullptr);
}

// Scalar accessors refuse array access. The result is 0 and out keeps its sentinels 7, 8, 9, 10
// and the self pointer, so a refusal writes nothing; Bind still makes GetDataPtr return the given
// cell.
template <class A>
void ExpectNoArrayAccess() {
  A accessor;
  unsigned char cell[8] = {};
  accessor.Bind(3, cell);
  VarArrayAccessData out{7, 8, 9, 10, &out};
  EXPECT_EQ(accessor.GetArrayAccess(&out), 0);
  EXPECT_EQ(out.valid, 7);
  EXPECT_EQ(out.rows, 8);
  EXPECT_EQ(out.cols, 9);
  EXPECT_EQ(out.elemSize, 10);
  EXPECT_EQ(out.data, &out);
  EXPECT_EQ(accessor.GetDataPtr(), cell);
}

TEST(Accessors, ScalarsHaveNoArrayAccess) {
  ExpectNoArrayAccess<zelbmodVarS>();
  ExpectNoArrayAccess<zelbmodVarC>();
  ExpectNoArrayAccess<zelbmodVarL>();
  ExpectNoArrayAccess<zelbmodVarH>();
  ExpectNoArrayAccess<zelbmodVarI>();
  ExpectNoArrayAccess<zelbmodVarD>();
}

// Cells at odd offsets are read and written without alignment (the
// sanitizers would report a misaligned access).
TEST(Accessors, ScalarCellsAtOddOffsets) {
  alignas(8) unsigned char area[32] = {};
  zelbmodVarI i;
  zelbmodVarD d;
  zelbmodVarH s;
  i.Bind(0, area + 1);
  d.Bind(1, area + 5);
  s.Bind(2, area + 13);
  i.Set(-123456789);
  d.Set(0.1);
  s.Set(-2);
  EXPECT_EQ(i.Get(), -123456789);
  EXPECT_EQ(d.Get(), 0.1);
  EXPECT_EQ(s.Get(), -2);
  double raw;
  // The raw bytes at offset 5 hold the native double, so Set stores the plain value.
  std::memcpy(&raw, area + 5, sizeof raw);
  EXPECT_EQ(raw, 0.1);
}

// Answers 0 to every call; only the block's host-side matrix is used here.
int32_t ZELEXPORTCALL QuietEntry(int32_t, BlockData*, void*) { return 0; }

using MatrixAccessTest = BoundTest;

// A bound matrix accessor passes the host's access data and result through.
TEST_F(MatrixAccessTest, PassesTheHostsAnswerThrough) {
  testhost::Block* b =
      h.createBlock(&QuietEntry, *testhost::builtinBlockType("argmax4-model"));
  zelbmodMatrixD matrix;
  // Index 29 is an MD cell at offset 114 in this layout. The accessor reads whatever block the
  // host later stores in that cell, which is why ArrayBlock sees the matrix set after Bind.
  matrix.Bind(29, static_cast<unsigned char*>(h.varCell(b, "MaximaMatrix")));
  h.setMatrix(b, "MaximaMatrix", 2, 3, {1, 2, 3, 4, 5, 6});
  EXPECT_EQ(matrix.ArrayBlock(), h.matrixBlock(b, "MaximaMatrix"));
  VarArrayAccessData access{};
  // A nonzero result means the host filled access: 2 rows, 3 columns, 8-byte doubles, and element
  // 5 is the last of the six values.
  EXPECT_NE(matrix.GetArrayAccess(&access), 0);
  EXPECT_EQ(access.rows, 2);
  EXPECT_EQ(access.cols, 3);
  EXPECT_EQ(access.elemSize, 8);
  ASSERT_NE(access.data, nullptr);
  EXPECT_EQ(static_cast<const double*>(access.data)[5], 6.0);

  // Once the host is made to fail, the accessor passes the host's 0 through unchanged.
  h.failArrayAccess(b, "MaximaMatrix");
  EXPECT_EQ(matrix.GetArrayAccess(&access), 0);
}

// ---- static guard and setup-string holder ------------------------------------------

using StaticGuardTest = BoundTest;

TEST_F(StaticGuardTest, ShowsItsMessageOnceThroughEitherSlot) {
  h.recordEvents();
  // Both orders run, because the message must come from whichever slot is touched first.
  for (bool dataFirst : {true, false}) {
    SCOPED_TRACE(dataFirst);
    h.clearEvents();
    zelbmodStaticGuard guard("OkvW38Mk2SimpleCalc4.mdl");
    // valid starts at 5 so that a refused access can be seen to leave out alone.
    VarArrayAccessData out{5, 0, 0, 0, nullptr};
    const unsigned char* scratch = nullptr;
    if (dataFirst) {
      scratch = static_cast<unsigned char*>(guard.GetDataPtr());
    } else {
      EXPECT_EQ(guard.GetArrayAccess(&out), 0);
    }
    ASSERT_EQ(h.eventCount("zelMessageBox"), 1u);
    const testhost::Event box = h.events("zelMessageBox")[0];
    // The guard passes its fixed text and the name it was built with as the box's two texts.
    EXPECT_EQ(box.text,
              "При инициализации и очистке блока нельзя обращаться к "
              "статическим переменным");
    EXPECT_EQ(box.text2, "OkvW38Mk2SimpleCalc4.mdl");
    EXPECT_EQ(box.n1, 16);
    // Later accesses: the same answers, no message.
    EXPECT_EQ(guard.GetArrayAccess(&out), 0);
    EXPECT_EQ(out.valid, 5);
    const unsigned char* again = static_cast<unsigned char*>(guard.GetDataPtr());
    if (scratch != nullptr) {
      EXPECT_EQ(again, scratch);
    }
    // After the message both slots keep their answers: the data slot is the guard's own 8-byte
    // zero scratch, and report reads 0.
    EXPECT_EQ(again, guard.scratch);
    for (int k = 0; k < 8; ++k) EXPECT_EQ(again[k], 0) << k;
    EXPECT_EQ(h.eventCount("zelMessageBox"), 1u);
    EXPECT_EQ(guard.report, 0);
  }
}

using SetupStringTest = BoundTest;

TEST_F(SetupStringTest, SlotIsStableAndTextsAreOwnedCopies) {
  zelbmodSetupString holder;
  void* slot = holder.GetDataPtr();
  EXPECT_EQ(slot, &holder.text);
  // The slot may hold null before any Assign; the check accepts either null or an empty text.
  EXPECT_STREQ(*static_cast<char**>(slot) ? *static_cast<char**>(slot) : "", "");
  EXPECT_STREQ(holder.Get(), "");

  // Even an empty value is stored as a host-allocated block.
  holder.Assign("");
  EXPECT_STREQ(holder.Get(), "");
  EXPECT_TRUE(h.isLiveBlock(holder.text));  // an allocated empty text
  char value[] = "first";
  holder.Assign(value);
  // Changing the source after Assign leaves the holder's text unchanged, so Assign keeps its own
  // copy.
  value[0] = 'X';
  EXPECT_STREQ(holder.Get(), "first");
  // Assigning the holder's own text must copy it before the old one is freed; the result still
  // reads first.
  holder.Assign(holder.Get());  // its own text as the new value
  EXPECT_STREQ(holder.Get(), "first");
  // The slot address stays the same across replacements, so a pointer taken once remains usable.
  EXPECT_EQ(holder.GetDataPtr(), slot);
  // For this holder a null out pointer is accepted and yields 0.
  EXPECT_EQ(holder.GetArrayAccess(nullptr), 0);
  // Every replaced text was freed; the last one goes with the holder (the
  // fixture reports anything left).
}

// ---- function providers ------------------------------------------------------------

using ProviderTest = BoundTest;

// Each case sets state and subscribed directly, then releases by Release() or by deleting through
// the base pointer. Only state 2 leads to one unregister call, and only subscribed 1 leads to one
// unsubscribe call.
TEST_F(ProviderTest, ReleaseUndoesOnlyWhatIsHeld) {
  struct Case {
    int state;
    int subscribed;
    bool destroy;  // release by destruction instead of Release()
    uint64_t unregisters;
    uint64_t unsubscribes;
  } cases[] = {
      {0, 0, true, 0, 0},  {1, 0, true, 0, 0},  {1, 0, false, 0, 0},
      {2, 0, false, 1, 0}, {2, 0, true, 1, 0},  {1, 1, false, 0, 1},
      {1, 1, true, 0, 1},  {2, 1, false, 1, 1}, {2, 1, true, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "state " << c.state << " subscribed "
                                    << c.subscribed << " destroy " << c.destroy);
    h.reset();
    h.recordEvents();
    auto* provider = new zelbmodFunction2L;
    provider->id = 4711;
    provider->state = c.state;
    provider->subscribed = c.subscribed;
    if (c.destroy) {
      zelbmodFunction* base = provider;
      delete base;
    } else {
      provider->Release();
      // Release drops state 2 to 1, leaves states 0 and 1 as they are, and clears subscribed.
      EXPECT_EQ(provider->state, c.state == 2 ? 1 : c.state);
      EXPECT_EQ(provider->subscribed, 0);
      // A second Release makes no further host calls and keeps the id.
      provider->Release();  // nothing left to undo
      EXPECT_EQ(provider->id, 4711);
      delete provider;
    }
    EXPECT_EQ(h.serviceCalls("zelUnregisterFuncProvider"), c.unregisters);
    EXPECT_EQ(h.serviceCalls("zelUnsubscribeFromFuncProvider"), c.unsubscribes);
    // Every recorded host event carries the provider's id 4711 as its number.
    for (const testhost::Event& e : h.events()) EXPECT_EQ(e.n1, 4711) << e.what;
  }
}

// AssignId sets state 1 by itself, and neither call reaches the host, so no registration or
// subscription takes place.
TEST_F(ProviderTest, AssignIdReplacesTheIdWithoutHostCalls) {
  zelbmodFunction0L provider;
  provider.AssignId(11);
  EXPECT_EQ(provider.id, 11);
  EXPECT_EQ(provider.state, 1);
  provider.AssignId(12);
  EXPECT_EQ(provider.id, 12);
  EXPECT_EQ(provider.state, 1);
  EXPECT_EQ(provider.subscribed, 0);
  EXPECT_EQ(h.totalServiceCalls(), 0u);
}

}  // namespace
