#pragma once
// The data of a running search that the scan and the refinement work on,
// and what they are told at each step. They depend only on the number of
// maximised parameters N and evaluate the function through a callable
// double(const P& x) over the coordinates x[0..N) of a point (an array, or
// the scan's walk).
#include "blocks/argmax/argmax_common.h"
#include "blocks/argmax/instance_tables.h"
#include "blocks/argmax/maxima.h"
#include "blocks/argmax/novalue.h"
#include "blocks/argmax/param_grid.h"
#include "blocks/argmax/scan_band.h"
#include "library/outtable.h"

// The refinement settings of maxima or of table cells.
struct ArgMaxRefineSettings {
  int toEndSteps;
  int toDf;
  int dfCycles;
  double dfDelta;
  int gridSize;  // 0: offsets -2..2; otherwise -1..1
};

// The settings a scan step reads, taken from the block at each step.
struct W38_ScanSettings {
  int budget;          // units (points, cells) of a step
  double equalDelta;   // as set; see W38_EqualDelta
  bool noPlateau;      // a plateau of equal cells counts as a local maximum
};

// The output tables of the block with their specs.
struct W38_TableSet {
  W38_Table1ArgFuncData* tables;
  const ArgMaxTableSpec* specs;
  int count;
};

// The most tables an instance may have (the scan keeps one row target per
// arg-max table on its stack).
constexpr int kW38MaxTables = 8;

template <int N>
struct W38_Search {
  W38_ParamGrid<N> grid;
  double bestValue = HugeDouble;
  // The nodes of both lists (a refined candidate moves to the equal
  // maxima); declared first, so that it goes after them.
  W38_MaximumPointPool<N> nodes;
  W38_MaximumPointList<N> equalMaxima{&nodes};
  W38_MaximumPointList<N> candidateMaxima{&nodes};
  // The equal maxima while the scan without deep search runs.
  W38_ScanBand<N> band;

  // True while the object holds the grids of a search.
  bool Holds() const {
    for (int i = 0; i < N; ++i)
      if (grid.params[i].points.count <= 0 || grid.params[i].chunkCount <= 0) return false;
    return true;
  }
  void Free() {
    grid.Clear();
    candidateMaxima.Clear();
    equalMaxima.Clear();
    band.Free();
    nodes.Release();
  }
};

// The distance within which values are equal maxima. One below zero or
// not a number (the saved text and the dialog do not bound it) counts as
// 0: the band never excludes the best value itself.
inline double W38_EqualDelta(double setting) { return setting >= 0.0 ? setting : 0.0; }

// The lower edge of the band of equal maxima; none (minus infinity) while
// there is no best value.
inline double W38_BandLow(double best, double delta) {
  if (W38_IsNoValue(best)) return -INFINITY;
  return best - delta;
}
