#pragma once
// Refinement by half steps: work mode 3 refines the local maxima of deep
// search and keeps the band of equal maxima of the refined points; work
// mode 6 refines the cells of the arg-max tables (their argument stays on
// its grid value). A cycle halves a point's steps and moves it to the best
// point of the half-step grid around it; a point is done when its steps
// have reached the end steps and its value has stayed within dfDelta for
// dfCycles cycles (each as the settings ask).
#include <cmath>

#include "blocks/argmax/search.h"
#include "blocks/argmax/search_status.h"
#include "platform/kernel.h"

// True when the point needs no further cycle. A step that is not finite
// counts as missing, so an infinite step cannot keep a point refining; nor
// can a step halved down to zero (an end step at or below zero, as another
// block may send, is never reached).
template <int N>
bool W38_RefineDone(const W38_ParamGrid<N>& grid, const W38_MaximumPoint<N>& p,
                    const ArgMaxRefineSettings& s) {
  if (s.toEndSteps) {
    for (int i = 0; i < N; ++i) {
      const double step = p.step[i];
      if (!W38_IsNoValue(step) && std::isfinite(step) && step > 0.0 &&
          step > grid.params[i].endStep)
        return false;
    }
  }
  if (s.toDf && p.tube < s.dfCycles) return false;
  return true;
}

// Halves the steps and moves the point to the best of the half-step grid
// around it; the centre and the points a whole old step away are known.
// The offsets of every parameter run over -reach..reach, the first
// parameter's changing fastest; a combination is taken when every
// coordinate lies in its parameter's effective range and some offset is
// +-1. Equal values keep the point found first.
template <int N, class Eval>
void W38_RefineCycle(const W38_ParamGrid<N>& grid, W38_MaximumPoint<N>& p,
                     const ArgMaxRefineSettings& s, Eval& eval) {
  const double prevValue = p.value;
  for (int i = 0; i < N; ++i) p.step[i] *= 0.5;
  constexpr int kMaxReach = 2;
  const int reach = s.gridSize == 0 ? 2 : 1;
  // Each parameter's coordinate at each offset, and whether it is inside.
  // A step that is not finite does not move its parameter (the centre plus
  // 0 x inf would be no number): only offset 0 is inside.
  double at[N][2 * kMaxReach + 1];
  bool inside[N][2 * kMaxReach + 1];
  for (int i = 0; i < N; ++i) {
    const W38_Parameter<N>& q = grid.params[i];
    const double centre = p.coord[i];
    for (int o = -reach; o <= reach; ++o) {
      double& x = at[i][o + kMaxReach];
      bool& in = inside[i][o + kMaxReach];
      if (!std::isfinite(p.step[i])) {
        x = centre;
        in = o == 0;
        continue;
      }
      x = centre + o * p.step[i];
      in = !(x < q.effFrom || x > q.effTo);
    }
  }
  int offset[N];
  for (int i = 0; i < N; ++i) offset[i] = -reach;
  double x[N];
  for (;;) {
    bool in = true;
    bool nearOne = false;
    for (int i = 0; i < N; ++i) {
      const int o = offset[i];
      in = in && inside[i][o + kMaxReach];
      nearOne = nearOne || o == 1 || o == -1;
    }
    if (in && nearOne) {
      for (int i = 0; i < N; ++i) x[i] = at[i][offset[i] + kMaxReach];
      const double v = eval(x);
      if (!W38_IsNoValue(v) && v > p.value) {
        p.value = v;
        for (int i = 0; i < N; ++i) p.coord[i] = x[i];
      }
    }
    int i = 0;
    for (; i < N; ++i) {
      if (++offset[i] <= reach) break;
      offset[i] = -reach;
    }
    if (i == N) break;
  }
  if (p.value == prevValue) {
    ++p.tube;
  } else if (W38_IsNoValue(p.value)) {
    // no value yet: the counter stays
  } else if (std::fabs(p.value - prevValue) < s.dfDelta) {
    ++p.tube;
  } else {
    p.tube = 0;
  }
}

// A refined candidate into the band of equal maxima: a new best value
// starts a new band; a point within an end step of an equal maximum
// already kept is the same maximum and dropped.
template <int N>
void W38_AcceptRefinedPoint(W38_Search<N>& s, double delta) {
  W38_MaximumPoint<N>* p = s.candidateMaxima.PopFront();
  if (!p) return;
  const double d = W38_EqualDelta(delta);
  if (W38_IsNoValue(s.bestValue) || p->value > s.bestValue + d) {
    s.bestValue = p->value;
    s.equalMaxima.Clear();
    s.equalMaxima.PushFront(p);
    return;
  }
  if (p->value < s.bestValue - d) {
    s.candidateMaxima.Discard(p);
    return;
  }
  for (const W38_MaximumPoint<N>* e = s.equalMaxima.Head(); e; e = e->next) {
    bool near = true;
    for (int i = 0; i < N; ++i)
      if (!(std::fabs(e->coord[i] - p->coord[i]) <= s.grid.params[i].endStep)) near = false;
    if (near) {
      s.candidateMaxima.Discard(p);
      return;
    }
  }
  if (p->value > s.bestValue) s.bestValue = p->value;
  s.equalMaxima.DropBelow(s.bestValue - d);
  s.equalMaxima.PushFront(p);
}

// One step of work mode 3: cycles on the candidate at the front until it
// is done, then on the next; PhaseDone when none is left.
template <int N, class Eval>
W38_StepStatus W38_RefineMaximaStep(W38_Search<N>& s, const ArgMaxRefineSettings& settings,
                                    int budget, double equalDelta, Eval& eval,
                                    PhaseProgress& progress) {
  const uint32_t t0 = GetTickCount();
  for (int k = 0; k < budget; ++k) {
    W38_MaximumPoint<N>* p = s.candidateMaxima.Head();
    if (!p) {
      progress.done = progress.total;
      return W38_StepStatus::Done();
    }
    if (W38_RefineDone(s.grid, *p, settings)) {
      W38_AcceptRefinedPoint(s, equalDelta);
      progress.done += 1.0;
      continue;
    }
    W38_RefineCycle(s.grid, *p, settings, eval);
    if (uint32_t(GetTickCount() - t0) > kW38StepBudgetMs) break;
  }
  return W38_StepStatus::Go();
}

// The arg-max table cell being refined in work mode 6: its point and the
// row it belongs to (-1: none taken yet).
template <int N>
struct W38_RefineCell {
  W38_MaximumPoint<N> point;
  int row = -1;
};

// One cycle on the cursor's row of an arg-max table; true when the row is
// done (its refined point written back).
template <int N, class Eval>
bool W38_RefineTableRow(W38_ParamGrid<N>& grid, W38_Table1ArgFuncData& table,
                        W38_RefineCell<N>& cell, const ArgMaxRefineSettings& settings,
                        Eval& eval, PhaseProgress& progress) {
  double* row = table.values + int64_t(table.rowCursor) * table.width;
  W38_MaximumPoint<N>& p = cell.point;
  if (cell.row != table.rowCursor) {
    cell.row = table.rowCursor;
    progress.done += 1.0;
    p.value = row[N];
    p.tube = 0;
    for (int i = 0; i < N; ++i) {
      if (i == table.argParam) {
        p.step[i] = 0.0;
        p.coord[i] = grid.params[i].points.data[table.rowCursor];
      } else {
        p.step[i] = grid.params[i].step;
        p.coord[i] = row[i];
      }
    }
  }
  if (W38_RefineDone(grid, p, settings)) {
    for (int i = 0; i < N; ++i) row[i] = p.coord[i];
    row[N] = p.value;
    return true;
  }
  W38_RefineCycle(grid, p, settings, eval);
  return false;
}
