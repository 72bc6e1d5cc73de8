// Grid point counts, effective ranges and the sorts of double matrices.
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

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


// Equal to the bit, NaNs included.
bool SameBits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

// The sorts against the plain selection sort that defines their order, on
// random matrices whose rows (or columns) carry a tag, so that the order
// among equal keys shows. Keys come from a few values (many equal), with
// NaN, the missing value, infinities and both zeros mixed in; most matrices
// start out of order so that the sort runs rather than the check.
TEST_F(NumericTest, SortsGiveTheOrderOfTheSelectionSort) {
  struct Kind {
    W38_SortKind kind;
    SortFn sort;
  } kinds[] = {
      {W38_kSortRowsAscending, W38_SortRowsByColumn},
      {W38_kSortRowsDescending, W38_SortRowsByColumnDesc},
      {W38_kSortRowsFrom1Ascending, W38_SortRowsFrom1ByColumn},
      {W38_kSortColumnsAscending, W38_SortColumnsByRow},
  };
  const double inf = std::numeric_limits<double>::infinity();
  const double specials[] = {kNaN, HugeDouble, inf, -inf, 0.0, -0.0};
  std::vector<int> sizes;
  for (int n = 0; n <= 40; ++n) sizes.push_back(n);
  for (int n : {100, 257, 1000, 3001}) sizes.push_back(n);
  std::mt19937 random(12);
  int sorted = 0;  // cases where the sort moved items
  for (const Kind& k : kinds) {
    const bool byCols = k.kind == W38_kSortColumnsAscending;
    std::vector<int> all = sizes;
    all.push_back(10000);
    for (int n : all) {
      // Distinct keys; a few values; and either with specials mixed in.
      for (int shape = 0; shape < 4; ++shape) {
        if (n == 10000 && shape != (k.kind + 1) % 4) continue;  // one each
        const int distinct = shape % 2 == 0 ? 1000000 : 1 + n / 10;
        std::uniform_int_distribution<int> pick(0, distinct);
        std::uniform_int_distribution<int> special(0, 5);
        std::bernoulli_distribution mixIn(shape >= 2 ? 0.1 : 0.0);
        const int items = byCols ? n + 1 : n;  // column 0 never moves
        const int rows = byCols ? 2 : items, cols = byCols ? items : 3;
        const int key = byCols ? 1 : 2;
        std::vector<double> data(size_t(rows) * cols);
        for (int i = 0; i < items; ++i) {
          double v = pick(random) * 0.5 - 3.0;
          // The first keys out of order, so that most matrices get sorted;
          // the last shape leaves the check to chance.
          if (i < 3 && shape != 3) v = k.kind == W38_kSortRowsDescending ? i : -i;
          else if (mixIn(random)) v = specials[special(random)];
          double& keyCell = byCols ? data[size_t(key) * cols + i] : data[size_t(i) * cols + key];
          keyCell = v;
          double& tagCell = byCols ? data[i] : data[size_t(i) * cols];
          tagCell = i;
          if (!byCols) data[size_t(i) * cols + 1] = -i;
        }
        std::vector<double> expected = data;
        const bool want = W38_SelectionSort(k.kind, expected.data(), rows, cols, key);
        std::vector<double> original = data;
        EXPECT_EQ(k.sort(data.data(), rows, cols, key), want) << k.kind << " " << n << " " << shape;
        EXPECT_TRUE(SameBits(data, expected)) << k.kind << " " << n << " " << shape;
        if (!SameBits(data, original)) ++sorted;
      }
    }
  }
  EXPECT_GT(sorted, 400);  // the cases mostly exercised the sort itself
}

}  // namespace
}  // namespace library_test
