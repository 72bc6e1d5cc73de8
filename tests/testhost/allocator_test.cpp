// The host allocator: accounting, the faults it catches, and failure
// injection, which reaches every service that hands out a new text.
#include <cstdint>
#include <cstring>

#include "testhost/exports.h"
#include "testhost/gtest/host_test.h"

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

}  // namespace
}  // namespace testhost
