// The host allocator: accounting, the faults it catches, and failure
// injection, which reaches every service that hands out a new text.
#include <cstdint>
#include <cstring>

#include "testhost/exports.h"
#include "testhost/faults.h"
#include "testhost/gtest/host_test.h"
#include "tests/testhost/test_block.h"

namespace testhost {
namespace {

using AllocatorTest = HostTest;

TEST_F(AllocatorTest, BlocksAreCountedAlignedAndUnique) {
  void* a = zelAllocate(24);
  void* z1 = zelAllocate(0);
  void* z2 = zelAllocate(0);
  ASSERT_TRUE(a && z1 && z2);
  EXPECT_NE(z1, z2);  // every block of zero bytes is a block of its own
  for (void* p : {a, z1, z2}) EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
  EXPECT_EQ(h.liveBlockCount(), 3u);
  EXPECT_EQ(h.liveBytes(), 24u);
  EXPECT_EQ(zelAllocate(-1), nullptr);
  zelFree(a);
  zelFree(z1);
  zelFree(z2);
  zelFree(nullptr);  // accepted
  EXPECT_EQ(h.liveBlockCount(), 0u);
  EXPECT_EQ(h.liveBytes(), 0u);
}

TEST_F(AllocatorTest, DoubleAndForeignFreesAreFaults) {
  void* p = zelAllocate(8);
  zelFree(p);
  zelFree(p);
  char borrowed[8];
  zelFree(borrowed);
  char* text = zelDynStrCopy("abc");
  zelFree(text + 1);  // inside a block is not a block
  std::vector<std::string> errors = h.takeErrors();
  ASSERT_EQ(errors.size(), 3u);
  EXPECT_NE(errors[0].find("double free"), std::string::npos);
  EXPECT_NE(errors[1].find("did not hand out"), std::string::npos);
  EXPECT_NE(errors[2].find("did not hand out"), std::string::npos);
  EXPECT_TRUE(h.isLiveBlock(text));
  zelFree(text);
}

TEST_F(AllocatorTest, LeaksNameTheirOrigin) {
  void* kept = zelAllocate(5);
  char* text = zelItoA(42, 10, 0);
  std::vector<LeakInfo> leaks = h.leaks();
  ASSERT_EQ(leaks.size(), 2u);
  EXPECT_EQ(leaks[0].block, kept);
  EXPECT_EQ(leaks[0].bytes, 5u);
  EXPECT_EQ(leaks[0].origin, "zelAllocate");
  EXPECT_EQ(leaks[1].origin, "zelItoA");
  EXPECT_LT(leaks[0].serial, leaks[1].serial);
  zelFree(kept);
  zelFree(text);
  EXPECT_TRUE(h.leaks().empty());
}

TEST_F(AllocatorTest, EndOfTestReportsWhatWasLeftAndFreesIt) {
  zelAllocate(3);
  zelFree(reinterpret_cast<void*>(0x1234));
  std::vector<std::string> problems = h.endTest();
  ASSERT_EQ(problems.size(), 2u);
  EXPECT_NE(problems[0].find("did not hand out"), std::string::npos);
  EXPECT_NE(problems[1].find("leaked 3 bytes from zelAllocate"), std::string::npos);
  EXPECT_EQ(h.liveBlockCount(), 0u);
  h.beginTest();
}

TEST_F(AllocatorTest, InjectedFailures) {
  struct Case {
    const char* what;
    void (*arm)(Host&);
    std::vector<int32_t> sizes;
    std::vector<bool> granted;
  };
  const Case cases[] = {
      {"third only", [](Host& x) { x.failNthAllocation(3); }, {1, 1, 1, 1}, {true, true, false, true}},
      {"from the second on", [](Host& x) { x.failAllocationsFrom(2); }, {1, 1, 1}, {true, false, false}},
      {"at least 100 bytes", [](Host& x) { x.failAllocationsOfAtLeast(100); },
       {99, 100, 0, 5000}, {true, false, true, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.arm(h);
    uint64_t failedBefore = h.failedAllocations();
    size_t refused = 0;
    for (size_t k = 0; k < c.sizes.size(); ++k) {
      void* p = zelAllocate(c.sizes[k]);
      EXPECT_EQ(p != nullptr, c.granted[k]) << "request " << k;
      refused += p ? 0 : 1;
      zelFree(p);
    }
    EXPECT_EQ(h.failedAllocations() - failedBefore, refused);
    h.clearAllocationFailures();
    void* after = zelAllocate(1000);
    EXPECT_NE(after, nullptr);
    zelFree(after);
  }
}

TEST_F(AllocatorTest, InjectionReachesTheTextServices) {
  char* base = zelDynStrCopy("base");
  h.failAllocationsFrom(1);
  EXPECT_EQ(zelDynStrCopy("x"), nullptr);
  EXPECT_EQ(zelDynStrCat("a", "b", 0), nullptr);
  EXPECT_EQ(zelItoA(7, 10, 0), nullptr);
  EXPECT_EQ(zelStringReplace("abc", nullptr, nullptr, 0, 0), nullptr);
  zelAddToDynStr(&base, "more", 1);
  EXPECT_STREQ(base, "base");  // a failed append leaves the text as it was
  h.clearAllocationFailures();
  zelFree(base);
}

// The stand-in's own memory from the C allocator, each service or host call
// that takes some with that allocation failed: the answer is a failure, never
// a value that reads as a true one (an empty word, a block or matrix the test
// did not get), and the run's lack of memory is counted, not a fault.
TEST_F(AllocatorTest, WhatTheStandInCannotAllocateForItselfIsTheRunsLackOfMemory) {
  Block* b = h.createBlock(TestEntry, SmallType());
  ASSERT_NE(b, nullptr);
  h.setMatrix(b, "md", 1, 1, {7});
  const struct {
    const char* what;
    bool (*failed)(Host&, Block*);
  } cases[] = {
      {"zelGetTextWord", [](Host&, Block*) {
         const char* next = nullptr;
         char stop = 0;
         return *zelGetTextWord("tactcount_setup 1000", &next, &stop, 0) == 0;
       }},
      {"zelAllocate", [](Host&, Block*) { return zelAllocate(8) == nullptr; }},
      {"zelDynStrCopy", [](Host&, Block*) { return zelDynStrCopy("text") == nullptr; }},
      {"createBlock", [](Host& x, Block*) { return x.createBlock(TestEntry, SmallType()) == nullptr; }},
      {"zelResizeVarArray", [](Host& x, Block* b) {
         VarArrayAccessData a{};
         return zelResizeVarArray(x.varCell(b, "md"), 2, 2, 0, &a) == 0 && x.getMatrix(b, "md").at(0, 0) == 7;
       }},
      {"setMatrix", [](Host& x, Block* b) {
         x.setMatrix(b, "md", 1, 1, {8});
         return x.getMatrix(b, "md").at(0, 0) == 7;
       }},
      {"moveArea", [](Host& x, Block* b) { return !x.moveArea(b); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const uint64_t before = h.memoryShortfalls();
    failNthStandInAllocation(1);
    EXPECT_TRUE(c.failed(h, b));
    EXPECT_EQ(standInAllocations(), 1u);
    failNthStandInAllocation(0);
    EXPECT_EQ(h.memoryShortfalls(), before + 1);
    EXPECT_TRUE(h.takeErrors().empty());
  }
  EXPECT_EQ(h.failedAllocations(), 0u);  // the library-side knobs stayed off
}

}  // namespace
}  // namespace testhost
