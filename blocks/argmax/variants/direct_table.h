#pragma once
// Direct output tables of an ArgMax instance: the target function itself
// tabulated along the grid of one maximised parameter for the current
// inputs. A table spec whose argMax flag is clear is a direct table (one
// value per row). The rows of the grid are computed in work mode 1, before
// the grid scan; after a deep search the rows appended for the maxima are
// computed in work mode 4. Each row is one unit of tactcount_setup.
//
// The operations are templates over the block; in an instance without
// direct tables they find no table and the tabulation modes pass on.
#include "blocks/argmax/argmax_common.h"
#include "blocks/argmax/argmax_specs.h"
#include "library/outtable.h"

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
template <class Block>
double W38_DirectTableRows(const Block& b) {
  double rows = 0.0;
  for (int t = 0; t < Block::kTableCount; ++t)
    if (!Block::Instance::kTables[t].argMax && b.outTables[t].args)
      rows += b.outTables[t].args->count;
  return rows;
}

// Moves the tabulation cursor to the next direct table with rows to
// compute: from row 0 (fromStart), or from the first row appended for the
// maxima. False when no table is left.
template <class Block>
bool W38_NextTabulationCell(Block& b, bool fromStart) {
  typename Block::Cursor& c = b.tabulationCursor;
  if (c.state == 0) {
    c.state = 1;
    c.table = -1;
  }
  if (c.state != 1) return false;
  for (;;) {
    ++c.table;
    if (c.table >= Block::kTableCount) {
      c.state = 2;
      return false;
    }
    if (Block::Instance::kTables[c.table].argMax) continue;
    W38_Table1ArgFuncData& table = b.outTables[c.table];
    const W38_DblArray* args = table.args;
    // A table without cells for all its rows has nothing to compute.
    if (!args || !table.values || table.width < 1 || table.rows < args->count ||
        table.argParam < 0 || table.argParam >= Block::N)
      continue;
    table.rowCursor = fromStart ? 0 : args->prevCount;
    if (table.rowCursor >= args->count) continue;
    return true;
  }
}

// The function at the table's argument value of the cursor's row, into the
// row. The other parameters hold their fixed values.
template <class Block>
void W38_TabulateRow(Block& b, W38_Table1ArgFuncData& table) {
  for (int i = 0; i < Block::N; ++i) {
    auto& p = b.paramGrid.params[i];
    p.coord = i == table.argParam ? table.args->data[table.rowCursor] : p.value;
  }
  table.values[int64_t(table.rowCursor) * table.width] = b.Evaluate();
}

// Work mode 1: the rows of the grid.
template <class Block>
void W38_TabulateStep(Block& b) {
  if (b.tabulationCursor.state == 0 && !b.NextTabulationCell(true)) {
    b.NextPhase(false);
    return;
  }
  for (int k = 0; k < b.tactcount_setup; ++k) {
    if (b.tabulationCursor.state != 1) {
      b.NextPhase(false);
      return;
    }
    W38_Table1ArgFuncData& table = b.outTables[b.tabulationCursor.table];
    b.tabulateProgress.done += 1.0;
    W38_TabulateRow(b, table);
    if (++table.rowCursor >= table.args->count && !b.NextTabulationCell(true)) {
      b.NextPhase(false);  // on to the grid scan
      return;
    }
  }
}

// Work mode 4: the rows appended for the maxima.
template <class Block>
void W38_TabulateMaximaStep(Block& b) {
  if (b.tabulationCursor.state == 0 && !b.NextTabulationCell(false)) {
    b.NextPhase(false);
    return;
  }
  for (int k = 0; k < b.tactcount_setup; ++k) {
    if (b.tabulationCursor.state != 1) {
      b.NextPhase(false);
      return;
    }
    W38_Table1ArgFuncData& table = b.outTables[b.tabulationCursor.table];
    if (table.rowCursor < table.args->count) {
      b.tabulateMaximaProgress.done += 1.0;
      W38_TabulateRow(b, table);
    }
    if (++table.rowCursor >= table.args->count && !b.NextTabulationCell(false)) {
      b.NextPhase(false);  // on to the end of the search
      return;
    }
  }
  b.Start.Set(1);
}

// Entering work mode 4: every direct table grows by the rows appended to
// its argument's grid, which become the work of the mode. False after the
// out-of-memory report.
template <class Block>
bool W38_GrowDirectTables(Block& b) {
  for (int t = 0; t < Block::kTableCount; ++t) {
    if (Block::Instance::kTables[t].argMax) continue;
    const int grown = b.outTables[t].Grow();
    if (grown < 0) {
      b.ReportOutOfMemory(10);
      return false;
    }
    b.tabulateMaximaProgress.total += grown;
  }
  return true;
}
