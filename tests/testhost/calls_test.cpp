// Calls into blocks through the host's call stack, and the host's own
// registries, values and answers.
#include <chrono>
#include <thread>

#include <climits>

#include "platform/kernel.h"
#include "testhost/exports.h"
#include "testhost/gtest/host_test.h"
#include "tests/testhost/test_block.h"

namespace testhost {
namespace {

using CallsTest = HostTest;

// The log is kept only when a test asks; a check of it without asking must
// not pass on an empty log.
TEST_F(CallsTest, TheEventLogIsKeptOnlyWhenAskedAndReadingItUnaskedFails) {
  zelMessageBox("unlogged", nullptr, 0);
  EXPECT_EQ(h.serviceCalls("zelMessageBox"), 1u);  // counted all the same
  EXPECT_EQ(h.eventCount("zelMessageBox"), 0u);
  EXPECT_TRUE(h.events().empty());
  // Both reads of the log above come while it is off, so two errors are expected, and the first of
  // them names that read.
  const std::vector<std::string> errors = h.takeErrors();
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_NE(errors[0].find("event log read while it is off"), std::string::npos);

  // From here on each service call is logged, with the box's text, caption and flags (64) kept as
  // text, text2 and n1.
  h.recordEvents();
  zelMessageBox("logged", "caption", 64);
  const std::vector<Event> boxes = h.events("zelMessageBox");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "logged");
  EXPECT_EQ(boxes[0].text2, "caption");
  EXPECT_EQ(boxes[0].n1, 64);
  EXPECT_EQ(h.errorCount(), 0u);
}

TEST_F(CallsTest, NestedCallsSeeTheirOwnFrameAndStableRecords) {
  Block* a = nullptr;
  Block* c = nullptr;
  std::vector<std::string> seen;
  // Each call is logged as block letter, mode and depth: "c15@2" means block c in mode 15 at depth
  // 2. Each call also checks that the host's innermost block and mode are the call being run.
  ScopedBehaviour behave([&](int32_t mode, BlockData* data, void*) {
    Block* self = h.blockByHandle(data->Handle);
    seen.push_back((self == a ? "a" : "c") + std::to_string(mode) + "@" +
                   std::to_string(h.callDepth()));
    EXPECT_EQ(h.innermostBlock(), self);
    EXPECT_EQ(h.innermostMode(), mode);
    // The chain runs a in mode 2, then c in mode 15, then a in mode 18, so the stack grows to
    // depth 3 before it unwinds.
    if (self == a && mode == 2) h.call(c, 15);  // c calls back into a
    if (self == c && mode == 15) h.call(a, 18);
    // Only the mode-18 call returns 1. The outer call of a in mode 2 still returns 0, because no
    // level passes an inner result up.
    return mode == 18 ? 1 : 0;
  });
  a = h.createBlock(TestEntry, SmallType());
  c = h.createBlock(TestEntry, SmallType());
  // The record's address is taken before any call, so the test can show that nested calls on a
  // leave its BlockData where it was.
  BlockData* recordOfA = h.blockData(a);
  EXPECT_EQ(h.call(a, 2), 0);
  EXPECT_EQ(seen, (std::vector<std::string>{"a2@1", "c15@2", "a18@3"}));
  // Once the outermost call returns, the stack is empty: depth 0 and no innermost block.
  EXPECT_EQ(h.callDepth(), 0u);
  EXPECT_EQ(h.innermostBlock(), nullptr);
  EXPECT_EQ(h.blockData(a), recordOfA);
}

TEST_F(CallsTest, AreaMovesOnlyBetweenTopLevelCalls) {
  Block* b = nullptr;
  std::vector<void*> areas;
  ScopedBehaviour behave([&](int32_t mode, BlockData* data, void*) {
    areas.push_back(data->VarData);
    // Each top-level call in mode 2 nests one call in mode 15 on the same block. Each top-level
    // call therefore logs two areas: the outer one first, then the nested one.
    if (mode == 2) h.call(b, 15);  // nested: the same area
    return 0;
  });
  b = h.createBlock(TestEntry, SmallType());
  h.setInt(b, "i", 12345);
  h.setMoveAreaBetweenCalls(b, true);
  h.call(b, 2);
  h.call(b, 2);
  // Entries 0 and 1 come from the first top-level call, and 2 and 3 from the second. The area is
  // shared within a call and differs between the two calls.
  ASSERT_EQ(areas.size(), 4u);
  EXPECT_EQ(areas[0], areas[1]);
  EXPECT_EQ(areas[2], areas[3]);
  EXPECT_NE(areas[0], areas[2]);
  EXPECT_EQ(h.getInt(b, "i"), 12345);  // the contents move along
}

TEST_F(CallsTest, DestroyCallsCleanupOnceAfterInit) {
  std::vector<int32_t> modes;
  std::string signatureSeen;
  ScopedBehaviour behave([&](int32_t mode, BlockData*, void* ext) {
    modes.push_back(mode);
    // In mode 4 the third argument is read as a C string, the type's signature.
    if (mode == 4) signatureSeen = static_cast<const char*>(ext);
    return 0;
  });
  Block* b = h.createBlock(TestEntry, SmallType());
  EXPECT_EQ(h.initBlock(b), 0);
  h.destroyBlock(b);
  // initBlock makes the mode-0 call, and destroyBlock makes the mode-4 and mode-1 calls, each
  // once.
  EXPECT_EQ(modes, (std::vector<int32_t>{0, 4, 1}));
  EXPECT_EQ(signatureSeen, "{SHIDMDMLC}");
  EXPECT_TRUE(h.blocks().empty());
  // This block is never initialised, so destroying it makes no call and the log keeps its three
  // entries.
  Block* never = h.createBlock(TestEntry, SmallType());
  h.destroyBlock(never);  // never initialised: no cleanup call
  EXPECT_EQ(modes.size(), 3u);
}

TEST_F(CallsTest, RegistriesGiveStableIds) {
  // Registering the same name again returns the same nonzero id. The host maps both ways between
  // the id and the name.
  int32_t f = zelRegisterFunction("OKV.W38.UserFuncTransfer.AcceptParameter");
  EXPECT_NE(f, 0);
  EXPECT_EQ(zelRegisterFunction("OKV.W38.UserFuncTransfer.AcceptParameter"), f);
  EXPECT_EQ(h.functionId("OKV.W38.UserFuncTransfer.AcceptParameter"), f);
  EXPECT_EQ(h.functionName(f), "OKV.W38.UserFuncTransfer.AcceptParameter");
  EXPECT_NE(zelRegisterFunction("another"), f);
  int32_t set = zelRegisterUserNameSet("OKV.W38.FuncParamNames");
  EXPECT_EQ(zelRegisterUserNameSet("OKV.W38.FuncParamNames"), set);
  int32_t y = zelRegisterUserName(set, "y");
  // User-name ids start at 1000 or above and stay the same within their set when a name is
  // registered again.
  EXPECT_GE(y, 1000);
  EXPECT_EQ(zelRegisterUserName(set, "y"), y);
  EXPECT_NE(zelRegisterUserName(set, "gamma"), y);
  EXPECT_EQ(h.userNameId("OKV.W38.FuncParamNames", "y"), y);
  // Registering a global int again returns the same pointer, and h.globalInt returns it too, so a
  // write through one is seen through the other.
  int32_t* counter = zelRegisterGlobalIntVar("OKV.W38.UserFuncTransfer.ParamTransferId");
  EXPECT_EQ(zelRegisterGlobalIntVar("OKV.W38.UserFuncTransfer.ParamTransferId"), counter);
  EXPECT_EQ(h.globalInt("OKV.W38.UserFuncTransfer.ParamTransferId"), counter);
  *counter = INT_MAX;
  EXPECT_EQ(*h.globalInt("OKV.W38.UserFuncTransfer.ParamTransferId"), INT_MAX);
  *counter = 0;
}

TEST_F(CallsTest, HostValuesAndAnswers) {
  h.recordEvents();
  double d = 0;
  // zelGetHugeDouble writes the host's current value, and setHugeDouble replaces that value for
  // the next read.
  zelGetHugeDouble(&d);
  EXPECT_EQ(d, h.hugeDouble());
  h.setHugeDouble(7.5e299);
  zelGetHugeDouble(&d);
  EXPECT_EQ(d, 7.5e299);
  // Index 2 starts at 0. A write from either side, service or host, is seen by the other.
  EXPECT_EQ(zelGetSystemInt(2), 0);
  zelSetSystemInt(2, 1);
  EXPECT_EQ(h.systemInt(2), 1);
  h.setSystemInt(14, 6);
  EXPECT_EQ(zelGetSystemInt(14), 6);
  // This reads 1 until the host sets it to 0.
  EXPECT_EQ(zelCalcProcessNeverStarted(), 1);
  h.setCalcProcessNeverStarted(0);
  EXPECT_EQ(zelCalcProcessNeverStarted(), 0);
  EXPECT_FALSE(h.stopRequested());
  // zelStopCalc only raises the flag that stopRequested reports.
  zelStopCalc();
  EXPECT_TRUE(h.stopRequested());

  // The next message box returns the queued answer. With nothing queued, the block box falls back
  // to 1.
  h.pushMessageBoxAnswer(7);
  EXPECT_EQ(zelMessageBox("text", nullptr, 64), 7);
  EXPECT_EQ(zelBlockMessageBox(nullptr, "boxed", "caption", 16), 1);  // the default
  std::vector<Event> boxes = h.events("zelMessageBox");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "text");
  EXPECT_FALSE(boxes[0].hasText2);  // a null caption stays null
  EXPECT_EQ(boxes[0].n1, 64);
  boxes = h.events("zelBlockMessageBox");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text2, "caption");
  // zelBlockMessageBox is counted under its own name, so zelMessageBox's count stays at 1.
  EXPECT_EQ(h.serviceCalls("zelMessageBox"), 1u);
}

TEST_F(CallsTest, MessageBoxRecordsTheInnermostBlock) {
  h.recordEvents();
  ScopedBehaviour behave([](int32_t, BlockData*, void*) {
    // The behaviour returns the box's answer, so the call returns the queued 2.
    return zelMessageBox("from a block", "c", 16);
  });
  Block* b = h.createBlock(TestEntry, SmallType());
  h.pushMessageBoxAnswer(2);
  EXPECT_EQ(h.call(b, 5), 2);
  ASSERT_EQ(h.eventCount("zelMessageBox"), 1u);
  // The event's block is the handle of the block running on the stack when the box was shown.
  EXPECT_EQ(h.events("zelMessageBox")[0].block, h.handle(b));
}

TEST_F(CallsTest, UnexpectedServiceFailsTheTest) {
  h.recordEvents();
  // A service the host does not serve is logged as an "unexpected" event named by its text, and it
  // leaves exactly one error.
  zelNetGetServerStationConnIndex();
  ASSERT_EQ(h.eventCount("unexpected"), 1u);
  EXPECT_EQ(h.events("unexpected")[0].text, "zelNetGetServerStationConnIndex");
  std::vector<std::string> errors = h.takeErrors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "unexpected host service zelNetGetServerStationConnIndex");
}

TEST_F(CallsTest, TickClockAndServiceVisibility) {
  h.setClock(0xfffffff0u);
  // Each read adds 0x20 after it is taken: 0xfffffff0 + 0x20 = 0x100000010, which is 0x10 in 32
  // bits.
  h.setClockAutoAdvance(0x20);
  EXPECT_EQ(GetTickCount(), 0xfffffff0u);
  EXPECT_EQ(GetTickCount(), 0x10u);  // wraps like the real counter
  // The extra 5 is added to the next read: 0x10 + 0x20 + 5 = 0x35.
  h.advanceClock(5);
  EXPECT_EQ(GetTickCount(), 0x35u);
  EXPECT_EQ(h.clockReads(), 3u);
  // Reads of the real clock are not counted, so the count stays at the three reads above.
  h.useRealClock();
  GetTickCount();
  EXPECT_EQ(h.clockReads(), 3u);

  // GetModuleHandleA(nullptr) gives the process's own module, and GetProcAddress finds the host's
  // services there. hideService hides one service until showAllServices.
  KHANDLE self = GetModuleHandleA(nullptr);
  EXPECT_NE(GetProcAddress(self, "zelAllocate"), nullptr);
  EXPECT_NE(GetProcAddress(self, "zelNetGetServerStationConnIndex"), nullptr);
  h.hideService("zelAllocate");
  EXPECT_EQ(GetProcAddress(self, "zelAllocate"), nullptr);
  EXPECT_FALSE(h.serviceVisible("zelAllocate"));
  h.showAllServices();
  EXPECT_NE(GetProcAddress(self, "zelAllocate"), nullptr);
}

// steady_clock milliseconds cut to 32 bits, so the value wraps like the tick count, and only
// differences between two values mean anything.
uint32_t MonotonicMilliseconds() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

// The real clock is kept current by the host between reads, and every
// switch of the clock shows at the very next read.
TEST_F(CallsTest, RealClockIsKeptCurrentAndEverySwitchShowsAtOnce) {
  for (int round = 0; round < 3; ++round) {
    h.setClock(7);
    EXPECT_EQ(GetTickCount(), 7u);
    const uint32_t before = MonotonicMilliseconds();
    h.useRealClock();
    const uint32_t ticks = GetTickCount();
    const uint32_t after = MonotonicMilliseconds();
    // Unsigned subtraction measures both from before, so ticks lies between before and after even
    // when the counter wraps between them.
    EXPECT_LE(ticks - before, after - before);  // modular: holds across a wrap
  }
  // Without any switch the value moves on by itself.
  const uint32_t first = GetTickCount();
  const uint32_t deadline = MonotonicMilliseconds() + 5000;
  // The cast of the difference compares against the deadline modularly, so the wait of up to 5 s
  // still ends if the millisecond value wraps.
  while (GetTickCount() == first && int32_t(MonotonicMilliseconds() - deadline) < 0) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  EXPECT_NE(GetTickCount(), first);
  // Only the three reads of the set clock, one per round, are counted. No read of the real clock
  // adds to the count.
  EXPECT_EQ(h.clockReads(), 3u);
}

}  // namespace
}  // namespace testhost
