#pragma once
// Work mode 2, the grid scan. Without deep search one pass evaluates every
// point of the grid, keeps the band of equal maxima as it goes and records
// the best point per row of each arg-max table. With deep search the grid
// is scanned one chunk combination at a time: pass 0 fills the chunk's
// value table, pass 1 takes its local maxima as candidates for refinement.
// A step does at most the unit budget and stops once kW38StepBudgetMs has
// passed (the clock is read after every unit).
#include <algorithm>
#include <cmath>
#include <cstdint>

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
  Target targets[kW38MaxTables];
  int count = 0;
  bool badIndex = false;  // an arg-max table names no parameter

  explicit W38_ScanTables(const W38_TableSet& set) {
    for (int t = 0; t < set.count && t < kW38MaxTables; ++t) {
      if (!set.specs[t].argMax) continue;
      const W38_Table1ArgFuncData& table = set.tables[t];
      if (table.argParam < 0 || table.argParam >= N) {
        badIndex = true;
        continue;
      }
      if (!table.values) continue;
      targets[count++] = Target{table.values, table.argParam, table.width};
    }
  }

  // The best point seen at each argument value; equal values keep the
  // point found first. The "Bad index" box comes at the first valued point.
  template <class Point>
  void Record(double v, const int* cursor, const Point& x, double huge) {
    if (badIndex) {
      W38_ReportBadIndexOnce();
      badIndex = false;
    }
    for (int k = 0; k < count; ++k) {
      double* row = targets[k].values + int64_t(cursor[targets[k].argParam]) * targets[k].width;
      const double best = row[N];
      if ((!(best < huge) && !(best > huge)) || v > best) {
        for (int i = 0; i < N; ++i) row[i] = x[i];
        row[N] = v;
      }
    }
  }
};

// A value in or above the band: it becomes the best value (a new band) or
// joins the equal maxima at the front. False when no node could be made.
template <int N, class Point>
bool W38_RecordCandidate(W38_Search<N>& s, double v, const Point& x, double d) {
  if (W38_IsNoValue(s.bestValue) || v > s.bestValue + d) {
    s.bestValue = v;
    s.equalMaxima.Recycle();
  } else {
    if (v < s.bestValue - d) return true;
    if (v > s.bestValue) {
      s.bestValue = v;
      s.equalMaxima.DropBelowLater(s.bestValue - d);
    }
  }
  W38_MaximumPoint<N>* node = s.equalMaxima.NewFront();
  if (!node) return false;
  node->value = v;
  for (int i = 0; i < N; ++i) node->coord[i] = x[i];
  return true;
}

// One step of pass 0 over the current chunk combination (the whole grid
// without deep search). kDeep: the values go into the chunk table; else
// into the band of equal maxima. The units done go to progress.
template <bool kDeep, int N, class Eval>
W38_StepStatus W38_ScanStep(W38_Search<N>& s, const W38_ScanSettings& set,
                            const W38_TableSet& tableSet, Eval& eval, PhaseProgress& progress) {
  const uint32_t t0 = GetTickCount();
  W38_ChunkCursor<N, kDeep, false> walk(s.grid);
  W38_ScanTables<N> tables(tableSet);
  double* const table = s.grid.values;
  const int64_t cells = s.grid.count;
  // The host's huge double does not change during a step.
  const double huge = HugeDouble;
  const double delta = W38_EqualDelta(set.equalDelta);
  // Below this a value changes neither the best value nor the equal
  // maxima (W38_RecordCandidate would do nothing).
  double bandLow = W38_BandLow(s.bestValue, delta);
  W38_StepStatus status = W38_StepStatus::Go();
  int done = 0;
  for (int k = 0; k < set.budget; ++k) {
    ++done;
    const double v = eval(walk);
    const bool hasValue = v < huge || v > huge;
    if (hasValue) tables.Record(v, walk.cursor, walk, huge);
    if constexpr (kDeep) {
      const int64_t at = walk.Cell();
      if (at >= 0 && at < cells) table[at] = v;
    } else if (hasValue && !(v < bandLow)) {
      if (!W38_RecordCandidate(s, v, walk, delta))
        return W38_StepStatus::NoMemory(kW38OomEqualMaxima);
      bandLow = W38_BandLow(s.bestValue, delta);
    }
    if (walk.Next()) {
      status = W38_StepStatus::Done();
      break;
    }
    if (uint32_t(GetTickCount() - t0) > kW38StepBudgetMs) break;
  }
  walk.StoreInto(s.grid);
  progress.done += done;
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

// One step of pass 1: the local maxima of the chunk table, each pushed to
// the front of the candidates with the grid's steps. A cell is a local
// maximum when no neighbour in the chunk is greater; unless noPlateau, a
// cell whose neighbours in the chunk all hold its value (within 1e-30) is
// a plateau and not taken. Returns ChunkDone after the chunk combination
// when another follows, PhaseDone after the last one.
template <int N>
W38_StepStatus W38_LocalMaximaStep(W38_Search<N>& s, const W38_ScanSettings& set,
                                   PhaseProgress& progress) {
  int budget = set.budget;
  const uint32_t t0 = GetTickCount();
  W38_ChunkCursor<N> walk(s.grid);
  const double* const table = s.grid.values;
  const int64_t cells = s.grid.count;
  const bool noPlateau = set.noPlateau;
  const double huge = HugeDouble;
  const W38_Neighbours<N> nb(walk.stride);
  constexpr int kNeighbours = W38_Neighbours<N>::kCount;
  int lastGreater = 0;
  int done = 0;
  for (;;) {
    ++done;
    const int64_t at = walk.Cell();
    if (at < 0 || at >= cells)
      return W38_StepStatus::Internal(
          "Maximizer internal error - accessing non-existant cell in the results array (1)");
    const double cv = table[at];
    bool isMax = cv < huge || cv > huge;
    bool plateau = noPlateau;
    // Inside the chunk's border every neighbour lies in the chunk.
    const bool interior = walk.Interior();
    // Most cells are interior and have a greater neighbour; over a smooth
    // function it is mostly the one that was greater at the cell before,
    // so that one is tried first. This rejects exactly the cells the loop
    // below would; the rest (local maxima, plateaus) take the loop for
    // the plateau rule.
    if (isMax && interior && at + nb.lowest >= 0 && at + nb.highest < cells) {
      for (int k = 0; k < kNeighbours; ++k) {
        const double nv = table[at + nb.delta[lastGreater]];
        if (nv > cv && nv != huge) {
          isMax = false;
          break;
        }
        if (++lastGreater == kNeighbours) lastGreater = 0;
      }
    }
    for (int n = 0; isMax && n < kNeighbours; ++n) {
      if (!interior) {
        bool inside = true;
        for (int i = 0; i < N; ++i) {
          const int c = walk.cursor[i] + nb.offsets[n][i];
          if (c < walk.first[i] || c > walk.last[i]) inside = false;
        }
        if (!inside) continue;
      }
      const int64_t neighbour = at + nb.delta[n];
      if (neighbour < 0 || neighbour >= cells)
        return W38_StepStatus::Internal(
            "Maximizer internal error - accessing non-existant cell in the results array (2)");
      // An empty neighbour only breaks the plateau; a greater one ends
      // the test (tested first: most cells have one).
      const double nv = table[neighbour];
      if (nv > cv) {
        if (nv != huge)
          isMax = false;
        else
          plateau = false;
      } else if (!(nv < huge) && !(nv > huge)) {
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
