#pragma once
// Work mode 2, the grid scan. Without deep search one pass evaluates every
// point of the grid, keeps the band of equal maxima as it goes and records
// the best point per row of each arg-max table. With deep search the grid
// is scanned one chunk combination at a time: pass 0 fills the chunk's
// value table, pass 1 takes its local maxima as candidates for refinement.
// A step does at most the unit budget and stops once kW38StepBudgetMs has
// passed (the clock is read after every unit). The scan shows nothing: what
// it meets goes back in its status.
#include <algorithm>
#include <cstdint>
#include <limits>

#include "blocks/argmax/search.h"
#include "blocks/argmax/search_status.h"
#include "platform/kernel.h"

// The arg-max tables the scan writes, resolved once per step: per table the
// rows, the parameter whose cursor picks the row and the row width.
template <int N>
struct W38_ScanTables {
  struct Target {
    double* values;
    int argParam;
    int64_t width;
  };
  // A table's row during a run along parameter 0: fixed unless the table
  // is over parameter 0 (then the next row at each point).
  struct RunRow {
    double* row;
    int64_t step;
  };
  Target targets[kW38MaxTables];
  RunRow runRows[kW38MaxTables];
  int count = 0;
  bool badIndex = false;     // an arg-max table names no parameter
  bool badIndexMet = false;  // ... and a point with a value came (W38_StepStatus::badIndex)

  explicit W38_ScanTables(const W38_TableSet& set) {
    for (int t = 0; t < set.count && t < kW38MaxTables; ++t) {
      if (!set.specs[t].argMax) continue;
      const W38_Table1ArgFuncData& table = set.tables[t];
      if (table.argParam < 0 || table.argParam >= N) {
        badIndex = true;
        continue;
      }
      if (!table.values) continue;
      Target& target = targets[count++];
      target.values = table.values;
      target.argParam = table.argParam;
      target.width = table.width;
    }
  }

  // The rows of the point at the cursors, for a run along parameter 0.
  void StartRun(const int* cursor) {
    for (int k = 0; k < count; ++k) {
      const Target& t = targets[k];
      runRows[k].row = t.values + int64_t(cursor[t.argParam]) * t.width;
      runRows[k].step = t.argParam == 0 ? t.width : 0;
    }
  }
  // The rows of the run's next point.
  void NextInRun() {
    for (int k = 0; k < count; ++k) runRows[k].row += runRows[k].step;
  }

  // The best point seen at each argument value, in the rows of the run's
  // current point; equal values keep the point found first. A table that
  // names no parameter is met at the first valued point.
  template <class Point>
  void Record(double v, const Point& x, double huge) {
    if (badIndex) {
      badIndex = false;
      badIndexMet = true;
    }
    for (int k = 0; k < count; ++k) {
      double* row = runRows[k].row;
      const double best = row[N];
      if (W38_IsNoValue(best, huge) || v > best) {
        for (int i = 0; i < N; ++i) row[i] = x[i];
        row[N] = v;
      }
    }
  }
};

// A value in or above the band: it becomes the best value (a new band) or
// joins the equal maxima (the scan's band, which goes to the list of equal
// maxima, newest first, when the scan is done). False when there was no
// room for it. In line: the scan calls it at every point in the band.
template <int N, class Point>
[[gnu::always_inline]] inline bool W38_RecordCandidate(W38_Search<N>& s, double v, const Point& x, double d) {
  if (W38_IsNoValue(s.bestValue) || v > s.bestValue + d) {
    s.bestValue = v;
    s.band.Clear();
  } else {
    if (v < s.bestValue - d) return true;
    if (v > s.bestValue) {
      s.bestValue = v;
      s.band.DropBelowLater(s.bestValue - d);
    }
  }
  return s.band.Push(v, x);
}

// The points c of from..to whose cell at + (c - from) x step lies in
// 0..cells-1, as [*lo, *hi) (a step below 1 keeps the cell at `at`).
inline void W38_CellRange(int64_t at, int64_t step, int64_t cells, int from, int to, int* lo,
                          int* hi) {
  if (step < 1) {
    *lo = from;
    *hi = at >= 0 && at < cells ? to + 1 : from;
    return;
  }
  // The first c with a cell >= 0, and the first with a cell >= cells.
  const int64_t skip = at >= 0 ? 0 : (-at + step - 1) / step;
  const int64_t stop = at >= cells ? 0 : (cells - at + step - 1) / step;
  const int64_t n = int64_t(to) - from + 1;
  *lo = from + int(std::min(skip, n));
  *hi = from + int(std::min(std::max(stop, skip), n));
}

// What ended a run of pass 0 along parameter 0.
enum class W38_RunEnd { Last, TimeUp, NoMemory };

// The arg-max tables a run of pass 0 writes: none; one whose row stays
// (its best value kept in a register); one whose row moves with parameter
// 0; or any (and a table that names no parameter).
enum class W38_RunRows { None, OneFixed, OneMoving, Any };

// Pass 0 of one step: the run's points along parameter 0 (from its cursor
// to `to`), the other coordinates fixed. The callable is taken by value:
// the run keeps its argument record in a register. Made from the search,
// the tables and the callable; the rest is filled by name.
template <bool kDeep, int N, class Eval>
struct W38_ScanPass {
  W38_Search<N>& s;
  W38_ScanTables<N>& tables;
  Eval eval;
  double* table = nullptr;  // deep search: the chunk table
  int64_t cells = 0;        // its cells
  double huge = 0.0;        // the host's huge double
  double delta = 0.0;       // the band's width (W38_EqualDelta)
  double bandLow = 0.0;     // below it a value changes nothing (W38_BandLow)
  uint32_t t0 = 0;          // the step's start on the tick clock

  W38_ScanPass(W38_Search<N>& search, W38_ScanTables<N>& scanTables, const Eval& evaluator)
      : s(search), tables(scanTables), eval(evaluator) {}

  // Points from..to; `last` receives the last point taken. Deep search
  // writes each value into the point's cell of the chunk table, the cell
  // at + (c - from) x atStep; one outside the table is not written (the
  // walk keeps its cursors in the chunk, so this is only a guard).
  template <W38_RunRows kRows>
  W38_RunEnd Run(const double (&start)[N], const double* points, int from, int to, int64_t at,
                 int64_t atStep, int* last) {
    int inFrom = from, inTo = to + 1;
    if constexpr (kDeep) {
      W38_CellRange(at, atStep, cells, from, to, &inFrom, &inTo);
      if (inFrom != from || inTo != to + 1)
        return RunPoints<kRows, true>(start, points, from, to, at, atStep, inFrom, inTo, last);
    }
    return RunPoints<kRows, false>(start, points, from, to, at, atStep, inFrom, inTo, last);
  }

  // Run's loop; kGuarded: only the points inFrom..inTo-1 have a cell. Kept
  // out of line: the loop gets the registers to itself.
  template <W38_RunRows kRows, bool kGuarded>
  [[gnu::noinline]] W38_RunEnd RunPoints(const double (&start)[N], const double* points,
                                         int from, int to, int64_t at, int64_t atStep,
                                         int inFrom, int inTo, int* last) {
    constexpr bool kOne = kRows == W38_RunRows::OneFixed || kRows == W38_RunRows::OneMoving;
    double x[N];
    for (int i = 0; i < N; ++i) x[i] = start[i];
    double* row = kOne ? tables.runRows[0].row : nullptr;
    const int64_t rowStep = kRows == W38_RunRows::OneMoving ? tables.runRows[0].step : 0;
    const double noValue = huge;
    // A fixed row's best value; NaN while the row has no point, so that
    // any value v passes !(v <= rowBest) then (a value is never NaN).
    double rowBest = 0.0;
    if (kRows == W38_RunRows::OneFixed) {
      rowBest = row[N];
      if (W38_IsNoValue(rowBest, noValue)) rowBest = std::numeric_limits<double>::quiet_NaN();
    }
    double low = bandLow;
    W38_RunEnd end = W38_RunEnd::Last;
    int c = from;
    for (;; ++c) {
      x[0] = points[c];
      const double v = eval(x);
      if constexpr (kDeep) {
        if (!kGuarded || (c >= inFrom && c < inTo)) table[at] = v;
        at += atStep;
      }
      // A value: neither the missing value nor NaN.
      if (!W38_IsNoValue(v, noValue)) {
        if (kRows == W38_RunRows::OneFixed) {
          if (!(v <= rowBest)) {
            rowBest = v;
            for (int i = 0; i < N; ++i) row[i] = x[i];
            row[N] = v;
          }
        } else if (kRows == W38_RunRows::OneMoving) {
          const double best = row[N];
          if (W38_IsNoValue(best, noValue) || v > best) {
            for (int i = 0; i < N; ++i) row[i] = x[i];
            row[N] = v;
          }
        } else if (kRows == W38_RunRows::Any) {
          tables.Record(v, x, noValue);
        }
        if (!kDeep && !(v < low)) {
          // A copy of the point, so that x stays in registers.
          double point[N];
          for (int i = 0; i < N; ++i) point[i] = x[i];
          if (!W38_RecordCandidate(s, v, point, delta)) {
            end = W38_RunEnd::NoMemory;
            break;
          }
          low = W38_BandLow(s.bestValue, delta);
        }
      }
      if (c == to) break;
      if (kRows == W38_RunRows::OneMoving) row += rowStep;
      if (kRows == W38_RunRows::Any) tables.NextInRun();
      if (uint32_t(GetTickCount() - t0) > kW38StepBudgetMs) {
        end = W38_RunEnd::TimeUp;
        break;
      }
    }
    bandLow = low;
    *last = c;
    return end;
  }
};

// One step of pass 0 over the current chunk combination (the whole grid
// without deep search). kDeep: the values go into the chunk table; else
// into the band of equal maxima. The units done go to progress. The points
// are taken in runs along parameter 0, the other coordinates and the
// tables' rows fixed in a run; the clock is read after every point but
// the last of the chunk combination.
template <bool kDeep, int N, class Eval>
W38_StepStatus W38_ScanStep(W38_Search<N>& s, const W38_ScanSettings& set,
                            const W38_TableSet& tableSet, const Eval& eval,
                            PhaseProgress& progress) {
  const uint32_t t0 = GetTickCount();
  W38_ChunkCursor<N, kDeep, false> walk(s.grid);
  W38_ScanTables<N> tables(tableSet);
  // The host's huge double does not change during a step.
  const double delta = W38_EqualDelta(set.equalDelta);
  W38_ScanPass<kDeep, N, Eval> pass(s, tables, eval);
  pass.table = s.grid.values;
  pass.cells = int64_t(s.grid.count);
  pass.huge = HugeDouble;
  pass.delta = delta;
  // Below bandLow a value changes neither the best value nor the equal
  // maxima (W38_RecordCandidate would do nothing).
  pass.bandLow = W38_BandLow(s.bestValue, delta);
  pass.t0 = t0;
  W38_StepStatus status = W38_StepStatus::Go();
  int left = set.budget;
  bool timeUp = false;
  while (left > 0 && !timeUp) {
    double x[N];
    for (int i = 0; i < N; ++i) x[i] = walk[i];
    const int from = walk.cursor[0];
    // A cursor at or past its chunk's end is a run of one point.
    const int to = from >= walk.last[0]        ? from
                   : walk.last[0] - from < left ? walk.last[0]
                                                : from + (left - 1);
    tables.StartRun(walk.cursor);
    const double* const points = walk.axis[0].points;
    const int64_t at = walk.Cell();
    int c = from;
    W38_RunEnd end;
    if (tables.badIndex || tables.count > 1)
      end = pass.template Run<W38_RunRows::Any>(x, points, from, to, at, walk.stride[0], &c);
    else if (tables.count == 0)
      end = pass.template Run<W38_RunRows::None>(x, points, from, to, at, walk.stride[0], &c);
    else if (tables.runRows[0].step == 0)
      end = pass.template Run<W38_RunRows::OneFixed>(x, points, from, to, at, walk.stride[0], &c);
    else
      end = pass.template Run<W38_RunRows::OneMoving>(x, points, from, to, at, walk.stride[0], &c);
    if (end == W38_RunEnd::NoMemory) {
      status = W38_StepStatus::NoMemory(kW38OomEqualMaxima);
      status.badIndex = tables.badIndexMet;
      return status;
    }
    timeUp = end == W38_RunEnd::TimeUp;
    left -= c - from + 1;
    walk.MoveFirstTo(c);
    if (walk.Next()) {
      if (!kDeep && !s.band.MoveInto(&s.equalMaxima)) {
        status = W38_StepStatus::NoMemory(kW38OomEqualMaxima);
        status.badIndex = tables.badIndexMet;
        return status;
      }
      status = W38_StepStatus::Done();
      break;
    }
    if (!timeUp && uint32_t(GetTickCount() - t0) > kW38StepBudgetMs) timeUp = true;
  }
  walk.StoreInto(s.grid);
  progress.done += set.budget - left;
  status.badIndex = tables.badIndexMet;
  return status;
}

// The neighbourhood of a cell in the chunk table: every offset combination
// of -1, 0, +1 but the cell itself, the first parameter's offset changing
// fastest, with the distance of each in the table.
template <int N>
struct W38_Neighbours {
  static constexpr int kCount = W38_PowerOf3(N) - 1;
  int offsets[kCount][N];
  int64_t delta[kCount];
  int64_t lowest = 0, highest = 0;  // the extreme distances

  explicit W38_Neighbours(const int64_t* stride) {
    for (int n = 0, code = 0; n < kCount; ++code) {
      int c = code, centre = 1;
      int64_t d = 0;
      for (int i = 0; i < N; ++i, c /= 3) {
        offsets[n][i] = c % 3 - 1;
        if (offsets[n][i] != 0) centre = 0;
        d += offsets[n][i] * stride[i];
      }
      if (centre) continue;
      lowest = std::min(lowest, d);
      highest = std::max(highest, d);
      delta[n++] = d;
    }
  }
};

// The common cells of pass 1 from `at` on, at most n of them, each a step
// of `stride` further: interior, with a value, and rejected by the
// neighbour that was greater at the cell before. Returns how many were
// rejected; stops at the first other cell, or with *stop set once the
// budget or the time is used up after a rejected cell. Out of line: the
// loop gets the registers to itself.
template <int kNeighbours>
[[gnu::noinline]] int W38_RejectCells(const double* table, int64_t at, int64_t stride, int n,
                                      const int64_t (&delta)[kNeighbours], int lastGreater,
                                      double huge, int* budget, uint32_t t0, bool* stop) {
  const int64_t towards = delta[lastGreater];
  int left = *budget;
  int k = 0;
  while (k < n) {
    const double cv = table[at];
    if (W38_IsNoValue(cv, huge)) break;
    const double nv = table[at + towards];
    // Greater and not the missing value (tested in the order of the
    // common case).
    if (!(nv > cv)) break;
    if (W38_IsNoValue(nv, huge)) break;
    ++k;
    if (--left <= 0 || uint32_t(GetTickCount() - t0) > kW38StepBudgetMs) {
      *stop = true;
      break;
    }
    at += stride;
  }
  *budget = left;
  return k;
}

// One step of pass 1: the local maxima of the chunk table, each pushed to
// the front of the candidates with the grid's steps. A cell is a local
// maximum when no neighbour in the chunk is greater; unless noPlateau, a
// cell whose neighbours in the chunk all hold its value (within 1e-30) is
// a plateau and not taken. Returns ChunkDone after the chunk combination
// when another follows, PhaseDone after the last one. The cells are taken
// in runs along parameter 0; the walk is brought to a cell only when the
// cell needs more than the first neighbour tried.
//
// The neighbour rule is written three times, fastest first; each form
// rejects a cell (it has a value, and a neighbour in the chunk has a
// greater one) only where the next would, so a cell gets the same answer
// whichever form decides it:
//   1. W38_RejectCells: a run of interior cells, each rejected by the one
//      neighbour that was greater at the cell before; it stops at the
//      first cell that neighbour does not reject (or with the budget).
//   2. The round of the interior cell: every neighbour, from that one on,
//      until one rejects the cell. It only rejects: a cell it keeps goes
//      on to form 3.
//   3. The full test: every neighbour in the chunk (a border cell skips
//      those outside), the chunk table's bounds checked; it alone decides
//      the plateau (a neighbour without value, or one that differs by more
//      than 1e-30, breaks it) and takes the local maximum.
// A neighbour's value is tested greater first (most are): greater than a
// value, it is no NaN, so what is left to test is the missing value.
template <int N>
W38_StepStatus W38_LocalMaximaStep(W38_Search<N>& s, const W38_ScanSettings& set,
                                   PhaseProgress& progress) {
  int budget = set.budget;
  const uint32_t t0 = GetTickCount();
  W38_ChunkCursor<N> walk(s.grid);
  const double* const table = s.grid.values;
  const int64_t cells = s.grid.count;
  const bool noPlateau = set.noPlateau;
  const double huge = HugeDouble;  // the host's, as the step found it
  const W38_Neighbours<N> nb(walk.stride);
  constexpr int kNeighbours = W38_Neighbours<N>::kCount;
  // The cells whose whole neighbourhood lies in the table.
  const int64_t safeFrom = -nb.lowest, safeTo = cells - nb.highest;
  int lastGreater = 0;
  int done = 0;
  for (;;) {
    const int from = walk.cursor[0];
    const int first0 = walk.first[0], last0 = walk.last[0];
    const bool othersInterior = walk.borders == int(walk.onBorder[0]);
    const int64_t stride0 = walk.stride[0];
    int64_t at = walk.Cell();
    int c = from;
    for (;; ++c, at += stride0) {
      // Form 1: the common cell, interior, with a value, and rejected by
      // the neighbour that was greater at the cell before. Any other cell
      // takes forms 2 and 3 below (which try that neighbour again).
      if (othersInterior && c > first0 && c < last0 && at >= safeFrom && at < safeTo) {
        const int n = int(std::min<int64_t>(last0 - c, (safeTo - 1 - at) / stride0 + 1));
        bool stop = false;
        const int rejected =
            W38_RejectCells(table, at, stride0, n, nb.delta, lastGreater, huge, &budget, t0, &stop);
        done += rejected;
        c += rejected;
        at += rejected * stride0;
        if (stop) {
          walk.MoveFirstTo(c);
          walk.StoreInto(s.grid);
          progress.done += done;
          return W38_StepStatus::Go();
        }
      }
      ++done;
      if (at < 0 || at >= cells)
        return W38_StepStatus::Internal(
            "Maximizer internal error - accessing non-existant cell in the results array (1)");
      const double cv = table[at];
      bool isMax = !W38_IsNoValue(cv, huge);
      bool plateau = noPlateau;
      // Inside the chunk's border every neighbour lies in the chunk.
      const bool interior = othersInterior && c > first0 && c < last0;
      // Form 2. Most cells are interior and have a greater neighbour; over
      // a smooth function it is mostly the one that was greater at the
      // cell before, so that one is tried first. This rejects exactly the
      // cells the loop below would; the rest (local maxima, plateaus) take
      // the loop for the plateau rule.
      if (isMax && interior && at >= safeFrom && at < safeTo) {
        for (int k = 0; k < kNeighbours; ++k) {
          const double nv = table[at + nb.delta[lastGreater]];
          if (nv > cv && !W38_IsNoValue(nv, huge)) {
            isMax = false;
            break;
          }
          if (++lastGreater == kNeighbours) lastGreater = 0;
        }
      }
      // Form 3.
      if (isMax) {
        walk.MoveFirstTo(c);
        for (int n = 0; isMax && n < kNeighbours; ++n) {
          if (!interior) {
            bool inside = true;
            for (int i = 0; i < N; ++i) {
              const int q = walk.cursor[i] + nb.offsets[n][i];
              if (q < walk.first[i] || q > walk.last[i]) inside = false;
            }
            if (!inside) continue;
          }
          const int64_t neighbour = at + nb.delta[n];
          if (neighbour < 0 || neighbour >= cells)
            return W38_StepStatus::Internal(
                "Maximizer internal error - accessing non-existant cell in the results array "
                "(2)");
          // An empty neighbour only breaks the plateau; a greater one ends
          // the test (tested first: most cells have one).
          const double nv = table[neighbour];
          if (nv > cv) {
            if (!W38_IsNoValue(nv, huge))
              isMax = false;
            else
              plateau = false;
          } else if (W38_IsNoValue(nv, huge)) {
            plateau = false;
          } else if (plateau && W38_DiffersMoreThan(nv, cv, 1e-30)) {
            plateau = false;
          }
        }
        if (isMax && !plateau) {
          W38_MaximumPoint<N>* node = s.candidateMaxima.NewFront();
          if (!node) return W38_StepStatus::NoMemory(kW38OomLocalMaxima);
          node->value = cv;
          node->tube = 0;
          for (int i = 0; i < N; ++i) {
            node->coord[i] = walk.Coord(i);
            node->step[i] = s.grid.params[i].step;
          }
        }
      }
      // A cursor at or past its chunk's end ends the run.
      if (c >= last0) break;
      if (--budget <= 0 || uint32_t(GetTickCount() - t0) > kW38StepBudgetMs) {
        walk.MoveFirstTo(c + 1);
        walk.StoreInto(s.grid);
        progress.done += done;
        return W38_StepStatus::Go();
      }
    }
    walk.MoveFirstTo(c);
    if (walk.Next()) {
      walk.StoreInto(s.grid);
      progress.done += done;
      if (s.grid.NextChunk()) {
        progress.done = progress.total;
        return W38_StepStatus::Done();
      }
      return W38_StepStatus::NextChunk();
    }
    if (--budget <= 0 || uint32_t(GetTickCount() - t0) > kW38StepBudgetMs) break;
  }
  walk.StoreInto(s.grid);
  progress.done += done;
  return W38_StepStatus::Go();
}
