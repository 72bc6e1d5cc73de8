// The search's containers in the test executable, with the host allocator
// of the stand-in: grids, chunks, the odometers over them, the walk over a
// chunk combination and its table cells, and the maxima list.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "blocks/argmax/maxima.h"
#include "blocks/argmax/output_tables.h"
#include "blocks/argmax/param_grid.h"
#include "framework/services.h"
#include "tests/argmax/bound_host_test.h"

namespace {

class ContainersTest : public BoundHostTest {};

std::vector<double> Points(const W38_Parameter<2>& p) {
  return std::vector<double>(p.points.data, p.points.data + p.points.count);
}

TEST_F(ContainersTest, BuildPointsEndsOnTheMaximumAndCollapsesShortRanges) {
  const double H = h.hugeDouble();
  struct Case {
    double from, to, step;
    std::vector<double> points;
    double effFrom, effTo, effStep;
  } cases[] = {
      // Inner points are i * step + from; the last is the maximum itself.
      {0.0, 1.0, 0.3, {0.0, 0.3, 2 * 0.3, 3 * 0.3, 1.0}, 0.0, 1.0, 0.3},
      {0.5, 1.5, 0.3, {0.5, 0.3 + 0.5, 2 * 0.3 + 0.5, 3 * 0.3 + 0.5, 1.5}, 0.5, 1.5, 0.3},
      {0.0, 1.0, 0.25, {0.0, 0.25, 0.5, 0.75, 1.0}, 0.0, 1.0, 0.25},
      {2.0, H, 0.5, {2.0}, 2.0, 2.0, 1.0},    // missing maximum: one point
      {5.0, 5.7, 1.0, {0.0}, 0.0, 0.0, 1.0},  // no grid: the single point 0
      {5.0, 5.2, 1.0, {5.0}, 5.0, 5.0, 1.0},
  };
  for (const Case& c : cases) {
    W38_Parameter<2> p;
    p.from = c.from;
    p.to = c.to;
    p.step = c.step;
    ASSERT_TRUE(p.BuildPoints());
    EXPECT_EQ(Points(p), c.points) << c.from << " " << c.to << " " << c.step;
    EXPECT_EQ(p.points.prevCount, p.points.count);
    EXPECT_EQ(p.effFrom, c.effFrom);
    EXPECT_EQ(p.effTo, c.effTo);
    EXPECT_EQ(p.effStep, c.effStep);
  }
}

TEST_F(ContainersTest, AppendPointsKeepsThePointsAndMarksTheOldCount) {
  W38_Parameter<2> p;
  p.from = 0.0;
  p.to = 1.0;
  p.step = 0.5;
  ASSERT_TRUE(p.BuildPoints());
  const double* before = p.points.data;
  ASSERT_TRUE(p.AppendPoints(0, true));
  EXPECT_EQ(p.points.data, before);
  ASSERT_TRUE(p.AppendPoints(2, true));
  EXPECT_EQ(Points(p), (std::vector<double>{0.0, 0.5, 1.0, h.hugeDouble(), h.hugeDouble()}));
  EXPECT_EQ(p.points.prevCount, 3);
  EXPECT_FALSE(p.AppendPoints(-1, false));

  h.failNthAllocation(1);
  EXPECT_FALSE(p.AppendPoints(1, false));
  EXPECT_EQ(p.points.count, 5);  // unchanged by the failure
}

TEST_F(ContainersTest, ChunksShareTheirBoundaryPoint) {
  struct Case {
    int points, chunkLen;
    std::vector<std::pair<int, int>> chunks;
  } cases[] = {
      {5, 3, {{0, 2}, {2, 4}}},
      {6, 3, {{0, 2}, {2, 4}, {4, 5}}},
      {6, 6, {{0, 5}}},
      {6, 9, {{0, 5}}},
      {1, 1, {{0, 0}}},
  };
  for (const Case& c : cases) {
    W38_Parameter<2> p;
    ASSERT_TRUE(p.AllocPoints(c.points));
    p.chunkLen = c.chunkLen;
    ASSERT_TRUE(p.SplitIntoChunks());
    std::vector<std::pair<int, int>> chunks;
    for (int k = 0; k < p.chunkCount; ++k) chunks.push_back({p.chunkFirst[k], p.chunkLast[k]});
    EXPECT_EQ(chunks, c.chunks) << c.points << " points in chunks of " << c.chunkLen;
  }
  W38_Parameter<2> p;
  ASSERT_TRUE(p.AllocPoints(4));
  p.chunkLen = 0;
  EXPECT_FALSE(p.SplitIntoChunks());
}

// Two parameters with the given chunk boundaries.
struct TwoParams {
  W38_ParamGrid<2> grid;
  TwoParams(int points0, int len0, int points1, int len1) {
    grid.params[0].AllocPoints(points0);
    grid.params[1].AllocPoints(points1);
    grid.params[0].chunkLen = len0;
    grid.params[1].chunkLen = len1;
    grid.params[0].SplitIntoChunks();
    grid.params[1].SplitIntoChunks();
  }
  std::pair<int, int> cursors() const { return {grid.params[0].cursor, grid.params[1].cursor}; }
  std::pair<int, int> chunks() const { return {grid.params[0].curChunk, grid.params[1].curChunk}; }
};

TEST_F(ContainersTest, ChunkCombinationsAndOffsetsRunTheFirstParameterFastest) {
  {
    TwoParams t(7, 3, 3, 2);  // 3 chunks of parameter 0, 2 of parameter 1
    std::vector<std::pair<int, int>> seen;
    while (!t.grid.NextChunk()) {
      seen.push_back(t.chunks());
      // Each new combination starts at its chunks' first points.
      EXPECT_EQ(t.cursors(), (std::pair<int, int>{t.grid.params[0].chunkFirst[t.chunks().first],
                                                  t.grid.params[1].chunkFirst[t.chunks().second]}));
    }
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}}));
    EXPECT_EQ(t.chunks(), (std::pair<int, int>{0, 0}));
  }
  {
    W38_ParamGrid<2> grid;
    grid.SetOffsetRange(-1, 1);
    std::vector<std::pair<int, int>> seen{{grid.params[0].offset, grid.params[1].offset}};
    while (!grid.NextOffset()) seen.push_back({grid.params[0].offset, grid.params[1].offset});
    ASSERT_EQ(seen.size(), 9u);
    EXPECT_EQ(seen[0], (std::pair<int, int>{-1, -1}));
    EXPECT_EQ(seen[1], (std::pair<int, int>{0, -1}));
    EXPECT_EQ(seen[3], (std::pair<int, int>{-1, 0}));
    EXPECT_EQ(seen[8], (std::pair<int, int>{1, 1}));
  }
}

TEST_F(ContainersTest, ChunkWalkVisitsTheCombinationAndAddressesItsTableCells) {
  // Parameter 0 in chunks [0, 2] and [2, 4], parameter 1 in one of 2 points;
  // the table holds 3 x 2 cells, the last parameter fastest.
  TwoParams t(5, 3, 2, 2);
  for (int k = 0; k < 5; ++k) t.grid.params[0].points.data[k] = 10.0 + k;
  for (int k = 0; k < 2; ++k) t.grid.params[1].points.data[k] = 20.0 + k;
  ASSERT_TRUE(t.grid.AllocTable());
  EXPECT_EQ(t.grid.count, 6u);
  EXPECT_EQ(t.grid.params[0].stride, 2);
  EXPECT_EQ(t.grid.params[1].stride, 1);
  ASSERT_FALSE(t.grid.NextChunk());  // parameter 0 in its second chunk

  struct Visit {
    double y, gamma;
    int64_t cell;
    bool operator==(const Visit& o) const { return y == o.y && gamma == o.gamma && cell == o.cell; }
  };
  W38_ChunkCursor<2> walk(t.grid);
  std::vector<Visit> seen;
  do seen.push_back({walk.Coord(0), walk.Coord(1), walk.Cell()});
  while (!walk.Next());
  EXPECT_EQ(seen, (std::vector<Visit>{{12, 20, 0}, {13, 20, 2}, {14, 20, 4},
                                      {12, 21, 1}, {13, 21, 3}, {14, 21, 5}}));
  // Done: back at the chunk's start.
  EXPECT_EQ(walk.cursor[0], 2);
  EXPECT_EQ(walk.cursor[1], 0);

  // A walk resumes at the cursors the grid holds (where the last step left
  // off) and hands its own back.
  t.grid.params[0].cursor = 3;
  t.grid.params[1].cursor = 1;
  W38_ChunkCursor<2> resumed(t.grid);
  EXPECT_EQ(resumed.Cell(), 3);
  EXPECT_FALSE(resumed.Next());
  resumed.StoreInto(t.grid);
  EXPECT_EQ(t.cursors(), (std::pair<int, int>{4, 1}));
  EXPECT_TRUE(resumed.Next());
}

TEST_F(ContainersTest, ChunkWalkKeepsCellAndBorderCurrentAcrossWraps) {
  // Parameter 0 in chunks [0, 3] and [3, 5], parameter 1 in one chunk of 4
  // points: every cell of the walk, after each wrap too, has the table
  // index, the interior test and the coordinates the cursors give.
  TwoParams t(6, 4, 4, 4);
  ASSERT_TRUE(t.grid.AllocTable());
  for (int i = 0; i < 2; ++i) {
    W38_DblArray& points = t.grid.params[i].points;
    for (int k = 0; k < points.count; ++k) points.data[k] = 100.0 * i + k;
  }
  for (int chunk = 0; chunk < 2; ++chunk) {
    W38_ChunkCursor<2> walk(t.grid);
    int visited = 0;
    do {
      ++visited;
      int64_t cell = 0;
      bool interior = true;
      for (int i = 0; i < 2; ++i) {
        cell += (walk.cursor[i] - walk.first[i]) * walk.stride[i];
        if (walk.cursor[i] <= walk.first[i] || walk.cursor[i] >= walk.last[i]) interior = false;
        EXPECT_EQ(walk.Coord(i), 100.0 * i + walk.cursor[i]);
      }
      EXPECT_EQ(walk.Cell(), cell) << walk.cursor[0] << " " << walk.cursor[1];
      EXPECT_EQ(walk.Interior(), interior) << walk.cursor[0] << " " << walk.cursor[1];
    } while (!walk.Next());
    EXPECT_EQ(visited, (chunk == 0 ? 4 : 3) * 4);
    t.grid.NextChunk();
  }
}

TEST_F(ContainersTest, ChunkTableTooLargeForTheHostAllocatorFails) {
  // 23171 x 23171 cells fit an unsigned 32-bit count, but their bytes do
  // not: taken in 32 bits they would wrap to a block of 194,632 bytes.
  TwoParams t(23171, 23171, 23171, 23171);
  const uint64_t before = h.allocationCount();
  EXPECT_FALSE(t.grid.AllocTable());
  EXPECT_EQ(t.grid.values, nullptr);
  EXPECT_EQ(t.grid.count, 0u);
  EXPECT_EQ(h.allocationCount(), before);

  // A product that overflows the 32-bit count fails as well.
  TwoParams big(70000, 70000, 70000, 70000);
  EXPECT_FALSE(big.grid.AllocTable());
}

TEST_F(ContainersTest, MaximaListKeepsNewestFirstAndDropsBelowTheBand) {
  W38_MaximumPointPool<2> pool;
  W38_MaximumPointList<2> list(&pool);
  EXPECT_EQ(list.PopFront(), nullptr);
  EXPECT_EQ(list.Count(), 0);
  for (double v : {5.0, 3.0, 4.0, std::nan("")}) {
    W38_MaximumPoint<2>* node = list.NewFront();
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->value, h.hugeDouble());
    EXPECT_EQ(node->tube, 0);
    node->value = v;
  }
  list.DropBelow(4.0);  // [NaN, 4, 3, 5] -> [4, 5]
  std::vector<double> left;
  for (const W38_MaximumPoint<2>* n = list.Head(); n; n = n->next) left.push_back(n->value);
  EXPECT_EQ(left, (std::vector<double>{4.0, 5.0}));

  W38_MaximumPoint<2>* front = list.PopFront();
  ASSERT_NE(front, nullptr);
  EXPECT_EQ(front->next, nullptr);
  W38_MaximumPointList<2> other(&pool);
  other.PushFront(front);
  EXPECT_EQ(other.Count(), 1);
  EXPECT_EQ(list.Count(), 1);
}

// The list against a plain model of it, on random sequences of pushes,
// pops, discards, drops with rising, falling, equal, infinite and NaN thresholds,
// node values with NaN and infinities among many equal ones, and the
// operations that look at the list in between.
TEST_F(ContainersTest, MaximaListFollowsAModelOfItsOperations) {
  typedef W38_MaximumPoint<2> Node;
  struct Entry {
    double value;
    int tag;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::nan("");
  const double specials[] = {nan, inf, -inf};
  for (unsigned seed = 1; seed <= 6; ++seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> percent(0, 99);
    std::uniform_int_distribution<int> level(0, 40);
    W38_MaximumPointPool<2> pool;
    W38_MaximumPointList<2> list(&pool);
    std::vector<Entry> model;  // newest first
    double threshold = 0.0;    // rises by small steps, now and then falls
    int tag = 0;
    auto drop = [&](double t) {
      std::vector<Entry> kept;
      for (const Entry& e : model)
        if (e.value >= t) kept.push_back(e);
      model.swap(kept);
    };
    auto same = [&](W38_MaximumPointList<2>& l) {
      std::vector<Entry> seen;
      for (const Node* n = l.Head(); n; n = n->next) seen.push_back({n->value, int(n->coord[0])});
      if (seen.size() != model.size()) return false;
      for (size_t i = 0; i < seen.size(); ++i)
        if (seen[i].tag != model[i].tag) return false;
      return true;
    };
    for (int op = 0; op < 100000; ++op) {
      const int p = percent(random);
      // Every other seed looks at the list rarely, so that it grows long.
      if (p >= 90 && seed % 2 == 0 && percent(random) < 97) continue;
      if (p < 60) {
        // Values around the threshold, so that drops keep some and not others.
        double v = threshold + (level(random) - 20) * 0.25;
        if (percent(random) < 3) v = specials[percent(random) % 3];
        Node* node = list.NewFront();
        ASSERT_NE(node, nullptr);
        node->value = v;
        node->coord[0] = ++tag;
        model.insert(model.begin(), Entry{v, tag});
      } else if (p < 90) {
        const int how = percent(random);
        if (how < 70) threshold += level(random) * 0.01;  // rising or equal
        else if (how < 90) threshold -= level(random) * 0.1;
        double t = threshold;
        if (how >= 96) t = specials[how % 3];
        list.DropBelow(t);
        drop(t);
      } else if (p < 93) {
        ASSERT_EQ(list.Count(), int(model.size())) << seed << " " << op;
      } else if (p < 96) {
        Node* front = list.PopFront();
        ASSERT_EQ(front == nullptr, model.empty()) << seed << " " << op;
        if (!front) continue;
        ASSERT_EQ(int(front->coord[0]), model.front().tag) << seed << " " << op;
        if (percent(random) < 50) {
          list.PushFront(front);  // back where it was
        } else {
          list.Discard(front);
          model.erase(model.begin());
        }
      } else if (p < 99) {
        ASSERT_TRUE(same(list)) << seed << " " << op;
      } else {
        list.Recycle();
        model.clear();
      }
    }
    EXPECT_TRUE(same(list)) << seed;
  }
}

TEST_F(ContainersTest, TableWalkerVisitsTheRowsOfOneKindOfTable) {
  // Four tables over two parameters: arg-max over 0 (3 rows, 1 appended),
  // direct over 1 (2 rows), arg-max without cells, arg-max over 1 (2 rows,
  // none appended).
  W38_DblArray grid0, grid1;
  ASSERT_TRUE(grid0.SetCount(3));
  ASSERT_TRUE(grid1.SetCount(2));
  grid0.prevCount = 2;
  grid1.prevCount = 2;
  W38_Table1ArgFuncData tables[4];
  const ArgMaxTableSpec specs[4] = {{0, 3, true}, {1, 1, false}, {0, 3, true}, {1, 3, true}};
  for (int t = 0; t < 4; ++t) {
    tables[t].args = specs[t].argParam == 0 ? &grid0 : &grid1;
    tables[t].argParam = specs[t].argParam;
    tables[t].width = specs[t].width;
    if (t != 2) {
      ASSERT_TRUE(tables[t].Allocate());
    }
  }
  const W38_TableSet set{tables, specs, 4};
  struct Case {
    bool argMax, fromStart;
    std::vector<std::pair<int, int>> visits;  // table, first row
  };
  const Case cases[] = {
      {true, true, {{0, 0}, {3, 0}}},
      {true, false, {{0, 2}}},  // only the appended row of table 0
      {false, true, {{1, 0}}},
      {false, false, {}},  // table 1 has no appended row
  };
  for (const Case& c : cases) {
    W38_TableCursor cursor;
    std::vector<std::pair<int, int>> seen;
    while (W38_NextTableRow(cursor, set, 2, c.argMax, c.fromStart))
      seen.push_back({cursor.table, tables[cursor.table].rowCursor});
    EXPECT_EQ(seen, c.visits) << c.argMax << c.fromStart;
    EXPECT_EQ(cursor.state, kW38CursorDone);
    EXPECT_FALSE(W38_NextTableRow(cursor, set, 2, c.argMax, c.fromStart));  // stays done
  }
  // A direct table whose rows have not grown with its grid has none to
  // compute.
  ASSERT_TRUE(grid1.SetCount(3));
  W38_TableCursor cursor;
  EXPECT_FALSE(W38_NextTableRow(cursor, set, 2, false, true));
}

}  // namespace
