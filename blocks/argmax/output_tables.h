#pragma once
// The output tables of a search: one walker over the rows of the tables of
// one kind (arg-max or direct), the rows added for the maxima of a deep
// search, and work mode 6, the refinement of the arg-max tables' cells.
// The direct tables' own work is in variants/direct_table.h.
#include <cstdint>

#include "blocks/argmax/refinement.h"
#include "blocks/argmax/search.h"
#include "blocks/argmax/search_status.h"

// Where a tabulation or a table refinement stands: its state
// (W38_CursorState) and the table it is on; the row is the table's
// rowCursor.
struct W38_TableCursor {
  int state = kW38CursorUnstarted;
  int table = -1;
};

// Moves the cursor to the next table of the kind (argMax) with rows to work
// on, at row 0 (fromStart) or at the first row appended for the maxima.
// A table without an argument grid or without cells for all its rows has
// none. False when no table is left (the cursor is then done).
inline bool W38_NextTableRow(W38_TableCursor& c, const W38_TableSet& set, int paramCount,
                             bool argMax, bool fromStart) {
  if (c.state == kW38CursorUnstarted) {
    c.state = kW38CursorOnRow;
    c.table = -1;
  }
  if (c.state != kW38CursorOnRow) return false;
  for (;;) {
    ++c.table;
    if (c.table >= set.count) {
      c.state = kW38CursorDone;
      return false;
    }
    if (set.specs[c.table].argMax != argMax) continue;
    W38_Table1ArgFuncData& table = set.tables[c.table];
    const W38_DblArray* args = table.args;
    if (!args || !table.values || table.argParam < 0 || table.argParam >= paramCount) continue;
    if (!argMax && (table.width < 1 || table.rows < args->count)) continue;
    table.rowCursor = fromStart ? 0 : args->prevCount;
    if (table.rowCursor >= args->count) continue;
    return true;
  }
}

// The rows of the grid over all arg-max tables: the total of work mode 6.
template <int N>
double W38_ArgMaxTableRows(const W38_ParamGrid<N>& grid, const W38_TableSet& set) {
  double rows = 0.0;
  for (int t = 0; t < set.count; ++t) {
    const int arg = set.tables[t].argParam;
    if (set.specs[t].argMax && arg >= 0 && arg < N) rows += grid.params[arg].points.prevCount;
  }
  return rows;
}

// Entering work mode 5: every arg-max table grows by the rows of the
// maxima appended to its argument's grid, each row the maximum itself.
template <int N>
W38_StepStatus W38_AddMaximaRows(const W38_ParamGrid<N>& grid, const W38_TableSet& set) {
  for (int t = 0; t < set.count; ++t) {
    if (!set.specs[t].argMax) continue;
    W38_Table1ArgFuncData& table = set.tables[t];
    const int grown = table.Grow();
    if (grown < 0) return W38_StepStatus::NoMemory(kW38OomArgMaxRows);
    if (grown == 0 || table.argParam < 0 || table.argParam >= N) continue;
    const W38_Parameter<N>& p = grid.params[table.argParam];
    for (int k = 0; k < p.appendedCount && p.points.prevCount + k < table.rows; ++k) {
      double* row = table.values + int64_t(p.points.prevCount + k) * table.width;
      const W38_MaximumPoint<N>* e = p.appended[k];
      for (int i = 0; i < N; ++i) row[i] = e->coord[i];
      row[N] = e->value;
    }
  }
  return W38_StepStatus::Go();
}

// One step of work mode 6: the rows of the grid of each arg-max table, in
// table order, each refined until done; a row is a unit of the budget.
template <int N, class Eval>
W38_StepStatus W38_RefineTablesStep(W38_ParamGrid<N>& grid, const W38_TableSet& set,
                                    W38_TableCursor& cursor, W38_RefineCell<N>& cell,
                                    const ArgMaxRefineSettings& settings, int budget, Eval& eval,
                                    PhaseProgress& progress) {
  // A new table starts with no cell taken.
  auto next = [&]() {
    if (cursor.state != kW38CursorDone) cell.row = -1;
    return W38_NextTableRow(cursor, set, N, true, true);
  };
  if (cursor.state == kW38CursorUnstarted && !next()) return W38_StepStatus::Done();
  for (int k = 0; k < budget; ++k) {
    if (cursor.state != kW38CursorOnRow) return W38_StepStatus::Done();
    W38_Table1ArgFuncData& table = set.tables[cursor.table];
    if (W38_RefineTableRow(grid, table, cell, settings, eval, progress)) {
      ++table.rowCursor;
      if (table.rowCursor >= grid.params[table.argParam].points.prevCount && !next())
        return W38_StepStatus::Done();
    }
  }
  return W38_StepStatus::Go();
}
