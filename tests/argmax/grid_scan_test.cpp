// The two passes of deep search on their own, in the test executable with
// the stand-in's allocator and a frozen clock: pass 0 fills the chunk table
// in walk order, pass 1 takes the local maxima of a table full of ties,
// missing values and NaN; both split into steps of any budget and compared
// with a plain reading of their rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "blocks/argmax/grid_scan.h"
#include "framework/services.h"
#include "tests/argmax/bound_host_test.h"

namespace {

class GridScanTest : public BoundHostTest {
 protected:
  void SetUp() override {
    BoundHostTest::SetUp();
    h.setClock(0);
  }
};

// 12 x 9 points in chunks of 6 and 5 (boundary points shared), y_k = k and
// gamma_k = 100 + k, steps 1 and 2.
struct ChunkedSearch {
  W38_Search<2> s;
  ChunkedSearch() {
    const int counts[2] = {12, 9}, lens[2] = {6, 5};
    for (int i = 0; i < 2; ++i) {
      W38_Parameter<2>& p = s.grid.params[i];
      p.AllocPoints(counts[i]);
      for (int k = 0; k < counts[i]; ++k) p.points.data[k] = 100.0 * i + k;
      p.step = i + 1.0;
      p.chunkLen = lens[i];
      p.SplitIntoChunks();
    }
  }
  ~ChunkedSearch() { s.Free(); }
  int64_t Cell(int c0, int c1) const {
    const W38_Parameter<2>* p = s.grid.params;
    return (c0 - p[0].chunkFirst[p[0].curChunk]) * p[0].stride +
           (c1 - p[1].chunkFirst[p[1].curChunk]) * p[1].stride;
  }
  int First(int i) const { return s.grid.params[i].chunkFirst[s.grid.params[i].curChunk]; }
  int Last(int i) const { return s.grid.params[i].chunkLast[s.grid.params[i].curChunk]; }
};

struct Found {
  double value, y, gamma;
  bool operator==(const Found& o) const {
    return std::memcmp(this, &o, sizeof o) == 0;  // NaN-safe, bit for bit
  }
};

// The rules of a local maximum read plainly, for every cell of the current
// chunk combination in walk order (newest first, as the list keeps them).
std::vector<Found> LocalMaxima(const ChunkedSearch& t, bool noPlateau) {
  const double* table = t.s.grid.values;
  const double huge = HugeDouble;
  auto hasValue = [huge](double v) { return v < huge || v > huge; };
  std::vector<Found> found;
  for (int c1 = t.First(1); c1 <= t.Last(1); ++c1) {
    for (int c0 = t.First(0); c0 <= t.Last(0); ++c0) {
      const double cv = table[t.Cell(c0, c1)];
      bool isMax = hasValue(cv), plateau = noPlateau;
      for (int o1 = -1; o1 <= 1 && isMax; ++o1) {
        for (int o0 = -1; o0 <= 1 && isMax; ++o0) {
          const int q0 = c0 + o0, q1 = c1 + o1;
          if ((o0 == 0 && o1 == 0) || q0 < t.First(0) || q0 > t.Last(0) || q1 < t.First(1) ||
              q1 > t.Last(1))
            continue;
          const double nv = table[t.Cell(q0, q1)];
          if (nv > cv && nv != huge) isMax = false;
          if (!hasValue(nv) || std::fabs(nv - cv) > 1e-30) plateau = false;
        }
      }
      if (isMax && !plateau)
        found.insert(found.begin(), Found{cv, t.s.grid.params[0].points.data[c0],
                                          t.s.grid.params[1].points.data[c1]});
    }
  }
  return found;
}

TEST_F(GridScanTest, LocalMaximaOfTablesFullOfTiesMatchTheRules) {
  std::mt19937 random(7);
  const double values[] = {0.0, 1e-31, 1.0, 2.0, 2.0, 2.0, HugeDouble, NAN, INFINITY};
  for (int round = 0; round < 60; ++round) {
    ChunkedSearch t;
    ASSERT_TRUE(t.s.grid.AllocTable());
    const bool noPlateau = round % 2 == 1;
    const int budget = 1 + int(random() % 40);
    for (;;) {  // every chunk combination
      for (int c1 = t.First(1); c1 <= t.Last(1); ++c1)
        for (int c0 = t.First(0); c0 <= t.Last(0); ++c0)
          t.s.grid.values[t.Cell(c0, c1)] = values[random() % 9];
      const std::vector<Found> expected = LocalMaxima(t, noPlateau);
      const int chunk0 = t.s.grid.params[0].curChunk, chunk1 = t.s.grid.params[1].curChunk;
      PhaseProgress progress{0.0, 1e9};
      W38_StepStatus status;
      int steps = 0;
      do {
        status = W38_LocalMaximaStep(t.s, W38_ScanSettings{budget, 0.0, noPlateau}, progress);
        ASSERT_LT(++steps, 1000);
      } while (status.kind == W38_StepStatus::More);
      std::vector<Found> seen;
      for (W38_MaximumPoint<2>* p = t.s.candidateMaxima.Head(); p; p = p->next) {
        seen.push_back(Found{p->value, p->coord[0], p->coord[1]});
        EXPECT_EQ(p->step[0], 1.0);
        EXPECT_EQ(p->step[1], 2.0);
      }
      t.s.candidateMaxima.Clear();
      EXPECT_EQ(seen, expected) << "round " << round << " budget " << budget << " chunks "
                                << chunk0 << " " << chunk1;
      if (status.kind == W38_StepStatus::PhaseDone) break;
      ASSERT_EQ(status.kind, W38_StepStatus::ChunkDone);
    }
  }
}

TEST_F(GridScanTest, PassZeroFillsTheChunkTableInWalkOrderWithAnyBudget) {
  for (int budget : {1, 2, 5, 6, 7, 11, 1000}) {
    ChunkedSearch t;
    ASSERT_TRUE(t.s.grid.AllocTable());
    std::vector<std::pair<double, double>> order;
    auto eval = [&order](const double (&x)[2]) {
      order.push_back({x[0], x[1]});
      return x[0] == 3.0 ? HugeDouble : x[0] * 1000.0 + x[1];
    };
    const W38_TableSet noTables{nullptr, nullptr, 0};
    for (;;) {
      t.s.grid.FillNoValue();
      order.clear();
      PhaseProgress progress{0.0, 1e9};
      W38_StepStatus status;
      int steps = 0;
      const size_t cells = size_t(t.Last(0) - t.First(0) + 1) * (t.Last(1) - t.First(1) + 1);
      do {
        // A step takes its budget of points, or what is left.
        const size_t before = order.size();
        status = W38_ScanStep<true>(t.s, W38_ScanSettings{budget, 0.0, false}, noTables, eval,
                                    progress);
        EXPECT_EQ(order.size() - before, std::min(size_t(budget), cells - before));
        ASSERT_LT(++steps, 1000);
      } while (status.kind == W38_StepStatus::More);
      ASSERT_EQ(status.kind, W38_StepStatus::PhaseDone);
      std::vector<std::pair<double, double>> expected;
      for (int c1 = t.First(1); c1 <= t.Last(1); ++c1) {
        for (int c0 = t.First(0); c0 <= t.Last(0); ++c0) {
          const double y = c0, gamma = 100.0 + c1;
          expected.push_back({y, gamma});
          EXPECT_EQ(t.s.grid.values[t.Cell(c0, c1)], y == 3.0 ? HugeDouble : y * 1000.0 + gamma)
              << "budget " << budget << " cell " << c0 << " " << c1;
        }
      }
      EXPECT_EQ(order, expected) << "budget " << budget;
      EXPECT_EQ(progress.done, double(expected.size()));
      // Back at the combination's start.
      EXPECT_EQ(t.s.grid.params[0].cursor, t.First(0));
      EXPECT_EQ(t.s.grid.params[1].cursor, t.First(1));
      if (t.s.grid.NextChunk()) break;
    }
  }
}

// A table that names no parameter is the block's to show: the scan shows
// nothing and says in its status whether a point with a value met it.
TEST_F(GridScanTest, TableWithoutParameterComesBackInTheStatus) {
  h.recordEvents();
  W38_Table1ArgFuncData table;
  table.argParam = 2;  // of parameters 0 and 1
  ArgMaxTableSpec spec;
  spec.argParam = 2;
  spec.width = 3;
  spec.argMax = true;
  const W38_TableSet tables{&table, &spec, 1};
  for (bool valued : {false, true}) {
    ChunkedSearch t;
    ASSERT_TRUE(t.s.grid.AllocTable());
    t.s.grid.FillNoValue();
    auto eval = [valued](const double (&x)[2]) { return valued ? x[0] + x[1] : HugeDouble; };
    PhaseProgress progress = W38_PhaseOf(1e9);
    const W38_StepStatus status =
        W38_ScanStep<true>(t.s, W38_ScanSettings{1000, 0.0, false}, tables, eval, progress);
    EXPECT_EQ(status.kind, W38_StepStatus::PhaseDone) << valued;
    EXPECT_EQ(status.badIndex, valued);
  }
  EXPECT_EQ(h.eventCount("zelMessageBox"), 0u);
}

}  // namespace
