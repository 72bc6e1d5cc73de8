// The private copy of a matrix that tells when the variable changed.
#include <climits>
#include <cstring>

#include "library/snapshot.h"
#include "tests/library/library_fixture.h"

namespace library_test {
namespace {

class SnapshotTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    m.Create();
  }
  void TearDown() override {
    copy.Reset();  // host memory, gone before the host's leak check
    LibraryTest::TearDown();
  }
  // The copy holds exactly these elements.
  void ExpectCopy(int rows, int cols, const std::vector<double>& values) {
    EXPECT_EQ(copy.rows, rows);
    EXPECT_EQ(copy.cols, cols);
    EXPECT_EQ(copy.bytes, rows * cols * 8);
    ASSERT_NE(copy.data, nullptr);
    std::vector<double> held(values.size());
    std::memcpy(held.data(), copy.data, values.size() * 8);
    EXPECT_EQ(held, values);
  }

  MatrixBlock m;
  W38_MatrixCopy copy;
  int changed = 0;
};

TEST_F(SnapshotTest, SignalledUpdates) {
  m.Set("a", 3, 2, {1, 2, 3, 4, 5, 6});
  unsigned char signal = 1;
  // First update after a reset: the empty snapshot differs.
  EXPECT_TRUE(copy.Update(&signal, &m.a, &changed, false));
  EXPECT_EQ(signal, 0);
  EXPECT_EQ(changed, 1);
  ExpectCopy(3, 2, {1, 2, 3, 4, 5, 6});

  // Signal 0: nothing is compared.
  changed = 0;
  m.Set("a", 3, 2, {9, 2, 3, 4, 5, 6});
  EXPECT_FALSE(copy.Update(&signal, &m.a, &changed, false));
  EXPECT_EQ(signal, 0);
  EXPECT_EQ(changed, 0);
  ExpectCopy(3, 2, {1, 2, 3, 4, 5, 6});

  // Signalled, one element changed.
  signal = 1;
  EXPECT_TRUE(copy.Update(&signal, &m.a, &changed, false));
  EXPECT_EQ(signal, 0);
  EXPECT_EQ(changed, 1);
  ExpectCopy(3, 2, {9, 2, 3, 4, 5, 6});

  // Signalled, unchanged.
  changed = 0;
  signal = 1;
  EXPECT_FALSE(copy.Update(&signal, &m.a, &changed, false));
  EXPECT_EQ(signal, 0);
  EXPECT_EQ(changed, 0);

  // No signal at all: compared every time.
  m.Set("a", 3, 2, {9, 2, 3, 4, 5, 7});
  EXPECT_TRUE(copy.Update(nullptr, &m.a, &changed, false));
  ExpectCopy(3, 2, {9, 2, 3, 4, 5, 7});
}

TEST_F(SnapshotTest, ShapeChangeKeepsTheBlock) {
  m.Set("a", 3, 2, {1, 2, 3, 4, 5, 6});
  ASSERT_TRUE(copy.Update(nullptr, &m.a, &changed, false));
  unsigned char* block = copy.data;
  m.Set("a", 2, 2, {1, 2, 3, 4});  // the same leading bytes, another shape
  EXPECT_TRUE(copy.Update(nullptr, &m.a, &changed, false));
  EXPECT_EQ(copy.data, block);
  ExpectCopy(2, 2, {1, 2, 3, 4});
  EXPECT_EQ(copy.bytes, 32);
}

TEST_F(SnapshotTest, ForcedUpdate) {
  m.Set("a", 2, 1, {1, 2});
  ASSERT_TRUE(copy.Update(nullptr, &m.a, &changed, false));
  changed = 0;
  unsigned char signal = 0;
  EXPECT_FALSE(copy.Update(&signal, &m.a, &changed, true));  // unchanged
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(signal, 0);
  signal = 1;
  m.Set("a", 2, 1, {1, 3});
  EXPECT_TRUE(copy.Update(&signal, &m.a, &changed, true));
  EXPECT_EQ(signal, 1);  // not looked at
  ExpectCopy(2, 1, {1, 3});
}

TEST_F(SnapshotTest, VariablesThatCannotBeCompared) {
  h.setMatrixBytes(m.block, "l", 1, 2, {1, 2});
  unsigned char signal = 1;
  EXPECT_FALSE(copy.Update(&signal, &m.l, &changed, false));
  EXPECT_EQ(changed, 0);
  EXPECT_FALSE(copy.Update(&signal, &m.d, &changed, false));
  // Forced, the change is reported all the same.
  EXPECT_FALSE(copy.Update(nullptr, &m.l, &changed, true));
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(copy.data, nullptr);
}

TEST_F(SnapshotTest, FailedAllocationLeavesAnEmptySnapshot) {
  m.Set("a", 2, 2, {1, 2, 3, 4});
  h.failNthAllocation(1);
  EXPECT_FALSE(copy.Update(nullptr, &m.a, &changed, false));
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(copy.data, nullptr);
  EXPECT_EQ(copy.rows, 0);
  EXPECT_EQ(copy.bytes, 0);
  // The next update compares again.
  EXPECT_TRUE(copy.Update(nullptr, &m.a, &changed, false));
  ExpectCopy(2, 2, {1, 2, 3, 4});
}

TEST_F(SnapshotTest, ResizeBeyondTheAllocator) {
  ASSERT_TRUE(copy.Resize(2, 2));
  uint64_t requests = h.allocationCount();
  // 32768 x 16384 x 8 bytes is 2^32, which wraps to 0 in 32 bits.
  EXPECT_FALSE(copy.Resize(32768, 16384));
  EXPECT_FALSE(copy.Resize(INT_MAX, INT_MAX));
  EXPECT_FALSE(copy.Resize(-1, 2));
  EXPECT_EQ(h.allocationCount(), requests);
  EXPECT_EQ(copy.data, nullptr);
  EXPECT_EQ(copy.rows, 0);
  EXPECT_EQ(copy.bytes, 0);
  EXPECT_TRUE(copy.Resize(0, 5));
  EXPECT_EQ(copy.data, nullptr);
}

}  // namespace
}  // namespace library_test
