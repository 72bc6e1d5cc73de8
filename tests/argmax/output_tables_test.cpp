// The arg-max tables' own work, in the test executable with the stand-in's
// allocator: the rows added for the maxima (mode 5) and the refinement of
// the rows (mode 6), each with its status, beside a table that names no
// parameter, and one result each against a hand computation.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "blocks/argmax/output_tables.h"
#include "framework/services.h"
#include "library/alloc.h"
#include "tests/argmax/bound_host_test.h"

namespace {

class OutputTablesTest : public BoundHostTest {
 protected:
  void SetUp() override {
    BoundHostTest::SetUp();
    h.setClock(0);
  }
};

// y on 0, 1 (end step 0.25) and gamma on 0, 0.5, 1; two arg-max tables over
// gamma's points, the second naming no parameter. Rows: y, gamma, value.
struct GammaTables {
  W38_ParamGrid<2> grid;
  W38_Table1ArgFuncData tables[2];
  ArgMaxTableSpec specs[2];

  GammaTables() {
    for (int i = 0; i < 2; ++i) {
      W38_Parameter<2>& p = grid.params[i];
      p.from = 0.0;
      p.to = 1.0;
      p.step = i == 0 ? 1.0 : 0.5;
      p.endStep = 0.25;
      p.BuildPoints();
    }
    const int argParams[2] = {1, 2};
    for (int t = 0; t < 2; ++t) {
      specs[t].argParam = argParams[t];
      specs[t].width = 3;
      specs[t].argMax = true;
      tables[t].args = &grid.params[1].points;
      tables[t].argParam = argParams[t];
      tables[t].width = 3;
      tables[t].Allocate();
    }
  }
  W38_TableSet Set() { return W38_TableSet{tables, specs, 2}; }
  std::vector<double> Row(int t, int r) const {
    const double* row = tables[t].values + r * 3;
    return std::vector<double>(row, row + 3);
  }
  void SetRow(int t, int r, double y, double gamma, double value) {
    double* row = tables[t].values + r * 3;
    row[0] = y;
    row[1] = gamma;
    row[2] = value;
  }
};

// A maximum at (0.25, 0.75) appended to gamma's grid: each table grows by
// its row; only the table over gamma gets the maximum in it.
TEST_F(OutputTablesTest, MaximaRowsAddTheAppendedMaxima) {
  for (bool memory : {true, false}) {
    SCOPED_TRACE(memory);
    GammaTables t;
    W38_Parameter<2>& gamma = t.grid.params[1];
    ASSERT_TRUE(gamma.AppendPoints(1, false));
    gamma.points.data[3] = 0.75;
    W38_MaximumPoint<2> maximum;
    maximum.coord[0] = 0.25;
    maximum.coord[1] = 0.75;
    maximum.value = 9.0;
    gamma.appended = static_cast<W38_MaximumPoint<2>**>(W38_AllocArray(1, sizeof(void*)));
    ASSERT_NE(gamma.appended, nullptr);
    gamma.appended[0] = &maximum;
    gamma.appendedCount = 1;
    t.SetRow(0, 1, 1.0, 0.5, 2.0);
    if (!memory) h.failNthAllocation(1);
    const W38_StepStatus status = W38_AddMaximaRows(t.grid, t.Set());
    h.clearAllocationFailures();
    if (!memory) {
      EXPECT_EQ(status.kind, W38_StepStatus::OutOfMemory);
      EXPECT_EQ(status.code, kW38OomArgMaxRows);
      EXPECT_EQ(t.tables[0].rows, 3);  // unchanged
      continue;
    }
    EXPECT_EQ(status.kind, W38_StepStatus::More);
    ASSERT_EQ(t.tables[0].rows, 4);
    EXPECT_EQ(t.Row(0, 1), (std::vector<double>{1.0, 0.5, 2.0}));
    EXPECT_EQ(t.Row(0, 3), (std::vector<double>{0.25, 0.75, 9.0}));
    ASSERT_EQ(t.tables[1].rows, 4);
    EXPECT_EQ(t.Row(1, 3), (std::vector<double>(3, HugeDouble)));
  }
}

// f = -|y - gamma|, the rows as the scan left them (the first y of the
// best value). By hand, with offsets -1..1: at gamma 0.5 the first cycle
// (y step 0.5) moves y from 0 to 0.5 (value 0), the second (step 0.25)
// finds nothing better and the step has reached the end step; the rows at
// gamma 0 and 1 stay. The table that names no parameter is passed over.
TEST_F(OutputTablesTest, RefinedRowsKeepTheirArgumentAndFindTheBestY) {
  ArgMaxRefineSettings settings{};
  settings.toEndSteps = 1;
  settings.toDf = 0;
  settings.dfCycles = 5;
  settings.dfDelta = 1e-5;
  settings.gridSize = 1;
  auto eval = [](const double (&x)[2]) { return -std::fabs(x[0] - x[1]); };
  for (int budget : {1, 1000}) {
    SCOPED_TRACE(budget);
    GammaTables t;
    t.SetRow(0, 0, 0.0, 0.0, 0.0);
    t.SetRow(0, 1, 0.0, 0.5, -0.5);
    t.SetRow(0, 2, 1.0, 1.0, 0.0);
    t.SetRow(1, 1, 0.0, 0.5, -0.5);
    W38_TableCursor cursor;
    W38_RefineCell<2> cell;
    PhaseProgress progress = W38_PhaseOf(3.0);
    W38_StepStatus status;
    int steps = 0;
    do {
      status = W38_RefineTablesStep(t.grid, t.Set(), cursor, cell, settings, budget, eval, progress);
      ASSERT_LT(++steps, 100);
    } while (status.kind == W38_StepStatus::More);
    EXPECT_EQ(status.kind, W38_StepStatus::PhaseDone);
    // Three units a row: two cycles and the write.
    EXPECT_EQ(steps, budget == 1 ? 9 : 1);
    EXPECT_EQ(progress.done, 3.0);
    EXPECT_EQ(t.Row(0, 0), (std::vector<double>{0.0, 0.0, 0.0}));
    EXPECT_EQ(t.Row(0, 1), (std::vector<double>{0.5, 0.5, 0.0}));
    EXPECT_EQ(t.Row(0, 2), (std::vector<double>{1.0, 1.0, 0.0}));
    EXPECT_EQ(t.Row(1, 1), (std::vector<double>{0.0, 0.5, -0.5}));
  }
}

}  // namespace
