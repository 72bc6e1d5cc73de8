// Matrix variables read as interpolated table functions.
#include <cmath>

#include "library/tablefunc.h"
#include "tests/library/library_fixture.h"

namespace library_test {
namespace {

const double kDefault = -999.0;

class TableFuncTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    m.Create();
    tf.defaultValue = kDefault;
  }
  double* Elements() { return static_cast<double*>(tf.access.data); }

  MatrixBlock m;
  W38_TableFunc tf;
};

TEST_F(TableFuncTest, OneArgumentInterpolationInBothLayouts) {
  struct Point {
    double x, value;
  } points[] = {{0.5, 5}, {1.5, 25}, {3, 70}, {-1, -10}, {2, 40}, {0, 0}, {1, 10}};
  for (bool rows : {false, true}) {
    SCOPED_TRACE(rows ? "laid out in rows" : "laid out in columns");
    if (rows) {
      m.Set("a", 2, 3, {0, 1, 2, 0, 10, 40});
    } else {
      m.Set("a", 3, 2, {0, 0, 1, 10, 2, 40});
    }
    tf.Bind(&m.a, rows ? unsigned(W38_TableAlongRows) : 0u);
    EXPECT_EQ(tf.mode, 1);
    for (const Point& p : points) EXPECT_EQ(tf.ValueOf(p.x, 0, 1), p.value) << p.x;
    EXPECT_EQ(tf.ValueOf(HugeDouble, 0, 1), kDefault);
    EXPECT_EQ(tf.ValueOf(0.5, 0, 2), kDefault);  // no such value column
    EXPECT_EQ(tf.ValueOf(0.5, -1, 1), kDefault);
  }
}

TEST_F(TableFuncTest, RepeatedNearbyArgumentsUseTheCachedLine) {
  m.Set("a", 3, 2, {0, 0, 1, 10, 2, 40});
  tf.Bind(&m.a, 0);
  EXPECT_EQ(tf.ValueOf(0.5, 0, 1), 5);
  Elements()[3] = 100;  // value at argument 1, behind the table's back
  EXPECT_EQ(tf.ValueOf(0.7, 0, 1), 7);  // strictly inside: the old line
  EXPECT_EQ(tf.ValueOf(1.0, 0, 1), 100);  // at the bracket end: searched again
  // Another value column never takes the cached line.
  m.Set("a", 3, 3, {0, 0, 1, 1, 10, 2, 2, 40, 4});
  tf.Bind(&m.a, 0);
  EXPECT_EQ(tf.ValueOf(0.5, 0, 1), 5);
  EXPECT_EQ(tf.ValueOf(0.5, 0, 2), 1.5);
}

TEST_F(TableFuncTest, DegenerateTables) {
  struct Case {
    const char* what;
    int rows;
    std::vector<double> cells;  // two columns
    std::vector<double> xs;
    double value;
  } cases[] = {
      {"one row", 1, {5, 7}, {-1, 5, 100}, 7},
      {"equal arguments", 2, {1, 3, 1, 5}, {0, 1, 2}, 5},
  };
  for (const Case& c : cases) {
    m.Set("a", c.rows, 2, c.cells);
    tf.Bind(&m.a, 0);
    for (double x : c.xs) EXPECT_EQ(tf.ValueOf(x, 0, 1), c.value) << c.what << " " << x;
  }
}

TEST_F(TableFuncTest, MissingLastArgument) {
  m.Set("a", 3, 2, {0, 1, 1, 2, HugeDouble, 3});
  tf.Bind(&m.a, 0);
  for (double x : {-5.0, 0.5, 1.0, 9.0}) EXPECT_EQ(tf.ValueOf(x, 0, 1), 1) << x;

  // With the key check the table cannot answer, and checks again next time.
  tf.Bind(&m.a, W38_TableCheckKeys);
  EXPECT_EQ(tf.ValueOf(0.5, 0, 1), kDefault);
  EXPECT_EQ(tf.keysChecked, 0);
  Elements()[4] = 2;
  EXPECT_EQ(tf.ValueOf(0.5, 0, 1), 1.5);
  EXPECT_EQ(tf.keysChecked, 1);
}

TEST_F(TableFuncTest, KeyCheckSortsTheVariableInPlace) {
  m.Set("a", 3, 2, {2, 20, 1, 10, 3, 30});
  tf.Bind(&m.a, W38_TableCheckKeys);
  EXPECT_EQ(tf.ValueOf(1.5, 0, 1), 15);
  EXPECT_EQ(m.Get("a").doubles(), (std::vector<double>{1, 10, 2, 20, 3, 30}));

  m.Set("b", 2, 3, {2, 1, 3, 20, 10, 30});
  tf.Bind(&m.b, W38_TableCheckKeys | W38_TableAlongRows);
  EXPECT_EQ(tf.ValueOf(2.5, 0, 1), 25);
  EXPECT_EQ(m.Get("b").doubles(), (std::vector<double>{1, 2, 3, 10, 20, 30}));
}

TEST_F(TableFuncTest, TwoArgumentTables) {
  const double H = HugeDouble;
  // x = 1, 2 down column 0; y = 10, 20 along row 0.
  std::vector<double> cells = {H, 10, 20, 1, 100, 200, 2, 300, 400};
  m.Set("a", 3, 3, cells);
  tf.Bind(&m.a, 0);
  ASSERT_EQ(tf.mode, 2);
  EXPECT_EQ(tf.ValueOf(1.5, 0, 0), 200);  // along the first data column
  EXPECT_EQ(tf.Value2(1.5, 15), 250);
  EXPECT_EQ(tf.ValueXY(1.5, 15), 250);
  EXPECT_EQ(tf.Value2(3, 20), 600);  // extrapolated along x
  EXPECT_EQ(tf.ValueInColumn(1.5, 2), 300);
  EXPECT_EQ(tf.ValueInRow(2, 15), 350);
  EXPECT_EQ(tf.ValueInRow(3, 15), kDefault);  // no such row
  EXPECT_EQ(tf.Value2(HugeDouble, 15), kDefault);

  // Transposed: x along row 0, y down column 0, the same cells.
  tf.Bind(&m.a, W38_TableTransposed);
  EXPECT_EQ(tf.Value2(15, 1.5), 250);

  // Headers out of order are sorted (rows and columns) before the first use.
  m.Set("b", 3, 3, {H, 20, 10, 2, 400, 300, 1, 200, 100});
  tf.Bind(&m.b, W38_TableCheckKeys);
  EXPECT_EQ(tf.Value2(1.5, 15), 250);
  EXPECT_EQ(m.Get("b").doubles(), cells);

  // Read as a one-argument table the header row is ordinary data: its
  // missing first argument leaves only the first value.
  tf.Bind(&m.a, 1);
  EXPECT_EQ(tf.mode, 1);
  EXPECT_EQ(tf.ValueOf(1.5, 0, 1), 10);
}

TEST_F(TableFuncTest, TablesThatCannotAnswer) {
  struct Case {
    const char* what;
    int rows, cols;
    unsigned flags;
  } cases[] = {
      {"no rows", 0, 3, 0},
      {"no rows, keys checked", 0, 3, W38_TableCheckKeys},
      {"no columns, in rows", 3, 0, W38_TableAlongRows},
      {"no rows, two arguments", 0, 3, 2},
      {"one cell, two arguments", 1, 1, 2},
  };
  for (const Case& c : cases) {
    // A shape without elements: anything read would lie outside the block.
    m.Set("a", c.rows, c.cols, std::vector<double>(size_t(c.rows * c.cols), 1.0));
    tf.Bind(&m.a, c.flags);
    EXPECT_EQ(tf.ValueOf(0.5, 0, 1), kDefault) << c.what;
    EXPECT_EQ(tf.ValueOf(0.5, 0, 0), kDefault) << c.what;
    EXPECT_EQ(tf.Value2(0.5, 0.5), kDefault) << c.what;
  }
  h.setMatrixBytes(m.block, "l", 2, 2, {1, 2, 3, 4});
  tf.Bind(&m.l, 0);  // not a double matrix
  EXPECT_EQ(tf.mode, 3);
  EXPECT_EQ(tf.ValueOf(0.5, 0, 1), kDefault);
  tf.Bind(&m.d, 0);  // a scalar
  EXPECT_EQ(tf.mode, 3);
  m.Set("a", 2, 2, {0, 0, 1, 1});
  h.failArrayAccess(m.block, "a");
  tf.Bind(&m.a, 0);
  EXPECT_EQ(tf.mode, 3);
  EXPECT_EQ(tf.ValueXY(0.5, 1), kDefault);
}

TEST_F(TableFuncTest, ValueXYNamesTheValueColumnByY) {
  m.Set("a", 2, 3, {0, 0, 0, 1, 10, 20});
  tf.Bind(&m.a, 0);
  EXPECT_EQ(tf.ValueXY(0.5, 1.7), 5);
  EXPECT_EQ(tf.ValueXY(0.5, 2), 10);
  EXPECT_EQ(tf.ValueXY(0.5, 1e300), kDefault);
  EXPECT_EQ(tf.ValueXY(0.5, -1), kDefault);
}

using LocateBracketTest = LibraryTest;

TEST_F(LocateBracketTest, States) {
  const double keys[] = {0, 1, 2, 3};
  struct Case {
    int n;
    double x;
    int state, lo, hi;
  } cases[] = {
      {4, -1, W38_BracketLeft, 0, 1},  {4, 3.5, W38_BracketRight, 2, 3},
      {4, 0, W38_BracketInside, 0, 1}, {4, 2.5, W38_BracketInside, 2, 3},
      {4, 3, W38_BracketInside, 2, 3}, {1, 7, W38_BracketNone, 0, 0},
      {0, 7, W38_BracketNone, 0, 0},
  };
  for (const Case& c : cases) {
    int lo = -1, hi = -1;
    EXPECT_EQ(W38_LocateBracket(keys, c.n, 1, c.x, &lo, &hi), c.state) << c.x;
    EXPECT_EQ(lo, c.lo) << c.x;
    EXPECT_EQ(hi, c.hi) << c.x;
  }
  int lo, hi;
  EXPECT_EQ(W38_LocateBracketSkip(keys, 4, 1, 1.5, &lo, &hi, 0), W38_BracketInside);
  EXPECT_EQ(lo, 1);
  EXPECT_EQ(hi, 2);
}

}  // namespace
}  // namespace library_test
