// Grid point counts, effective ranges and the sorts of double matrices.
#include <cmath>
#include <limits>

#include "library/numeric.h"
#include "tests/library/library_fixture.h"

namespace library_test {
namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
// Stands for HugeDouble in the tables (which are built before it is known).
const double H = -12345.678;
double Real(double v) { return v == H ? HugeDouble : v; }

using NumericTest = LibraryTest;

TEST_F(NumericTest, GridPointCount) {
  struct Case {
    double from, to, step;
    int points;
  } cases[] = {
      {0, 1, 0.25, 5},
      {0, 1, 0.3, 5},    // remainder 0.1 beyond 0.9 is a point of its own
      {0, 1.02, 0.25, 5},  // remainder 0.02 is within a tenth of a step
      {0, 1, 0.1, 11},
      {0, 1, 1, 2},
      {0, 0.4, 1, 1},    // shorter than half a step
      {0, 0.5, 1, -1},   // half a step up to one step: no grid
      {5, 5.7, 1, -1},
      {0, 1, 0, 1},
      {0, 1, -1, 1},
      {1, 0, 0.5, 1},
      {H, 1, 0.5, -1},
      {0, H, 0.5, 1},
      {0, 1, H, 1},
      {kNaN, 1, 0.5, -1},  // a NaN counts as the missing value
      {0, 1, kNaN, 1},
      {0, 1e10, 1e-3, -1},  // more points than an int holds
  };
  for (const Case& c : cases) {
    EXPECT_EQ(W38_GridPointCount(Real(c.from), Real(c.to), Real(c.step)),
              c.points)
        << c.from << " " << c.to << " " << c.step;
  }
}

TEST_F(NumericTest, NormaliseRange) {
  struct Case {
    double from, to, step;
    int points;
    double effFrom, effTo, effStep;
  } cases[] = {
      {2, 4, H, 3, 2, 4, 1},  // a missing step is half the span
      {5, 5.2, 1, 1, 5, 5, 1},
      {5, 5.7, 1, 1, 0, 0, 1},
      {0, 1, 0.25, 5, 0, 1, 0.25},
      {H, 1, 0.25, 1, 0, 0, 1},
  };
  for (const Case& c : cases) {
    double f = -1, t = -1, s = -1;
    EXPECT_EQ(W38_NormaliseRange(&f, &t, &s, Real(c.from), Real(c.to),
                                 Real(c.step)),
              c.points)
        << c.from << " " << c.to << " " << c.step;
    EXPECT_EQ(f, c.effFrom);
    EXPECT_EQ(t, c.effTo);
    EXPECT_EQ(s, c.effStep);
  }
}

typedef bool (*SortFn)(double*, int, int, int);

TEST_F(NumericTest, Sorts) {
  struct Case {
    const char* what;
    SortFn sort;
    int rows, cols, key;
    std::vector<double> in;
    std::vector<double> out;
    bool result;
  } cases[] = {
      // Rows A, B, C keyed 2, 2, 1 (tags in column 1): C, B, A (not stable).
      {"rows ascending", W38_SortRowsByColumn, 3, 2, 0,
       {2, 10, 2, 20, 1, 30}, {1, 30, 2, 20, 2, 10}, true},
      {"rows descending, first of equals first", W38_SortRowsByColumnDesc, 4,
       2, 1, {0, 1, 1, 5, 2, 5, 3, 3}, {1, 5, 2, 5, 3, 3, 0, 1}, true},
      {"first key missing", W38_SortRowsByColumn, 3, 1, 0, {H, 1, 2},
       {H, 1, 2}, false},
      // The check stops at the first key out of order, so the missing value
      // after it sorts as the large number it is.
      {"missing key after disorder", W38_SortRowsByColumn, 4, 1, 0,
       {1, 3, 2, H}, {1, 2, 3, H}, true},
      {"missing key before disorder", W38_SortRowsByColumn, 4, 1, 0,
       {1, H, 3, 2}, {1, H, 3, 2}, false},
      {"one row, any key", W38_SortRowsByColumn, 1, 2, 7, {5, 4}, {5, 4},
       true},
      {"key column outside", W38_SortRowsByColumn, 2, 2, 2, {2, 0, 1, 0},
       {2, 0, 1, 0}, false},
      {"already sorted", W38_SortRowsByColumn, 3, 1, 0, {1, 1, 2}, {1, 1, 2},
       true},
      {"row 0 stays", W38_SortRowsFrom1ByColumn, 4, 2, 0,
       {9, 0, 3, 1, 1, 2, 2, 3}, {9, 0, 1, 2, 2, 3, 3, 1}, true},
      {"two rows: nothing to sort from row 1", W38_SortRowsFrom1ByColumn, 2,
       1, 0, {5, 1}, {5, 1}, true},
      {"column 0 stays", W38_SortColumnsByRow, 2, 4, 0,
       {9, 3, 1, 2, 0, 30, 10, 20}, {9, 1, 2, 3, 0, 10, 20, 30}, true},
      {"key row outside", W38_SortColumnsByRow, 1, 3, 1, {0, 2, 1},
       {0, 2, 1}, false},
  };
  for (Case& c : cases) {
    std::vector<double> data;
    for (double v : c.in) data.push_back(Real(v));
    std::vector<double> expected;
    for (double v : c.out) expected.push_back(Real(v));
    EXPECT_EQ(c.sort(data.data(), c.rows, c.cols, c.key), c.result) << c.what;
    EXPECT_EQ(data, expected) << c.what;
  }
}

}  // namespace
}  // namespace library_test
