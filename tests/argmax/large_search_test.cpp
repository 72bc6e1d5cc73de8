// Searches without deep search on large grids and wide bands, published
// matrix, first maximum and tables against a brute force over the same
// grid: every point with a value within the band of the overall best, newest
// first as the search lists them, then ordered by the selection sort the
// published matrix is defined by.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "library/numeric.h"
#include "tests/argmax/scenario.h"

namespace argmax_test {
namespace {

// The grid of one parameter: from, from + step, ... and the maximum itself
// as the last point.
std::vector<double> Axis(double from, double to, double step) {
  std::vector<double> v;
  for (int i = 0; i * step + from < to - 0.5 * step; ++i) v.push_back(i * step + from);
  v.push_back(to);
  return v;
}

struct Expected {
  std::vector<double> maxima;  // rows of y, gamma, value
  std::vector<std::vector<double>> argMax;    // gamma, y
  std::vector<std::vector<double>> maxValue;  // gamma, value
};

Expected BruteForce(const Grid& g, double delta, double huge) {
  const std::vector<double> ys = Axis(g.yMin, g.yMax, g.yStep);
  const std::vector<double> gs = Axis(g.gMin, g.gMax, g.gStep);
  auto hasValue = [&](double v) { return v < huge || v > huge; };
  // In scan order: y fastest.
  std::vector<double> points;  // y, gamma, value
  double best = 0.0;
  bool any = false;
  Expected e;
  for (double gamma : gs) {
    bool rowAny = false;
    double rowBest = 0.0, rowY = 0.0;
    for (double y : ys) {
      const double v = Objective(y, gamma, g.r);
      if (!hasValue(v)) continue;
      points.insert(points.end(), {y, gamma, v});
      if (!any || v > best) best = v;
      any = true;
      if (!rowAny || v > rowBest) {
        rowBest = v;
        rowY = y;
      }
      rowAny = true;
    }
    e.argMax.push_back({gamma, rowAny ? rowY : huge});
    e.maxValue.push_back({gamma, rowAny ? rowBest : huge});
  }
  for (size_t k = points.size(); k >= 3; k -= 3)
    if (points[k - 1] >= best - delta) e.maxima.insert(e.maxima.end(), &points[k - 3], &points[k]);
  const int rows = int(e.maxima.size() / 3);
  W38_SelectionSort(W38_kSortRowsDescending, e.maxima.data(), rows, 3, 2);
  return e;
}

bool SameBits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

TEST_F(ArgMaxTest, LargeAndWideBandSearchesPublishTheBruteForceResult) {
  struct Case {
    const char* what;
    Grid grid;
    const char* delta;
    size_t atLeast;  // maxima the case is about
  } cases[] = {
      // 2,003,001 points; the best rises inside the band at nearly every
      // row of gamma.
      {"large", {0.0, 2.0, 0.001, 0.0, 1.0, 0.001, 1.0}, "0.001", 80},
      {"wide band", {0.0, 2.0, 0.001, 0.0, 1.0, 0.001, 1.0}, "0.05", 20000},
      // Coordinates of a few bits: many values are exactly equal.
      {"equal values", {0.0, 64.0, 0.0625, 0.0, 32.0, 0.0625, 1.0}, "32", 1000},
      // r = 0: every value is minus infinity (0/0 at y = 0 has none), so
      // every other point is an equal maximum.
      {"minus infinity", {0.0, 3.0, 0.25, 0.0, 2.0, 0.5, 0.0}, "0.001", 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testhost::Block* b =
        NewBlock(std::string("TabPrecCalc_setup 0 tactcount_setup 100000 EqualMaxDelta_setup ") +
                 c.delta);
    SetGrid(b, c.grid);
    Run(b);
    ASSERT_EQ(Var(b, "SearchFinished"), 1);
    ASSERT_EQ(Var(b, "SearchFailed"), 0);
    const Expected e = BruteForce(c.grid, std::stod(c.delta), Huge());
    ASSERT_GE(e.maxima.size() / 3, c.atLeast);

    const testhost::MatrixValue m = Matrix(b, "MaximaMatrix");
    ASSERT_EQ(m.cols, 3);
    std::vector<double> maxima;
    for (int32_t r = 0; r < m.rows; ++r)
      for (int32_t k = 0; k < 3; ++k) maxima.push_back(m.at(r, k));
    EXPECT_EQ(maxima.size(), e.maxima.size());
    EXPECT_TRUE(SameBits(maxima, e.maxima));
    EXPECT_EQ(Var(b, "FirstMaxY"), e.maxima[0]);
    EXPECT_EQ(Var(b, "FirstMaxGamma"), e.maxima[1]);
    EXPECT_EQ(Var(b, "FirstMaxValue"), e.maxima[2]);
    EXPECT_EQ(Rows(b, "ArgMaxTable"), e.argMax);
    EXPECT_EQ(Rows(b, "MaxValueTable"), e.maxValue);
    h.destroyBlock(b);
  }
}

}  // namespace
}  // namespace argmax_test
