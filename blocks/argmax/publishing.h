#pragma once
// Publishing of the ArgMax block: the equal maxima into the maxima matrix
// (sorted by value, best first) and its vectors, the first maximum (moved
// only when it moved by more than the filters), the output tables into
// their linked variables, the end signals, and the results cleared at a new
// search. A publication that fails says so in its status; run control
// stops the search.
#include "blocks/argmax/argmax_block.h"

// PhaseDone when everything was written; NoMemory(kW38OomPublish) when a
// matrix, a vector or a table could not be (no table is written after the
// first failure).
template <class Inst>
W38_StepStatus ArgMaxBlock<Inst>::FinishSearch() {
  bool ok = true;
  const int n = search.equalMaxima.Count();
  if (W38_ResizeMatrix(this->MaximaMatrix, n, N + 1)) {
    VarArrayBlock* m = this->MaximaMatrix.ArrayBlock();
    double* cells = W38_MatrixDoubles(m);
    const int rows = W38_MatrixRows(m);
    const int cols = W38_MatrixCols(m);
    if (cells && cols >= N + 1) {
      int r = 0;
      for (const Point* e = search.equalMaxima.Head(); e && r < rows; e = e->next, ++r) {
        double* row = cells + int64_t(r) * cols;
        for (int i = 0; i < N; ++i) row[i] = e->coord[i];
        row[N] = e->value;
      }
    }
    W38_SortRowsByColumnDesc(cells, cells ? rows : 0, cells ? cols : 0, N);
    if (!PublishMaxima()) ok = false;
  } else {
    W38_EmptyMatrix(this->MaximaMatrix);
    PublishMaxima();
    ok = false;
  }
  if (ok) {
    PointWrittenFlags();
    for (int t = 0; t < kTableCount; ++t) {
      if (!outTables[t].WriteOutputs(false)) {
        ok = false;
        break;
      }
    }
  }
  return ok ? W38_StepStatus::Done() : W38_StepStatus::NoMemory(kW38OomPublish);
}

// The end of a search that ran to its last phase: the results valid,
// failed or not.
template <class Inst>
void ArgMaxBlock<Inst>::SignalSearchEnd(bool failed) {
  this->ResultsValid.Set(1);
  SetDirectTableWritten(true);
  this->Progress.Set(1.0);
  this->FinishedSignal.Set(1);
  this->SearchFinished.Set(1);
  this->SearchFailed.Set(failed ? 1 : 0);
}

// The maxima vectors from the maxima matrix; the first maximum is replaced
// only when a coordinate moved by more than 1.1 end steps or the value by
// more than settings.dfFilter. False when a vector cannot be sized.
template <class Inst>
bool ArgMaxBlock<Inst>::PublishMaxima() {
  VarArrayBlock* m = this->MaximaMatrix.ArrayBlock();
  const int n = W38_MatrixRows(m);
  const int cols = W38_MatrixCols(m);
  const double* cells = W38_MatrixDoubles(m);
  double first[N + 1];
  for (int k = 0; k <= N; ++k) {
    zelbmodMatrixD& vec = MaximaVector(k);
    if (!W38_ResizeMatrix(vec, 1, n)) return false;
    double* out = W38_MatrixDoubles(vec.ArrayBlock());
    for (int r = 0; r < n && out && cells && k < cols; ++r) out[r] = cells[int64_t(r) * cols + k];
    first[k] = (out && n > 0) ? out[0] : HugeDouble;
  }
  if (n == 0) return true;
  bool moved = false;
  for (int i = 0; i < N && !moved; ++i) {
    const double old = FirstMax(i).Get();
    const double limit = 1.1 * search.grid.params[i].endStep;
    if (W38_IsNoValue(old) ||
        (!W38_IsNoValue(first[i]) && W38_DiffersMoreThan(old, first[i], limit)))
      moved = true;
  }
  if (!moved && !W38_IsNoValue(settings.dfFilter)) {
    const double old = FirstMax(N).Get();
    if (W38_IsNoValue(old) ||
        (!W38_IsNoValue(first[N]) && W38_DiffersMoreThan(old, first[N], settings.dfFilter)))
      moved = true;
  }
  if (moved)
    for (int k = 0; k <= N; ++k) FirstMax(k).Set(first[k]);
  return true;
}

// False when a table's data or one of its links cannot be allocated.
template <class Inst>
bool ArgMaxBlock<Inst>::SetupOutputTables() {
  for (int t = 0; t < kTableCount; ++t) {
    W38_Table1ArgFuncData& table = outTables[t];
    const ArgMaxTableSpec& spec = Inst::kTables[t];
    table.args = &search.grid.params[spec.argParam].points;
    table.argParam = spec.argParam;
    table.width = spec.width;
    if (!table.Allocate()) return false;
    for (int l = 0; l < kLinkCount; ++l) {
      const ArgMaxLinkSpec<Vars>& link = Inst::kLinks[l];
      if (link.table != t) continue;
      unsigned char* written = link.writtenFlag ? (this->*(link.writtenFlag)).data : nullptr;
      W38_TableOutputLink* added =
          W38_TableOutputLink::Add(&table.links, &(this->*(link.var)), written, 1);
      if (!added || added->pairCount != 1) return false;
      added->targetCols[0] = link.targetCol;
      added->sourceCols[0] = link.sourceCol;
    }
  }
  return true;
}

// A written flag is a cell of the host's variable area, which the host may
// move between any two calls: the links get the cells of this call.
template <class Inst>
void ArgMaxBlock<Inst>::PointWrittenFlags() {
  for (int l = 0; l < kLinkCount; ++l) {
    const ArgMaxLinkSpec<Vars>& spec = Inst::kLinks[l];
    const zelbmodVar* var = &(this->*(spec.var));
    unsigned char* written = spec.writtenFlag ? (this->*(spec.writtenFlag)).data : nullptr;
    for (W38_TableOutputLink* link = outTables[spec.table].links; link; link = link->next)
      if (link->outputVar == var) link->writtenFlag = written;
  }
}

template <class Inst>
void ArgMaxBlock<Inst>::ClearResults() {
  W38_EmptyMatrix(this->MaximaMatrix);
  PublishMaxima();
  this->ResultsValid.Set(0);
  SetDirectTableWritten(false);
  ClearOutputTables();
  this->Progress.Set(0.0);
  this->SearchFinished.Set(0);
  this->SearchFailed.Set(0);
}

// Ranges that name no grid: an empty result, valid, the search failed.
template <class Inst>
void ArgMaxBlock<Inst>::FinishInvalidRanges() {
  W38_EmptyMatrix(this->MaximaMatrix);
  PublishMaxima();
  ClearOutputTables();
  this->ResultsValid.Set(1);
  SetDirectTableWritten(false);
  this->Progress.Set(0.0);
  this->FinishedSignal.Set(1);
  this->SearchFailed.Set(1);
  this->SearchFinished.Set(1);
}
