#pragma once
// Run control of the ArgMax block: the step handler, the search start, the
// phase plan and the phase changes, the stop. The work of each phase is
// done elsewhere and comes back as a status; only this part changes the
// work mode and stops the calculation.
//
// The phases (work modes) of a search, each entered only when planned:
//   1 TabulateTables        direct tables over their grids
//   2 GridScan              pass 0 the values, with deep search pass 1 the
//                           local maxima of each chunk combination
//   3 RefineMaxima          deep search: the local maxima refined
//   4 TabulateMaximaPoints  deep search: direct-table rows at the maxima
//   5 AddMaximaToTables     deep search: arg-max-table rows at the maxima
//   6 RefineTableArgMax     the arg-max tables' cells refined
#include <cmath>

#include "blocks/argmax/argmax_block.h"

template <class Inst>
void ArgMaxBlock<Inst>::CalcStep(void* ext) {
  this->Ready.Set(0);
  if (this->FuncInputsChanged.Get()) {
    this->FuncInputsChanged.Set(0);
    this->AllInputsReady.Set(W38_AllCellsSet(this->FuncInputsReady) ? 1 : 0);
  }
  if (!this->AllInputsReady.Get()) return;

  int updated = 0;
  if (DetectInputChanges(false, &updated)) restartNeeded = 1;

  bool restart = false;
  if (this->ForceRestart.Get()) {
    restart = true;
  } else {
    const bool command = this->Start_cmd.Get() != 0;
    if (command) updated = 1;
    if (settings.noautostart) {
      restart = command && restartNeeded;
      this->Start_cmd.Set(0);
    } else {
      restart = restartNeeded != 0;
    }
  }

  if (restart) {
    restartNeeded = 0;
    this->ForceRestart.Set(0);
    this->Start_cmd.Set(0);
    if (!StartSearch()) {
      this->WorkModeVar.Set(WorkMode::Idle);
      return;
    }
    this->StartedSignal.Set(1);
    searchStartTick = GetTickCount();
  } else if (this->WorkModeVar.Get() == WorkMode::Idle && updated && !settings.noautostart) {
    // Unchanged inputs announced again: the previous result stands.
    this->FinishedSignal.Set(1);
    this->SearchFinished.Set(1);
    this->SearchFailed.Set(0);
    this->SearchTime.Set(0.0);
    this->Ready.Set(1);
    return;
  }

  const int32_t mode = this->WorkModeVar.Get();
  if (mode == WorkMode::Idle) return;
  W38_RefreshFunctionInputs<Inst>(*this, formulaArgs);
  const int32_t pass = this->ScanPassVar.Get();
  const bool lostPass = mode == WorkMode::GridScan && pass != 0 && pass != 1;
  if (mode >= WorkMode::TabulateTables && mode <= WorkMode::RefineTableArgMax &&
      (!HasSearch() || lostPass)) {
    // A work mode restored from saved variables while this object holds
    // no search, or a scan pass that is neither of the two: nothing to
    // continue. A restart that is due stays due.
    FreeSearchData();
    this->WorkModeVar.Set(WorkMode::Idle);
    return;
  }
  Formula eval = Evaluator();
  const int budget = settings.tactcount;
  switch (mode) {
    case WorkMode::TabulateTables:
      Apply(W38_TabulateDirectStep(search.grid, Tables(), tabulationCursor, true, budget, eval,
                                   tabulateProgress));
      break;
    case WorkMode::GridScan: GridScanStep(); break;
    case WorkMode::RefineMaxima:
      Apply(W38_RefineMaximaStep(search, searchMaxima, budget, settings.equalMaxDelta, eval,
                                 refineProgress));
      break;
    case WorkMode::TabulateMaximaPoints:
      Apply(W38_TabulateDirectStep(search.grid, Tables(), tabulationCursor, false, budget, eval,
                                   tabulateMaximaProgress));
      break;
    case WorkMode::AddMaximaToTables:
      // The rows were added on entering the mode.
      NextPhase(false);
      break;
    case WorkMode::RefineTableArgMax:
      Apply(W38_RefineTablesStep(search.grid, Tables(), tableRefineCursor, refineCell,
                                 searchTables, budget, eval, refineTablesProgress));
      break;
    default:
      StopSearch(W38_StepStatus::Internal(
          "Internal maximizer error - unknown work mode\nВнутренняя ошибка максимизатора - "
          "неизвестный режим работы"));
      return;
  }
  UpdateProgress();
  this->Ready.Set(1);
  this->Start.Set(1);
  block->Flags |= kArgMaxFlagWorked;
  const uint32_t elapsed = uint32_t(GetTickCount() - searchStartTick);
  this->SearchTime.Set(elapsed / 1000.0);
}

template <class Inst>
void ArgMaxBlock<Inst>::GridScanStep() {
  const int32_t pass = this->ScanPassVar.Get();
  Formula eval = Evaluator();
  const W38_ScanSettings settings = ScanSettings();
  if (pass == 0) {
    if (searchDeep)
      Apply(W38_ScanStep<true>(search, settings, Tables(), eval, scanProgress));
    else
      Apply(W38_ScanStep<false>(search, settings, Tables(), eval, scanProgress));
  } else if (pass == 1) {
    Apply(W38_LocalMaximaStep(search, settings, scanProgress));
  }
}

template <class Inst>
bool ArgMaxBlock<Inst>::Apply(const W38_StepStatus& status) {
  // The scan's note comes first: the scan met the table before anything
  // its status asks for.
  if (status.badIndex) W38_ReportBadIndexOnce();
  switch (status.kind) {
    case W38_StepStatus::More: return true;
    case W38_StepStatus::PhaseDone: NextPhase(false); return true;
    case W38_StepStatus::ChunkDone: NextPhase(true); return true;
    default: StopSearch(status); return false;
  }
}

template <class Inst>
void ArgMaxBlock<Inst>::StopSearch(const W38_StepStatus& why) {
  Services.zelStopCalc();
  FreeSearchData();
  ClearResults();
  this->WorkModeVar.Set(WorkMode::Idle);
  switch (why.kind) {
    case W38_StepStatus::OutOfMemory: W38_ShowOutOfMemory(why.code); break;
    case W38_StepStatus::InternalError: W38_ShowMaximizerError(why.text); break;
    case W38_StepStatus::Refused: W38_ShowMaximizerMessage(why.key, why.text); break;
    default: break;
  }
}

// A new search: the phase plan and the settings taken from the block, the
// inputs and ranges copied, the grids built, the output tables set up, the
// chunks planned (deep search: each chunk combination's value table within
// settings.chunkSizeMb) and the scan's total counted. False when the search
// cannot run (ranges that name no grid finish it at once; a lack of memory
// stops it).
template <class Inst>
bool ArgMaxBlock<Inst>::StartSearch() {
  PlanSearch();
  CopyInputArguments();
  FreeSearchData();
  ClearResults();
  CopyParameterRanges();
  if (!RangesValid()) {
    FreeSearchData();
    FinishInvalidRanges();
    return false;
  }
  W38_StepStatus status = BuildGrids();
  if (!status.Failed()) {
    tabulateProgress.total = 0.0;
    if (!SetupOutputTables())
      status = W38_StepStatus::Refuse(
          "SemiAutoNotEnoughMemoryForOutTables",
          "Недостаточно памяти для формирования выходных табличных функций.");
    else
      tabulateProgress.total = W38_DirectTableRows(Tables());
  }
  if (!status.Failed()) status = PlanChunks();
  if (!status.Failed()) status = SplitIntoChunks();
  if (!status.Failed() && searchDeep) {
    scanProgress.total *= 2.0;
    if (!search.grid.AllocTable())
      status = W38_StepStatus::NoMemory(kW38OomChunkTable);
    else
      search.grid.FillNoValue();
  }
  if (status.Failed()) {
    StopSearch(status);
    return false;
  }
  return true;
}

// The signals, the first work mode, the cursors, the settings of this
// search and the phases it will go through, with their progress.
template <class Inst>
void ArgMaxBlock<Inst>::PlanSearch() {
  search.bestValue = HugeDouble;
  this->FinishedSignal.Set(0);
  this->SearchFailed.Set(0);
  this->SearchFinished.Set(0);
  if (kDirectTableCount > 0) {
    // The direct tables are computed before the grid scan.
    this->WorkModeVar.Set(WorkMode::TabulateTables);
  } else {
    this->WorkModeVar.Set(WorkMode::GridScan);
    this->ScanPassVar.Set(0);
  }
  tabulationCursor = W38_TableCursor{};
  tableRefineCursor = W38_TableCursor{};

  searchDeep = settings.deepsearch != 0 ? 1 : 0;
  searchMaxima = MaximaSettings();
  searchTables = TableSettings();
  const bool deep = searchDeep != 0;
  // Direct tables get rows at the maxima in mode 4, arg-max tables in
  // mode 5; only arg-max tables have cells to refine.
  tabulateMaximaPhase = (kDirectTableCount > 0 && settings.tabAfterCalc && deep) ? 1 : 0;
  addMaximaPhase = (kArgMaxTableCount > 0 && settings.tabAfterCalc && deep) ? 1 : 0;
  refineTablesPhase = (kArgMaxTableCount > 0 && settings.tabPrecCalc) ? 1 : 0;
  appendPending = (tabulateMaximaPhase || addMaximaPhase) ? 1 : 0;

  tabulateProgress = W38_PhaseOf(0.0);
  scanProgress = W38_PhaseOf(1.0);
  refineProgress = W38_PhaseOf(1.0);
  tabulateMaximaProgress = W38_PhaseOf(tabulateMaximaPhase ? 1.0 : 0.0);
  addMaximaProgress = W38_PhaseOf(addMaximaPhase ? 1.0 : 0.0);
  refineTablesProgress = W38_PhaseOf(refineTablesPhase ? 1.0 : 0.0);
}

template <class Inst>
void ArgMaxBlock<Inst>::CopyInputArguments() {
  for (int k = 0; k < kInputCount; ++k)
    formulaArgs.*(Inst::kInputs[k].arg) = (this->*(Inst::kInputs[k].var)).Get();
  W38_BindFunctionInputs<Inst>(*this, formulaArgs);
}

template <class Inst>
void ArgMaxBlock<Inst>::CopyParameterRanges() {
  for (int i = 0; i < N; ++i) {
    W38_Parameter<N>& p = search.grid.params[i];
    p.value = paramSlots[i].value;
    p.from = (this->*(Inst::kParams[i].minVar)).Get();
    p.to = (this->*(Inst::kParams[i].maxVar)).Get();
    p.step = (this->*(Inst::kParams[i].stepVar)).Get();
    p.endStep = paramSlots[i].endStep;
  }
}

// A missing step counts as 1 and a missing end step as the step; a range
// without a start, or one that ends below its start, names no grid.
template <class Inst>
bool ArgMaxBlock<Inst>::RangesValid() {
  for (int i = 0; i < N; ++i) {
    W38_Parameter<N>& p = search.grid.params[i];
    if (W38_IsNoValue(p.step)) p.step = 1.0;
    if (W38_IsNoValue(p.endStep)) p.endStep = p.step;
    if (W38_IsNoValue(p.from) || (!W38_IsNoValue(p.to) && p.to < p.from)) return false;
  }
  return true;
}

// The grid points of every parameter, each parameter first one chunk.
template <class Inst>
W38_StepStatus ArgMaxBlock<Inst>::BuildGrids() {
  bool built = true;
  for (int i = 0; i < N; ++i) {
    W38_Parameter<N>& p = search.grid.params[i];
    if (p.BuildPoints()) {
      p.chunkLen = p.points.count;
    } else {
      built = false;
    }
    p.cursor = 0;
    p.curChunk = 0;
  }
  if (built) return W38_StepStatus::Go();
  return W38_StepStatus::Refuse("SemiAutoStepsTooSmallForMemory",
                                "Выбраны слишком маленькие шаги по одной или нескольким "
                                "переменным, не хватает памяти для размещения данных.");
}

// Deep search: the widest chunk is halved until a chunk combination's value
// table fits settings.chunkSizeMb (at least 1 MB).
template <class Inst>
W38_StepStatus ArgMaxBlock<Inst>::PlanChunks() {
  if (settings.chunkSizeMb < 1.0) settings.chunkSizeMb = 1.0;
  const double limit = settings.chunkSizeMb * 1024.0 * 1024.0;
  if (!searchDeep) return W38_StepStatus::Go();
  W38_Parameter<N>* params = search.grid.params;
  for (;;) {
    double size = 8.0;
    for (int i = 0; i < N; ++i) size *= params[i].chunkLen;
    if (size <= limit) return W38_StepStatus::Go();
    int widest = 0;
    for (int i = 1; i < N; ++i)
      if (params[i].chunkLen > params[widest].chunkLen) widest = i;
    W38_Parameter<N>& p = params[widest];
    if (p.chunkLen <= 2) return W38_StepStatus::NoMemory(kW38OomChunkTooSmall);
    p.chunkLen = int(std::ceil(p.chunkLen * 0.5));
  }
}

// The chunk bounds of every parameter and the scan's total: the points of
// all chunk combinations (neighbouring chunks share their edge points).
template <class Inst>
W38_StepStatus ArgMaxBlock<Inst>::SplitIntoChunks() {
  double total = 1.0;
  for (int i = 0; i < N; ++i) {
    W38_Parameter<N>& p = search.grid.params[i];
    if (!p.SplitIntoChunks()) return W38_StepStatus::NoMemory(kW38OomChunkBounds);
    double points = 0.0;
    for (int c = 0; c < p.chunkCount; ++c) points += p.ChunkLength(c);
    total *= points;
  }
  scanProgress.total = total;
  return W38_StepStatus::Go();
}

template <class Inst>
void ArgMaxBlock<Inst>::NextPhase(bool moreChunks) {
  const int32_t mode = this->WorkModeVar.Get();
  const bool deep = searchDeep != 0;
  int next = -1;  // -1: finish
  int pass = 0;
  switch (mode) {
    case WorkMode::TabulateTables:
      next = WorkMode::GridScan;
      break;
    case WorkMode::GridScan:
      if (!deep) {
        next = FirstPhaseFrom(WorkMode::TabulateMaximaPoints);
      } else if (this->ScanPassVar.Get() == 0) {
        next = WorkMode::GridScan;
        pass = 1;
      } else if (moreChunks) {
        next = WorkMode::GridScan;
      } else {
        next = WorkMode::RefineMaxima;
      }
      break;
    case WorkMode::RefineMaxima:
      next = FirstPhaseFrom(WorkMode::TabulateMaximaPoints);
      break;
    case WorkMode::TabulateMaximaPoints:
      next = FirstPhaseFrom(WorkMode::AddMaximaToTables);
      break;
    case WorkMode::AddMaximaToTables:
      next = FirstPhaseFrom(WorkMode::RefineTableArgMax);
      break;
    default:
      break;
  }
  if (next < 0) {
    // A result that cannot be published stops the search before the end
    // signals, which then tell of a failed search.
    const W38_StepStatus published = FinishSearch();
    if (published.Failed()) StopSearch(published);
    SignalSearchEnd(published.Failed());
    this->WorkModeVar.Set(WorkMode::Idle);
    this->ScanPassVar.Set(0);
    this->Ready.Set(1);
    return;
  }
  this->WorkModeVar.Set(next);
  this->ScanPassVar.Set(pass);
  if (!EnterPhase(next, pass)) return;
  this->Ready.Set(1);
  this->Start.Set(1);
}

// The first planned phase from the given mode on, of 4, 5 and 6; -1 for
// none (the search finishes).
template <class Inst>
int ArgMaxBlock<Inst>::FirstPhaseFrom(int mode) const {
  if (mode <= WorkMode::TabulateMaximaPoints && tabulateMaximaPhase)
    return WorkMode::TabulateMaximaPoints;
  if (mode <= WorkMode::AddMaximaToTables && addMaximaPhase) return WorkMode::AddMaximaToTables;
  if (mode <= WorkMode::RefineTableArgMax && refineTablesPhase) return WorkMode::RefineTableArgMax;
  return -1;
}

// The entry action of a new mode; false when it failed (and stopped).
template <class Inst>
bool ArgMaxBlock<Inst>::EnterPhase(int mode, int pass) {
  W38_StepStatus status = W38_StepStatus::Go();
  switch (mode) {
    case WorkMode::GridScan:
      search.grid.ResetCursors();
      if (pass == 0) search.grid.FillNoValue();
      break;
    case WorkMode::RefineMaxima: {
      search.grid.FreeTable();
      const double count = search.candidateMaxima.Count();
      refineProgress = W38_PhaseOf(count < 0.5 ? 1.0 : count);
      break;
    }
    case WorkMode::TabulateMaximaPoints:
      status = AppendMaximaToGrids();
      if (status.Failed()) break;
      refineProgress.done = refineProgress.total;
      tabulationCursor = W38_TableCursor{};
      tabulateMaximaProgress = W38_PhaseOf(0.0);
      status = W38_GrowDirectTables(Tables(), tabulateMaximaProgress);
      break;
    case WorkMode::AddMaximaToTables:
      status = AppendMaximaToGrids();
      if (status.Failed()) break;
      refineProgress.done = refineProgress.total;
      tabulateMaximaProgress.done = tabulateMaximaProgress.total;
      addMaximaProgress = W38_PhaseOf(0.0);
      status = W38_AddMaximaRows(search.grid, Tables());
      break;
    case WorkMode::RefineTableArgMax:
      refineProgress.done = refineProgress.total;
      tabulateMaximaProgress.done = tabulateMaximaProgress.total;
      addMaximaProgress.done = addMaximaProgress.total;
      refineTablesProgress = W38_PhaseOf(W38_ArgMaxTableRows(search.grid, Tables()));
      tableRefineCursor = W38_TableCursor{};
      break;
    default:
      break;
  }
  if (!status.Failed()) return true;
  StopSearch(status);
  return false;
}

// Once per search: the coordinates of the maxima that are new to each
// parameter's grid are appended to its points (within a quarter end step a
// coordinate is known), and the grid remembers which maximum each appended
// point came from.
template <class Inst>
W38_StepStatus ArgMaxBlock<Inst>::AppendMaximaToGrids() {
  if (!appendPending) return W38_StepStatus::Go();
  appendPending = 0;
  for (int i = 0; i < N; ++i) {
    W38_Parameter<N>& p = search.grid.params[i];
    const double tol = p.endStep * 0.25;
    const int known = p.points.count;
    int count = 0;
    for (Point* e = search.equalMaxima.Head(); e; e = e->next) {
      bool isNew = true;
      for (const Point* later = e->next; later && isNew; later = later->next)
        if (std::fabs(later->coord[i] - e->coord[i]) < tol) isNew = false;
      for (int j = 0; j < known && isNew; ++j)
        if (std::fabs(p.points.data[j] - e->coord[i]) < tol) isNew = false;
      e->newMark = isNew ? 1 : 0;
      if (isNew) ++count;
    }
    if (count == 0) continue;
    if (!p.AppendPoints(count, false)) return W38_StepStatus::NoMemory(kW38OomAppendPoints);
    Services.zelFree(p.appended);
    p.appended = nullptr;
    p.appendedCount = 0;
    p.appended = static_cast<Point**>(W38_AllocArray(count, sizeof(Point*)));
    if (!p.appended) return W38_StepStatus::NoMemory(kW38OomAppendedMaxima);
    p.appendedCount = count;
    int k = 0;
    for (Point* e = search.equalMaxima.Head(); e; e = e->next) {
      if (!e->newMark) continue;
      p.points.data[p.points.prevCount + k] = e->coord[i];
      p.appended[k] = e;
      e->newMark = 0;
      ++k;
    }
  }
  return W38_StepStatus::Go();
}

template <class Inst>
void ArgMaxBlock<Inst>::UpdateProgress() {
  if (this->WorkModeVar.Get() == WorkMode::Idle) return;
  const PhaseProgress* phases[6] = {&tabulateProgress,  &scanProgress,
                                    &refineProgress,    &tabulateMaximaProgress,
                                    &addMaximaProgress, &refineTablesProgress};
  double sum = 0.0;
  int count = 0;
  for (const PhaseProgress* p : phases) {
    if (W38_IsNoValue(p->total) || p->total == 0.0) continue;
    sum += p->done / p->total;
    ++count;
  }
  this->Progress.Set(count ? sum / count : 0.0);
}

// The input check: a watched value that changed is sent on to the blocks
// fed by this one; true when the search must restart.
template <class Inst>
bool ArgMaxBlock<Inst>::DetectInputChanges(bool force, int* updated) {
  W38_TransferParam* const* functionHandles = paramHandles + kInputCount;
  if (!this->InputsUpdated.Get() && !force)
    return W38_WatchFunctionInputs<Inst>(*this, lastSentTables.data(), funcTransfer,
                                         block->Handle, functionHandles, false, false);
  this->InputsUpdated.Set(0);
  bool changed = force;
  if (updated) *updated = 1;
  double current[kWatchedCount];
  WatchedValues(current);
  for (int k = 0; k < kWatchedCount; ++k) {
    const double now = current[k];
    const double last = lastSentArgs[k];
    if (now < last || now > last) {
      changed = true;
      W38_TransferParam* handle = paramHandles[k < kInputCount ? k : k + kFunctionInputCount];
      funcTransfer.SendParam(block->Handle, handle, funcTransfer.targetBlocks, true);
    }
  }
  if (changed)
    for (int k = 0; k < kWatchedCount; ++k) lastSentArgs[k] = current[k];
  return W38_WatchFunctionInputs<Inst>(*this, lastSentTables.data(), funcTransfer, block->Handle,
                                       functionHandles, force, changed);
}
