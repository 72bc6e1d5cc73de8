// Output table functions written into matrix variables.
#include "library/outtable.h"
#include "tests/library/library_fixture.h"

namespace library_test {
namespace {

class OutTableTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    m.Create();
  }
  void TearDown() override {
    t.Clear();  // host memory, gone before the host's leak check
    LibraryTest::TearDown();
  }
  // A one-argument table over args with width values per row, value k of
  // row r = 10 r + k; the table is sized for all of args.
  void Build(const std::vector<double>& args, int width) {
    ASSERT_TRUE(t.ownArgs.SetCount(static_cast<int>(args.size())));
    for (size_t r = 0; r < args.size(); ++r) t.ownArgs.data[r] = args[r];
    t.ownArgs.prevCount = t.ownArgs.count;
    t.width = width;
    t.argParam = 0;
    ASSERT_TRUE(t.Allocate());
    for (int r = 0; r < t.rows; ++r)
      for (int k = 0; k < width; ++k) t.values[r * width + k] = 10 * r + k;
  }
  // Appends arguments as the grid of a parameter grows: prevCount keeps
  // the count the table was sized for.
  void Append(const std::vector<double>& more) {
    W38_DblArray grown;
    ASSERT_TRUE(grown.SetCount(t.ownArgs.count + static_cast<int>(more.size())));
    grown.CopyValues(&t.ownArgs);
    for (size_t k = 0; k < more.size(); ++k)
      grown.data[t.ownArgs.count + static_cast<int>(k)] = more[k];
    t.ownArgs.Swap(&grown);
  }
  W38_TableOutputLink* Link(zelbmodVar* var, unsigned char* flag,
                            std::vector<std::pair<int, int>> pairs) {
    W38_TableOutputLink* link = W38_TableOutputLink::Add(
        &t.links, var, flag, static_cast<int>(pairs.size()));
    EXPECT_NE(link, nullptr);
    for (size_t k = 0; link && k < pairs.size(); ++k) {
      link->targetCols[k] = pairs[k].first;
      link->sourceCols[k] = pairs[k].second;
    }
    return link;
  }
  std::vector<double> Column(const testhost::MatrixValue& v, int c) {
    std::vector<double> out;
    for (int r = 0; r < v.rows; ++r) out.push_back(v.at(r, c));
    return out;
  }

  MatrixBlock m;
  W38_Table1ArgFuncData t;
};

TEST_F(OutTableTest, GrowthAndSortedPublication) {
  Build({0, 1, 2, 3, 4}, 2);
  unsigned char flag = 9;
  Link(&m.a, &flag, {{1, 0}});
  Append({2.5, 0.5});
  ASSERT_EQ(t.Grow(), 2);
  EXPECT_EQ(t.rows, 7);
  for (int r = 0; r < 5; ++r) EXPECT_EQ(t.values[r * 2 + 1], 10 * r + 1);
  for (int r = 5; r < 7; ++r) {
    EXPECT_EQ(t.values[r * 2], HugeDouble);
    EXPECT_EQ(t.values[r * 2 + 1], HugeDouble);
  }
  t.values[5 * 2] = 25;
  t.values[6 * 2] = 5;
  EXPECT_TRUE(t.WriteOutputs(false));
  EXPECT_EQ(flag, 1);
  testhost::MatrixValue a = m.Get("a");
  ASSERT_EQ(a.rows, 7);
  ASSERT_EQ(a.cols, 2);
  EXPECT_EQ(Column(a, 0), (std::vector<double>{0, 0.5, 1, 2, 2.5, 3, 4}));
  EXPECT_EQ(Column(a, 1), (std::vector<double>{0, 5, 10, 20, 25, 30, 40}));
  EXPECT_EQ(t.ownArgs.data[5], 2.5);  // the table itself keeps grid order

  // Written again without growth: rows in grid order.
  t.ownArgs.prevCount = 7;
  EXPECT_TRUE(t.WriteOutputs(false));
  EXPECT_EQ(Column(m.Get("a"), 0), (std::vector<double>{0, 1, 2, 3, 4, 2.5, 0.5}));
}

TEST_F(OutTableTest, PairsSelectColumns) {
  Build({1, 2}, 3);
  unsigned char flagA = 9, flagB = 9, flagL = 9;
  Link(&m.a, &flagA, {{1, 0}, {3, 2}});
  m.Set("b", 1, 1, {42});
  Link(&m.b, &flagB, {{0, 1}});   // only the argument column: nothing to write
  Link(&m.l, &flagL, {{1, 0}});   // not a double matrix
  Link(nullptr, nullptr, {{1, 0}});
  Link(&m.c, nullptr, {{1, -1}, {2, 3}, {3, 1}});  // pairs outside the row
  EXPECT_TRUE(t.WriteOutputs(false));
  testhost::MatrixValue a = m.Get("a");
  ASSERT_EQ(a.cols, 4);
  EXPECT_EQ(Column(a, 0), (std::vector<double>{1, 2}));
  EXPECT_EQ(Column(a, 1), (std::vector<double>{0, 10}));
  EXPECT_EQ(Column(a, 3), (std::vector<double>{2, 12}));
  EXPECT_EQ(flagA, 1);
  EXPECT_EQ(flagB, 0);
  EXPECT_EQ(m.Get("b").doubles(), std::vector<double>{42});
  EXPECT_EQ(flagL, 0);
  testhost::MatrixValue c = m.Get("c");
  ASSERT_EQ(c.cols, 4);
  EXPECT_EQ(Column(c, 3), (std::vector<double>{1, 11}));
}

TEST_F(OutTableTest, RowCursorAndReadiness) {
  Build({1, 2, 3}, 1);
  Link(&m.a, nullptr, {{1, 0}});
  struct Case {
    int cursor;
    int rows;
  } cases[] = {{0, 0}, {2, 2}, {99, 3}};  // never beyond the table
  for (const Case& c : cases) {
    t.rowCursor = c.cursor;
    EXPECT_TRUE(t.WriteOutputs(true));
    testhost::MatrixValue a = m.Get("a");
    EXPECT_EQ(a.rows, c.rows) << c.cursor;
    EXPECT_EQ(a.cols, 2) << c.cursor;
  }
  m.Set("a", 1, 1, {7});
  t.argParam = -1;  // not ready: counts as written, touches nothing
  EXPECT_TRUE(t.WriteOutputs(false));
  EXPECT_EQ(m.Get("a").doubles(), std::vector<double>{7});
  t.argParam = 0;
  Append({4});  // sized for another count
  EXPECT_TRUE(t.WriteOutputs(false));
  EXPECT_EQ(m.Get("a").doubles(), std::vector<double>{7});
}

TEST_F(OutTableTest, ResizeFailureOnTheFirstOfTwoLinks) {
  Build({1, 2}, 1);
  unsigned char flagA = 9, flagB = 9;
  m.Set("a", 1, 1, {7});
  Link(&m.b, &flagB, {{1, 0}});
  Link(&m.a, &flagA, {{1, 0}});  // at the head: written first
  h.failResize(m.block, "a", 1);
  EXPECT_FALSE(t.WriteOutputs(false));
  EXPECT_EQ(t.writeError, 1);
  EXPECT_FALSE(m.Get("a").present);  // emptied
  EXPECT_EQ(flagA, 0);
  EXPECT_EQ(Column(m.Get("b"), 1), (std::vector<double>{0, 10}));
  EXPECT_EQ(flagB, 1);
  EXPECT_TRUE(t.WriteOutputs(false));  // the next write starts afresh
  EXPECT_EQ(t.writeError, 0);
}

TEST_F(OutTableTest, SizesBeyondTheAllocatorFailLikeFailedAllocations) {
  // 32768 rows of 16384 values: the byte count is 2^32, which wraps to 0 in
  // 32 bits.
  ASSERT_TRUE(t.ownArgs.SetCount(32768));
  t.width = 16384;
  uint64_t requests = h.allocationCount();
  EXPECT_FALSE(t.Allocate());
  EXPECT_EQ(h.allocationCount(), requests);
  EXPECT_EQ(t.width, 0);
  EXPECT_EQ(t.values, nullptr);

  Build({1, 2}, 16384);
  double* before = t.values;
  W38_DblArray more;
  ASSERT_TRUE(more.SetCount(32768));
  t.ownArgs.Swap(&more);  // 32768 arguments, prevCount still 2
  requests = h.allocationCount();
  EXPECT_EQ(t.Grow(), -1);
  EXPECT_EQ(h.allocationCount(), requests);
  EXPECT_EQ(t.values, before);
  EXPECT_EQ(t.rows, 2);
}

TEST_F(OutTableTest, FailedAllocations) {
  ASSERT_TRUE(t.ownArgs.SetCount(4));
  t.width = 2;
  h.failNthAllocation(1);
  EXPECT_FALSE(t.Allocate());
  EXPECT_EQ(t.width, 0);
  EXPECT_EQ(t.rows, 4);
  EXPECT_EQ(t.values, nullptr);

  Build({1, 2}, 2);
  double* before = t.values;
  Append({3});
  h.failNthAllocation(1);
  EXPECT_EQ(t.Grow(), -1);
  EXPECT_EQ(t.values, before);
  EXPECT_EQ(t.rows, 2);

  h.failNthAllocation(2);  // the second of the two pair arrays
  EXPECT_EQ(W38_TableOutputLink::Add(&t.links, &m.a, nullptr, 2), nullptr);
  EXPECT_EQ(t.links, nullptr);
}

TEST_F(OutTableTest, ClearEndsTheTable) {
  Build({1, 2}, 2);
  W38_DblArray grid;
  ASSERT_TRUE(grid.SetCount(2));
  t.args = &grid;
  Link(&m.a, nullptr, {{1, 0}});
  t.writeError = 1;
  t.Clear();
  EXPECT_EQ(t.args, &t.ownArgs);
  EXPECT_EQ(t.ownArgs.count, 0);
  EXPECT_EQ(t.values, nullptr);
  EXPECT_EQ(t.links, nullptr);
  EXPECT_EQ(t.argParam, -1);
  EXPECT_EQ(t.writeError, 1);
  EXPECT_EQ(grid.count, 2);  // an outside grid is not the table's
}

TEST_F(OutTableTest, TwoArgumentTable) {
  const double H = HugeDouble;
  W38_Table2ArgFuncData t2;
  ASSERT_TRUE(t2.ownArgs1.SetCount(2));
  ASSERT_TRUE(t2.ownArgs2.SetCount(3));
  t2.ownArgs1.data[0] = 1;
  t2.ownArgs1.data[1] = 2;
  for (int j = 0; j < 3; ++j) t2.ownArgs2.data[j] = 10 * (j + 1);
  t2.ownArgs1.prevCount = 2;
  t2.ownArgs2.prevCount = 3;
  t2.width = 2;
  t2.argParam1 = 0;
  t2.argParam2 = 1;
  ASSERT_TRUE(t2.Allocate());
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 2; ++k) t2.blocks[i][j * 2 + k] = 100 * i + 10 * j + k;
  unsigned char flag = 9;
  W38_TableOutputLink::AddTwoArg(&t2.links, &m.a, &flag, 1, 0);
  W38_TableOutputLink::AddTwoArg(&t2.links, &m.b, nullptr, 0, 1);
  EXPECT_TRUE(t2.WriteOutputs(false));
  EXPECT_EQ(flag, 1);
  testhost::MatrixValue a = m.Get("a");
  ASSERT_EQ(a.rows, 3);
  ASSERT_EQ(a.cols, 4);
  EXPECT_EQ(a.doubles(),
            (std::vector<double>{H, 10, 20, 30, 1, 1, 11, 21, 2, 101, 111, 121}));
  testhost::MatrixValue b = m.Get("b");  // transposed, value 0
  EXPECT_EQ(b.doubles(),
            (std::vector<double>{H, 1, 2, 10, 0, 100, 20, 10, 110, 30, 20, 120}));

  // Argument 1 grows by a value between the others: the new cells are
  // missing and the published rows are sorted by argument 1.
  W38_DblArray grown;
  ASSERT_TRUE(grown.SetCount(3));
  grown.CopyValues(&t2.ownArgs1);
  grown.data[2] = 1.5;
  t2.ownArgs1.Swap(&grown);
  ASSERT_TRUE(t2.Grow());
  EXPECT_EQ(t2.rows, 3);
  EXPECT_EQ(t2.blocks[2][5], H);
  EXPECT_EQ(t2.blocks[1][5], 121);
  t2.blocks[2][1] = 55;
  EXPECT_TRUE(t2.WriteOutputs(false));
  a = m.Get("a");
  ASSERT_EQ(a.rows, 4);
  EXPECT_EQ(Column(a, 0), (std::vector<double>{H, 1, 1.5, 2}));
  EXPECT_EQ(Column(a, 1), (std::vector<double>{10, 1, 55, 101}));
}

}  // namespace
}  // namespace library_test
