#pragma once
// Direct output tables of an ArgMax instance: the target function itself
// tabulated along the grid of one maximised parameter for the current
// inputs. A table spec whose argMax flag is clear is a direct table (one
// value per row). The rows of the grid are computed in work mode 1, before
// the grid scan; after a deep search the rows appended for the maxima are
// computed in work mode 4. Each row is one unit of the step budget.
//
// In an instance without direct tables the walker finds no table and the
// tabulation modes pass on.
#include "blocks/argmax/output_tables.h"

// Number of the instance's tables that are arg-max tables (argMax set) or
// direct tables (argMax clear).
template <class Inst>
constexpr int W38_CountTables(bool argMax) {
  int n = 0;
  for (const ArgMaxTableSpec& table : Inst::kTables)
    if (table.argMax == argMax) ++n;
  return n;
}

// The rows of the grid over all direct tables: the total of work mode 1.
inline double W38_DirectTableRows(const W38_TableSet& set) {
  double rows = 0.0;
  for (int t = 0; t < set.count; ++t)
    if (!set.specs[t].argMax && set.tables[t].args) rows += set.tables[t].args->count;
  return rows;
}

// One step of work mode 1 (fromStart: the rows of the grid) or 4 (the rows
// appended for the maxima). A row holds the function at the table's
// argument value of the row, the other parameters at their fixed values.
template <int N, class Eval>
W38_StepStatus W38_TabulateDirectStep(const W38_ParamGrid<N>& grid, const W38_TableSet& set,
                                      W38_TableCursor& cursor, bool fromStart, int budget,
                                      Eval& eval, PhaseProgress& progress) {
  if (cursor.state == kW38CursorUnstarted && !W38_NextTableRow(cursor, set, N, false, fromStart))
    return W38_StepStatus::Done();
  double x[N];
  for (int k = 0; k < budget; ++k) {
    if (cursor.state != kW38CursorOnRow) return W38_StepStatus::Done();
    W38_Table1ArgFuncData& table = set.tables[cursor.table];
    progress.done += 1.0;
    for (int i = 0; i < N; ++i)
      x[i] = i == table.argParam ? table.args->data[table.rowCursor] : grid.params[i].value;
    table.values[int64_t(table.rowCursor) * table.width] = eval(x);
    if (++table.rowCursor >= table.args->count &&
        !W38_NextTableRow(cursor, set, N, false, fromStart))
      return W38_StepStatus::Done();
  }
  return W38_StepStatus::Go();
}

// Entering work mode 4: every direct table grows by the rows appended to
// its argument's grid, which become the work of the mode.
inline W38_StepStatus W38_GrowDirectTables(const W38_TableSet& set, PhaseProgress& progress) {
  for (int t = 0; t < set.count; ++t) {
    if (set.specs[t].argMax) continue;
    const int grown = set.tables[t].Grow();
    if (grown < 0) return W38_StepStatus::NoMemory(kW38OomDirectRows);
    progress.total += grown;
  }
  return W38_StepStatus::Go();
}
