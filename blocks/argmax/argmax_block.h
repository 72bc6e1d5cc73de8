#pragma once
// The ArgMax block: maximises the instance's target function over a grid of
// its maximised parameters for the current values of its inputs. The search
// is spread over calculation steps (a bounded amount of work per step),
// refines the maxima by half steps when deep search is on, and publishes
// the maxima matrix, the first maximum, the output tables, progress and the
// elapsed time.
//
// One template serves every ArgMax instance. The instance class supplies:
//   kParamCount, kInputCount, kTableCount, kLinkCount   sizes
//   kSignature, kModelName, kTemplatePath                texts
//   BuiltInFunctionText                                  its function text
//   Vars         the variable accessors, in signature order, with the
//                common names used below (Start, Ready, ...); the block
//                derives from it
//   kAccessors   a member pointer into Vars per variable, in signature
//                order, for the entry point's binding
//   FormulaArgs  the argument record of UserFormula
//   UserFormula(const FormulaArgs*)                      the compiled formula
//   kParams[kParamCount], kValue, kInputs[kInputCount],
//   kTables[kTableCount], kLinks[kLinkCount]             argmax_specs.h
// and, optionally, the variants (blocks/argmax/variants/):
//   kFunctionInputCount, kFunctionInputs[]   function-valued inputs
//   a kTables entry with argMax clear        a direct output table
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "blocks/argmax/argmax_common.h"
#include "blocks/argmax/argmax_setup.h"
#include "blocks/argmax/argmax_specs.h"
#include "blocks/argmax/maxima.h"
#include "blocks/argmax/novalue.h"
#include "blocks/argmax/param_grid.h"
#include "blocks/argmax/variants/direct_table.h"
#include "blocks/argmax/variants/function_input.h"
#include "framework/accessors.h"
#include "framework/functions.h"
#include "framework/holders.h"
#include "framework/services.h"
#include "framework/setup_text.h"
#include "hostapi/records.h"
#include "library/numeric.h"
#include "library/outtable.h"
#include "library/values.h"
#include "platform/kernel.h"
#include "semiauto/param_transfer.h"
#include "semiauto/shared_handlers.h"
#include "semiauto/tool_client.h"
#include "semiauto/transfer_records.h"

// Bits of BlockData::Flags the block sets.
enum : int32_t {
  kArgMaxFlagsOnCreate = 0x200 | 0x400,
  kArgMaxFlagObject = 0x40000,
  kArgMaxFlagWorked = 0x80000,
};

// The refinement settings of maxima or of table cells.
struct ArgMaxRefineSettings {
  int toEndSteps;
  int toDf;
  int dfCycles;
  double dfDelta;
  int gridSize;  // 0: offsets -2..2; otherwise -1..1
};

template <class Inst>
class ArgMaxBlock : public Inst::Vars {
 public:
  static constexpr int N = Inst::kParamCount;
  static constexpr int kInputCount = Inst::kInputCount;
  static constexpr int kTableCount = Inst::kTableCount;
  static constexpr int kLinkCount = Inst::kLinkCount;
  // Watched variables: the inputs, then min, max and step of each parameter.
  static constexpr int kWatchedCount = kInputCount + 3 * N;
  // Function-valued inputs; their transfer handles follow the inputs'.
  static constexpr int kFunctionInputCount = W38_FunctionInputCountOf<Inst>::value;
  static constexpr int kHandleCount = kWatchedCount + kFunctionInputCount;
  static constexpr int kArgMaxTableCount = W38_CountTables<Inst>(true);
  static constexpr int kDirectTableCount = W38_CountTables<Inst>(false);
  static constexpr int kSetupCount = 22;

  typedef typename Inst::Vars Vars;
  typedef Inst Instance;
  typedef typename Inst::FormulaArgs FormulaArgs;
  typedef W38_MaximumPoint<N> Point;

  struct ParamSlot {
    double value;
    double endStep;
  };
  struct Cursor {
    int state;
    int table;
    int index;
  };

  explicit ArgMaxBlock(BlockData* data) {
    TR_text.Assign("");
    function0.AssignId(zelbmodFunction0G.id);
    function1.AssignId(zelbmodFunction1G.id);
    function2.AssignId(zelbmodFunction2G.id);
    function3.AssignId(zelbmodFunction3G.id);
    function4.AssignId(zelbmodFunction4G.id);
    block = data;
  }
  ArgMaxBlock(const ArgMaxBlock&) = delete;
  ArgMaxBlock& operator=(const ArgMaxBlock&) = delete;
  // Members go in reverse order of declaration: tables, transfer data,
  // refinement cell, lists, grid, received text, providers, TR_text.
  ~ArgMaxBlock() = default;

  // ---- framework part ------------------------------------------------------
  // The variable accessors are the base (Vars, in signature order), so that
  // the entry point binds them through member pointers.
  static constexpr const char* kSignature = Inst::kSignature;
  static constexpr auto kAccessors = Inst::kAccessors;

  BlockData* block = nullptr;
  zelbmodStaticGuard staticGuard{Inst::kModelName};

  // Setup parameters, in save order.
  int deepsearch_setup = 0;
  int noautostart_setup = 0;
  double ChunkSizeMb_setup = 4.0;
  int tactcount_setup = 1000;
  double EqualMaxDelta_setup = 0.001;
  int PrecToEndSteps_setup = 1;
  int PrecToDf_setup = 1;
  int DfCycles_setup = 5;
  double DfDelta_setup = 1e-05;
  int PrecGridSize_setup = 0;
  int NoPlateau_setup = 0;
  int TabAfterCalc_setup = 1;
  int TabPrecCalc_setup = 1;
  int Tab_PrecToEndSteps_setup = 1;
  int Tab_PrecToDf_setup = 1;
  int Tab_DfCycles_setup = 5;
  double Tab_DfDelta_setup = 1e-05;
  int Tab_PrecGridSize_setup = 0;
  double DfFilter_setup = 1e-05;
  int TR_params = 0;
  zelbmodSetupString TR_text;
  int StartCycles_setup = 20;

  zelbmodFunction0L function0;
  zelbmodFunction1L function1;
  zelbmodFunction2L function2;
  zelbmodFunction3L function3;
  zelbmodFunction4L function4;

  // ---- model part ----------------------------------------------------------
  W38_String receivedFuncText;
  int acceptFuncBusy = 0;
  int transferLoopFound = 0;
  int transferLoopShown = 0;
  int acceptParamBusy = 0;
  int acceptParamReentered = 0;
  int restartNeeded = 0;
  FormulaArgs formulaArgs{};
  W38_ParamGrid<N> paramGrid;
  double bestValue = HugeDouble;
  W38_MaximumPointList<N> equalMaxima;
  W38_MaximumPointList<N> candidateMaxima;
  int tabulateMaximaPhase = 0;
  int addMaximaPhase = 0;
  int refineTablesPhase = 0;
  int appendPending = 0;
  // The settings that shape the running search, as they were at its start:
  // one changed meanwhile (setup OK with manual start, a loaded text) takes
  // effect at the next search.
  int searchDeep = 0;
  ArgMaxRefineSettings searchMaxima{};
  ArgMaxRefineSettings searchTables{};
  PhaseProgress tabulateProgress;
  PhaseProgress scanProgress;
  PhaseProgress refineProgress;
  PhaseProgress tabulateMaximaProgress;
  PhaseProgress addMaximaProgress;
  PhaseProgress refineTablesProgress;
  uint32_t searchStartTick = 0;
  Cursor tabulationCursor{0, -1, -1};
  Cursor tableRefineCursor{0, -1, -1};
  Point refineCell;
  int refineCellRow = -1;
  ParamSlot paramSlots[N] = {};
  W38_FuncTransfer funcTransfer;
  W38_TransferParam* paramHandles[kHandleCount] = {};
  double lastSentArgs[kWatchedCount] = {};
  // The last announced table of each function-valued input.
  std::array<W38_MatrixCopy, kFunctionInputCount> lastSentTables{};
  W38_Table1ArgFuncData outTables[kTableCount];

  // ---- creation, calculation start and reset, variable check ---------------
  void AfterCreate() {
    block->Flags |= kArgMaxFlagsOnCreate;
    restartNeeded = 1;
    acceptFuncBusy = 0;
    transferLoopFound = 0;
    transferLoopShown = 0;
    acceptParamBusy = 0;
    acceptParamReentered = 0;
    ResetParameterSlots();
    for (int k = 0; k < kWatchedCount; ++k) {
      paramHandles[k] = nullptr;
      lastSentArgs[k] = HugeDouble;
    }
    for (int k = kWatchedCount; k < kHandleCount; ++k) paramHandles[k] = nullptr;
    W38_ResetFunctionInputSnapshots(*this);
    block->Flags |= kArgMaxFlagObject;
    ToolLibraryPresent = W38_ToolAvailable() ? 1 : 0;
  }

  void RequestRun(void* ext) {
    if (Services.zelCalcProcessNeverStarted() != 0) restartNeeded = 1;
    this->Start.Set(1);
  }

  void CalcReset() {
    ResetParameterSlots();
    for (int k = 0; k < kWatchedCount; ++k) lastSentArgs[k] = HugeDouble;
    W38_ResetFunctionInputSnapshots(*this);
  }

  void RegisterParams() {
    W38_FuncTransfer& ft = funcTransfer;
    ft.ClearParams();
    ft.ReserveParams(kInputCount + kFunctionInputCount + 5 * N);
    int watched = 0;
    for (int k = 0; k < kInputCount; ++k) {
      zelbmodVarD& var = this->*(Inst::kInputs[k].var);
      paramHandles[watched++] =
          ft.AddVarParam(Inst::kInputs[k].name, ParamKind::Input, false, var.index, &var);
    }
    W38_AddFunctionInputParams(*this, paramHandles, watched);
    watched += kFunctionInputCount;
    for (int i = 0; i < N; ++i) {
      const char* name = Inst::kParams[i].name;
      zelbmodVarD& minVar = this->*(Inst::kParams[i].minVar);
      zelbmodVarD& maxVar = this->*(Inst::kParams[i].maxVar);
      zelbmodVarD& stepVar = this->*(Inst::kParams[i].stepVar);
      ft.AddDoubleParam(name, ParamKind::Value, false, -1, &paramSlots[i].value);
      paramHandles[watched++] = ft.AddVarParam(name, ParamKind::Min, false, minVar.index, &minVar);
      paramHandles[watched++] = ft.AddVarParam(name, ParamKind::Max, false, maxVar.index, &maxVar);
      paramHandles[watched++] =
          ft.AddVarParam(name, ParamKind::Step, false, stepVar.index, &stepVar);
      ft.AddDoubleParam(name, ParamKind::EndStep, false, -1, &paramSlots[i].endStep);
    }
  }

  // ---- setup-parameter text --------------------------------------------------
  static const zelbmodSetupParam<ArgMaxBlock> (&SetupTable())[kSetupCount] {
    typedef ArgMaxBlock B;
    static const zelbmodSetupParam<B> table[kSetupCount] = {
        zelbmodBoolParam<B>("deepsearch_setup", &B::deepsearch_setup),
        zelbmodBoolParam<B>("noautostart_setup", &B::noautostart_setup),
        zelbmodDoubleParam<B>("ChunkSizeMb_setup", &B::ChunkSizeMb_setup),
        zelbmodIntParam<B>("tactcount_setup", &B::tactcount_setup),
        zelbmodDoubleParam<B>("EqualMaxDelta_setup", &B::EqualMaxDelta_setup),
        zelbmodBoolParam<B>("PrecToEndSteps_setup", &B::PrecToEndSteps_setup),
        zelbmodBoolParam<B>("PrecToDf_setup", &B::PrecToDf_setup),
        zelbmodIntParam<B>("DfCycles_setup", &B::DfCycles_setup),
        zelbmodDoubleParam<B>("DfDelta_setup", &B::DfDelta_setup),
        zelbmodIntParam<B>("PrecGridSize_setup", &B::PrecGridSize_setup),
        zelbmodBoolParam<B>("NoPlateau_setup", &B::NoPlateau_setup),
        zelbmodBoolParam<B>("TabAfterCalc_setup", &B::TabAfterCalc_setup),
        zelbmodBoolParam<B>("TabPrecCalc_setup", &B::TabPrecCalc_setup),
        zelbmodBoolParam<B>("Tab_PrecToEndSteps_setup", &B::Tab_PrecToEndSteps_setup),
        zelbmodBoolParam<B>("Tab_PrecToDf_setup", &B::Tab_PrecToDf_setup),
        zelbmodIntParam<B>("Tab_DfCycles_setup", &B::Tab_DfCycles_setup),
        zelbmodDoubleParam<B>("Tab_DfDelta_setup", &B::Tab_DfDelta_setup),
        zelbmodIntParam<B>("Tab_PrecGridSize_setup", &B::Tab_PrecGridSize_setup),
        zelbmodDoubleParam<B>("DfFilter_setup", &B::DfFilter_setup),
        zelbmodIntParam<B>("TR_params", &B::TR_params),
        zelbmodStringParam<B>("TR_text", &B::TR_text),
        zelbmodIntParam<B>("StartCycles_setup", &B::StartCycles_setup),
    };
    return table;
  }
  void WriteSetup() { zelbmodWriteSetup(*this, SetupTable()); }
  const char* ReadSetup(const char* text) { return zelbmodReadSetup(*this, SetupTable(), text); }

  // ---- handlers that have no work in this block ------------------------------
  // ---- setup dialog (argmax_setup.h) -------------------------------------------
  void Setup(int32_t* result) {
    W38_ArgMaxSettings settings = W38_ArgMaxSettingsOf(*this);
    const W38_ArgMaxSetupBlock setup = {block,          this->FuncIn.index, Inst::kFunctionTitle,
                                        &settings,      &TR_params,         &TR_text,
                                        &receivedFuncText, &restartNeeded,  &this->Start};
    if (W38_ArgMaxSetup(setup, result)) W38_ArgMaxTakeSettings(*this, settings);
  }
  static void EndStepText(ZelObject form, W38_String* out) { W38_ArgMaxEndStepText(form, out); }
  static void ParameterListText(ZelObject form, const W38_String* functionText,
                                const W38_String* inputList, const W38_String* maximizedList,
                                const W38_String* functionName) {
    W38_ArgMaxParameterListText(form, functionText, inputList, maximizedList, functionName);
  }
  static void ZELCALL DialogCallback(ZelObject form, const FormEvent* event) {
    W38_ArgMaxDialogCallback(form, event);
  }

  // ---- handlers shared with the SimpleCalc block ------------------------------
  // An accepted function is forwarded; the search is not restarted for it.
  void AcceptFunction(void* record, FunctionCallData* call, int32_t* result) {
    W38_AcceptFunction(Shared(), static_cast<const W38_FuncTransferData*>(record));
  }
  void IsFuncSource(FunctionCallData* call, int32_t* result) { W38_IsFuncSource(result); }
  void CheckParamTransfer(void* record, FunctionCallData* call, int32_t* result) {
    W38_CheckParamTransfer(Shared(), record);
  }
  void RefreshLinks() { W38_RefreshLinks(Shared()); }
  void PopupHint(void* ext, int32_t* result) { W38_PopupHint(Shared(), result); }
  void UpdateFlags(void* ext) { W38_UpdateFlags(Shared()); }
  void AfterLoad(const char* rest) { W38_AfterLoad(Shared(), rest); }
  void AfterSave() { W38_AfterSave(Shared()); }
  void DrawOverlay(const DrawOverlayData* draw) { W38_DrawOverlay(Shared(), draw); }
  void OtherEvent(int32_t mode, void* ext, int32_t* result) {
    W38_OtherEvent(Shared(), mode, ext, result);
  }
  // What the shared handlers work on; the accessors' indexes are bound by
  // the time any handler runs.
  W38_SharedBlock Shared() {
    return W38_SharedBlock{block,           &W38_ArgMaxKind,     this->FuncIn.index,
                           this->FuncOut.index,                  &this->Start,
                           &receivedFuncText,                    Inst::BuiltInFunctionText,
                           Inst::kFunctionTitle,                 &transferLoopFound,
                           &transferLoopShown,                   &restartNeeded,
                           &TR_params,      &TR_text,            &funcTransfer,
                           &acceptFuncBusy};
  }

  // ---- parameter handlers ----------------------------------------------------
  void AcceptParameter(void* record, FunctionCallData* call, int32_t* result) {
    if (acceptParamBusy) {
      acceptParamReentered = 1;
      return;
    }
    acceptParamBusy = 1;
    try {
      bool changed = funcTransfer.OnAcceptParameter(static_cast<W38_ParamTransferData*>(record),
                                                    block->Handle);
      if (changed) {
        this->Start.Set(1);
        if (!noautostart_setup) this->ForceRestart.Set(1);
      }
    } catch (...) {
    }
    acceptParamBusy = 0;
  }

  void IsParameterTransferredWithFunc(void* record, FunctionCallData* call, int32_t* result) {
    if (acceptParamBusy) {
      acceptParamReentered = 1;
      return;
    }
    acceptParamBusy = 1;
    try {
      funcTransfer.UpdateConnections(block->Handle);
      funcTransfer.OnIsParameterTransferred(
          block->Handle, static_cast<W38_ParamQueryData*>(record), this->FuncIn.index);
    } catch (...) {
    }
    acceptParamBusy = 0;
  }

  // ---- run control -------------------------------------------------------------
  void CalcStep(void* ext) {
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
      if (noautostart_setup) {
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
    } else if (this->WorkModeVar.Get() == WorkMode::Idle && updated && !noautostart_setup) {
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
    W38_RefreshFunctionInputs(*this);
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
    switch (mode) {
      case WorkMode::TabulateTables: TabulateStep(); break;
      case WorkMode::GridScan: GridScanStep(); break;
      case WorkMode::RefineMaxima: RefineMaximaStep(); break;
      case WorkMode::TabulateMaximaPoints: TabulateMaximaStep(); break;
      case WorkMode::AddMaximaToTables: AddMaximaStep(); break;
      case WorkMode::RefineTableArgMax: RefineTablesStep(); break;
      default:
        Services.zelStopCalc();
        FreeSearchData();
        ClearResults();
        this->WorkModeVar.Set(WorkMode::Idle);
        W38_ShowMaximizerError(
            "Internal maximizer error - unknown work mode\nВнутренняя ошибка максимизатора - "
            "неизвестный режим работы");
        return;
    }
    UpdateProgress();
    this->Ready.Set(1);
    this->Start.Set(1);
    block->Flags |= kArgMaxFlagWorked;
    const uint32_t elapsed = uint32_t(GetTickCount() - searchStartTick);
    this->SearchTime.Set(elapsed / 1000.0);
  }

  // True while the object holds the grids of a search.
  bool HasSearch() const {
    for (int i = 0; i < N; ++i)
      if (paramGrid.params[i].points.count <= 0 || paramGrid.params[i].chunkCount <= 0)
        return false;
    return true;
  }

  bool StartSearch() {
    bestValue = HugeDouble;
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
    tabulationCursor = Cursor{0, -1, -1};
    tableRefineCursor = Cursor{0, -1, -1};

    searchDeep = deepsearch_setup != 0 ? 1 : 0;
    searchMaxima = MaximaSettings();
    searchTables = TableSettings();
    const bool deep = searchDeep != 0;
    // Direct tables get rows at the maxima in mode 4, arg-max tables in
    // mode 5; only arg-max tables have cells to refine.
    tabulateMaximaPhase = (kDirectTableCount > 0 && TabAfterCalc_setup && deep) ? 1 : 0;
    addMaximaPhase = (kArgMaxTableCount > 0 && TabAfterCalc_setup && deep) ? 1 : 0;
    refineTablesPhase = (kArgMaxTableCount > 0 && TabPrecCalc_setup) ? 1 : 0;
    appendPending = (tabulateMaximaPhase || addMaximaPhase) ? 1 : 0;

    tabulateProgress = PhaseProgress{0.0, 0.0};
    scanProgress = PhaseProgress{0.0, 1.0};
    refineProgress = PhaseProgress{0.0, 1.0};
    tabulateMaximaProgress = PhaseProgress{0.0, tabulateMaximaPhase ? 1.0 : 0.0};
    addMaximaProgress = PhaseProgress{0.0, addMaximaPhase ? 1.0 : 0.0};
    refineTablesProgress = PhaseProgress{0.0, refineTablesPhase ? 1.0 : 0.0};

    CopyInputArguments();
    FreeSearchData();
    ClearResults();
    CopyParameterRanges();

    for (int i = 0; i < N; ++i) {
      W38_Parameter<N>& p = paramGrid.params[i];
      if (W38_IsNoValue(p.step)) p.step = 1.0;
      if (W38_IsNoValue(p.endStep)) p.endStep = p.step;
      if (W38_IsNoValue(p.from) || (!W38_IsNoValue(p.to) && p.to < p.from)) {
        FreeSearchData();
        FinishInvalidRanges();
        return false;
      }
    }

    bool built = true;
    for (int i = 0; i < N; ++i) {
      W38_Parameter<N>& p = paramGrid.params[i];
      if (p.BuildPoints()) {
        p.chunkLen = p.points.count;
      } else {
        built = false;
      }
      p.cursor = 0;
      p.curChunk = 0;
    }
    if (!built) {
      StopWithMessage("SemiAutoStepsTooSmallForMemory",
                      "Выбраны слишком маленькие шаги по одной или нескольким переменным, не "
                      "хватает памяти для размещения данных.");
      return false;
    }

    tabulateProgress.total = 0.0;
    if (!SetupOutputTables()) {
      StopWithMessage("SemiAutoNotEnoughMemoryForOutTables",
                      "Недостаточно памяти для формирования выходных табличных функций.");
      return false;
    }
    tabulateProgress.total = W38_DirectTableRows(*this);

    if (ChunkSizeMb_setup < 1.0) ChunkSizeMb_setup = 1.0;
    const double limit = ChunkSizeMb_setup * 1024.0 * 1024.0;
    if (deep) {
      for (;;) {
        double size = 8.0;
        for (int i = 0; i < N; ++i) size *= paramGrid.params[i].chunkLen;
        if (size <= limit) break;
        int widest = 0;
        for (int i = 1; i < N; ++i)
          if (paramGrid.params[i].chunkLen > paramGrid.params[widest].chunkLen) widest = i;
        W38_Parameter<N>& p = paramGrid.params[widest];
        if (p.chunkLen <= 2) {
          ReportOutOfMemory(1);
          return false;
        }
        p.chunkLen = int(std::ceil(p.chunkLen * 0.5));
      }
    }

    double total = 1.0;
    for (int i = 0; i < N; ++i) {
      W38_Parameter<N>& p = paramGrid.params[i];
      if (!p.SplitIntoChunks()) {
        ReportOutOfMemory(2);
        return false;
      }
      double points = 0.0;
      for (int c = 0; c < p.chunkCount; ++c) points += p.ChunkLength(c);
      total *= points;
    }
    scanProgress.total = total;

    if (deep) {
      scanProgress.total *= 2.0;
      if (!paramGrid.AllocTable()) {
        ReportOutOfMemory(3);
        return false;
      }
      paramGrid.FillNoValue();
    }
    return true;
  }

  void NextPhase(bool moreChunks) {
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
      FinishSearch();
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

  void UpdateProgress() {
    if (this->WorkModeVar.Get() == WorkMode::Idle) return;
    const PhaseProgress* phases[6] = {&tabulateProgress,       &scanProgress,
                                      &refineProgress,         &tabulateMaximaProgress,
                                      &addMaximaProgress,      &refineTablesProgress};
    double sum = 0.0;
    int count = 0;
    for (const PhaseProgress* p : phases) {
      if (W38_IsNoValue(p->total) || p->total == 0.0) continue;
      sum += p->done / p->total;
      ++count;
    }
    this->Progress.Set(count ? sum / count : 0.0);
  }

  bool DetectInputChanges(bool force, int* updated) {
    if (!this->InputsUpdated.Get() && !force) return W38_WatchFunctionInputs(*this, false, false);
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
    return W38_WatchFunctionInputs(*this, force, changed);
  }

  void ReportOutOfMemory(int code) {
    Services.zelStopCalc();
    FreeSearchData();
    ClearResults();
    this->WorkModeVar.Set(WorkMode::Idle);
    W38_ShowOutOfMemory(code);
  }

  void FreeSearchData() {
    paramGrid.Clear();
    candidateMaxima.Clear();
    equalMaxima.Clear();
    for (int t = 0; t < kTableCount; ++t) outTables[t].Clear();
  }

  void ClearResults() {
    W38_EmptyMatrix(this->MaximaMatrix);
    PublishMaxima();
    this->ResultsValid.Set(0);
    SetDirectTableWritten(false);
    ClearOutputTables();
    this->Progress.Set(0.0);
    this->SearchFinished.Set(0);
    this->SearchFailed.Set(0);
  }

  void FinishInvalidRanges() {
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

  void ResetParameterSlots() {
    for (int i = 0; i < N; ++i) paramSlots[i] = ParamSlot{0.0, 0.01};
  }

  void CopyInputArguments() {
    for (int k = 0; k < kInputCount; ++k)
      formulaArgs.*(Inst::kInputs[k].arg) = (this->*(Inst::kInputs[k].var)).Get();
    W38_BindFunctionInputs(*this);
  }

  void CopyParameterRanges() {
    for (int i = 0; i < N; ++i) {
      W38_Parameter<N>& p = paramGrid.params[i];
      p.value = paramSlots[i].value;
      p.from = (this->*(Inst::kParams[i].minVar)).Get();
      p.to = (this->*(Inst::kParams[i].maxVar)).Get();
      p.step = (this->*(Inst::kParams[i].stepVar)).Get();
      p.endStep = paramSlots[i].endStep;
    }
  }

  void LoadPointArguments() {
    for (int i = 0; i < N; ++i) formulaArgs.*(Inst::kParams[i].arg) = paramGrid.params[i].coord;
  }

  void SetDirectTableWritten(bool written) {
    for (int l = 0; l < kLinkCount; ++l)
      if (Inst::kLinks[l].writtenFlag) (this->*(Inst::kLinks[l].writtenFlag)).Set(written ? 1 : 0);
  }

  // Work modes 1 and 4 (variants/direct_table.h); without a direct output
  // table they find none and pass on.
  void TabulateStep() { W38_TabulateStep(*this); }
  void TabulateMaximaStep() { W38_TabulateMaximaStep(*this); }
  bool NextTabulationCell(bool fromStart) { return W38_NextTabulationCell(*this, fromStart); }

  void AddMaximaStep() {
    NextPhase(false);
    this->Start.Set(1);
  }

  // ---- grid scan and local maxima ----------------------------------------------
  void GridScanStep() {
    const int32_t pass = this->ScanPassVar.Get();
    if (pass == 0)
      ScanPass();
    else if (pass == 1)
      LocalMaximaPass();
  }

  // The function at the current coordinates of the parameters.
  double Evaluate() {
    LoadPointArguments();
    try {
      return Inst::UserFormula(&formulaArgs);
    } catch (...) {
      return HugeDouble;
    }
  }

  void ScanPass() {
    const uint32_t t0 = GetTickCount();
    const int budget = tactcount_setup;
    const bool deep = searchDeep != 0;
    W38_Parameter<N>* params = paramGrid.params;
    W38_ChunkCursor<N> walk(paramGrid);
    double* const table = paramGrid.values;
    const int64_t cells = paramGrid.count;
    // Below this a value changes neither the best value nor the equal
    // maxima (RecordCandidate would do nothing).
    double bandLow = BandLow();
    int done = 0;  // units of this step, added to the phase at its end
    for (int k = 0; k < budget; ++k) {
      ++done;
      for (int i = 0; i < N; ++i) params[i].coord = walk.Coord(i);
      const double v = Evaluate();
      const bool hasValue = !W38_IsNoValue(v);
      if (hasValue) RecordInTables(v, walk.cursor);
      if (deep) {
        const int64_t at = walk.Cell();
        if (at >= 0 && at < cells) table[at] = v;
      } else if (hasValue && !(v < bandLow)) {
        if (!RecordCandidate(v)) return;
        bandLow = BandLow();
      }
      if (walk.Next()) {
        EndWalk(walk, done);
        NextPhase(false);
        return;
      }
      if (uint32_t(GetTickCount() - t0) > 2000) break;
    }
    EndWalk(walk, done);
    this->Start.Set(1);
  }

  // The distance within which values are equal maxima. One below zero or
  // not a number (the saved text and the dialog do not bound it) counts as
  // 0: the band never excludes the best value itself.
  double EqualDelta() const { return EqualMaxDelta_setup >= 0.0 ? EqualMaxDelta_setup : 0.0; }

  // The lower edge of the band of equal maxima; none (minus infinity) while
  // there is no best value.
  double BandLow() const {
    if (W38_IsNoValue(bestValue)) return -INFINITY;
    return bestValue - EqualDelta();
  }

  // The best point seen at each argument value of the arg-max tables; equal
  // values keep the point found first.
  void RecordInTables(double v, const int* cursor) {
    for (int t = 0; t < kTableCount; ++t) {
      if (!Inst::kTables[t].argMax) continue;
      W38_Table1ArgFuncData& table = outTables[t];
      if (table.argParam < 0 || table.argParam >= N) {
        W38_ReportBadIndexOnce();
        continue;
      }
      if (!table.values) continue;
      double* row = table.values + int64_t(cursor[table.argParam]) * table.width;
      if (W38_IsNoValue(row[N]) || v > row[N]) {
        for (int i = 0; i < N; ++i) row[i] = paramGrid.params[i].coord;
        row[N] = v;
      }
    }
  }

  // False when no node could be made (the failure is reported).
  bool RecordCandidate(double v) {
    const double d = EqualDelta();
    if (W38_IsNoValue(bestValue) || v > bestValue + d) {
      bestValue = v;
      equalMaxima.Recycle();
      return PushCurrentPoint(v);
    }
    if (v < bestValue - d) return true;
    if (v > bestValue) {
      bestValue = v;
      equalMaxima.DropBelowLater(bestValue - d);
    }
    return PushCurrentPoint(v);
  }

  void LocalMaximaPass() {
    int budget = tactcount_setup;
    const uint32_t t0 = GetTickCount();
    W38_ChunkCursor<N> walk(paramGrid);
    const double* const table = paramGrid.values;
    const int64_t cells = paramGrid.count;
    const bool noPlateau = NoPlateau_setup != 0;
    const double huge = HugeDouble;
    // The neighbours: every offset combination of -1, 0, +1 but the cell
    // itself, the first parameter's offset changing fastest, with the
    // distance of each in the table.
    constexpr int kNeighbours = W38_PowerOf3(N) - 1;
    int offsets[kNeighbours][N];
    int64_t delta[kNeighbours];
    int64_t lowest = 0, highest = 0;  // the extreme distances
    int lastGreater = 0;
    for (int n = 0, code = 0; n < kNeighbours; ++code) {
      int c = code, centre = 1;
      int64_t d = 0;
      for (int i = 0; i < N; ++i, c /= 3) {
        offsets[n][i] = c % 3 - 1;
        if (offsets[n][i] != 0) centre = 0;
        d += offsets[n][i] * walk.stride[i];
      }
      if (centre) continue;
      lowest = std::min(lowest, d);
      highest = std::max(highest, d);
      delta[n++] = d;
    }
    int done = 0;
    for (;;) {
      ++done;
      const int64_t at = walk.Cell();
      if (at < 0 || at >= cells) {
        InternalCellError(
            "Maximizer internal error - accessing non-existant cell in the results array (1)");
        return;
      }
      const double cv = table[at];
      bool isMax = !W38_IsNoValue(cv);
      bool plateau = noPlateau;
      // Inside the chunk's border every neighbour lies in the chunk.
      bool interior = true;
      for (int i = 0; i < N; ++i)
        if (walk.cursor[i] <= walk.first[i] || walk.cursor[i] >= walk.last[i]) interior = false;
      // Most cells are interior and have a greater neighbour; over a smooth
      // function it is mostly the one that was greater at the cell before,
      // so that one is tried first. This rejects exactly the cells the loop
      // below would; the rest (local maxima, plateaus) take the loop for
      // the plateau rule.
      if (isMax && interior && at + lowest >= 0 && at + highest < cells) {
        for (int k = 0; k < kNeighbours; ++k) {
          const double nv = table[at + delta[lastGreater]];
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
            const int c = walk.cursor[i] + offsets[n][i];
            if (c < walk.first[i] || c > walk.last[i]) inside = false;
          }
          if (!inside) continue;
        }
        const int64_t neighbour = at + delta[n];
        if (neighbour < 0 || neighbour >= cells) {
          InternalCellError(
              "Maximizer internal error - accessing non-existant cell in the results array (2)");
          return;
        }
        // An empty neighbour only breaks the plateau; a greater one ends
        // the test (tested first: most cells have one).
        const double nv = table[neighbour];
        if (nv > cv) {
          if (nv != huge)
            isMax = false;
          else
            plateau = false;
        } else if (W38_IsNoValue(nv)) {
          plateau = false;
        } else if (plateau && W38_DiffersMoreThan(nv, cv, 1e-30)) {
          plateau = false;
        }
      }
      if (isMax && !plateau) {
        Point* node = candidateMaxima.NewFront();
        if (!node) {
          ReportOutOfMemory(6);
          return;
        }
        node->value = cv;
        node->tube = 0;
        for (int i = 0; i < N; ++i) {
          node->coord[i] = walk.Coord(i);
          node->step[i] = paramGrid.params[i].step;
        }
      }
      if (walk.Next()) {
        EndWalk(walk, done);
        if (paramGrid.NextChunk()) {
          scanProgress.done = scanProgress.total;
          NextPhase(false);
        } else {
          NextPhase(true);
        }
        return;
      }
      if (--budget <= 0 || uint32_t(GetTickCount() - t0) > 2000) break;
    }
    EndWalk(walk, done);
    this->Start.Set(1);
    this->Ready.Set(1);
  }

  // The cursors and the units of a walk back into the search.
  void EndWalk(const W38_ChunkCursor<N>& walk, int done) {
    walk.StoreInto(paramGrid);
    scanProgress.done += done;
  }

  // ---- refinement ----------------------------------------------------------------
  ArgMaxRefineSettings MaximaSettings() const {
    return {PrecToEndSteps_setup, PrecToDf_setup, DfCycles_setup, DfDelta_setup,
            PrecGridSize_setup};
  }
  ArgMaxRefineSettings TableSettings() const {
    return {Tab_PrecToEndSteps_setup, Tab_PrecToDf_setup, Tab_DfCycles_setup, Tab_DfDelta_setup,
            Tab_PrecGridSize_setup};
  }

  // True when the point needs no further cycle. A step that is not finite
  // counts as missing, so an infinite step cannot keep a point refining; nor
  // can a step halved down to zero (an end step at or below zero, as another
  // block may send, is never reached).
  bool RefineDone(const Point& p, const ArgMaxRefineSettings& s) const {
    if (s.toEndSteps) {
      for (int i = 0; i < N; ++i) {
        const double step = p.step[i];
        if (!W38_IsNoValue(step) && std::isfinite(step) && step > 0.0 &&
            step > paramGrid.params[i].endStep)
          return false;
      }
    }
    if (s.toDf && p.tube < s.dfCycles) return false;
    return true;
  }

  // Halves the steps and moves the point to the best of the half-step grid
  // around it; the centre and the points a whole old step away are known.
  void RefineCycle(Point& p, const ArgMaxRefineSettings& s) {
    p.prevValue = p.value;
    for (int i = 0; i < N; ++i) p.step[i] *= 0.5;
    ++p.refineCount;
    double centre[N];
    for (int i = 0; i < N; ++i) centre[i] = p.coord[i];
    const int reach = s.gridSize == 0 ? 2 : 1;
    W38_ParamGrid<N>& grid = paramGrid;
    grid.SetOffsetRange(-reach, reach);
    do {
      bool inside = true;
      bool nearOne = false;
      for (int i = 0; i < N; ++i) {
        W38_Parameter<N>& q = grid.params[i];
        // A step that is not finite does not move its parameter (the centre
        // plus 0 x inf would be no number): only offset 0 is taken.
        if (!std::isfinite(p.step[i])) {
          if (q.offset != 0) {
            inside = false;
            break;
          }
          q.coord = centre[i];
          continue;
        }
        const double x = centre[i] + q.offset * p.step[i];
        if (x < q.effFrom || x > q.effTo) {
          inside = false;
          break;
        }
        q.coord = x;
        if (q.offset == 1 || q.offset == -1) nearOne = true;
      }
      if (!inside || !nearOne) continue;
      const double v = Evaluate();
      if (!W38_IsNoValue(v) && v > p.value) {
        p.value = v;
        for (int i = 0; i < N; ++i) p.coord[i] = grid.params[i].coord;
      }
    } while (!grid.NextOffset());
    if (p.value == p.prevValue) {
      ++p.tube;
    } else if (W38_IsNoValue(p.value)) {
      // no value yet: the counter stays
    } else if (std::fabs(p.value - p.prevValue) < s.dfDelta) {
      ++p.tube;
    } else {
      p.tube = 0;
    }
  }

  void RefineMaximaStep() {
    const uint32_t t0 = GetTickCount();
    const ArgMaxRefineSettings& settings = searchMaxima;
    for (int k = 0; k < tactcount_setup; ++k) {
      Point* p = candidateMaxima.Head();
      if (!p) {
        refineProgress.done = refineProgress.total;
        NextPhase(false);
        return;
      }
      if (RefineDone(*p, settings)) {
        AcceptRefinedPoint();
        refineProgress.done += 1.0;
        continue;
      }
      RefineCycle(*p, settings);
      if (uint32_t(GetTickCount() - t0) > 2000) break;
    }
    this->Start.Set(1);
    this->Ready.Set(1);
  }

  void AcceptRefinedPoint() {
    Point* p = candidateMaxima.PopFront();
    if (!p) return;
    const double d = EqualDelta();
    if (W38_IsNoValue(bestValue) || p->value > bestValue + d) {
      bestValue = p->value;
      equalMaxima.Clear();
      equalMaxima.PushFront(p);
      return;
    }
    if (p->value < bestValue - d) {
      delete p;
      return;
    }
    for (const Point* e = equalMaxima.Head(); e; e = e->next) {
      bool near = true;
      for (int i = 0; i < N; ++i)
        if (!(std::fabs(e->coord[i] - p->coord[i]) <= paramGrid.params[i].endStep)) near = false;
      if (near) {
        delete p;
        return;
      }
    }
    if (p->value > bestValue) bestValue = p->value;
    equalMaxima.DropBelow(bestValue - d);
    equalMaxima.PushFront(p);
  }

  // Once per search: the coordinates of the maxima that are new to each
  // parameter's grid are appended to its points. False after an
  // out-of-memory report.
  bool AppendMaximaToGrids() {
    if (!appendPending) return true;
    appendPending = 0;
    for (int i = 0; i < N; ++i) {
      W38_Parameter<N>& p = paramGrid.params[i];
      const double tol = p.endStep * 0.25;
      const int known = p.points.count;
      int count = 0;
      for (Point* e = equalMaxima.Head(); e; e = e->next) {
        bool isNew = true;
        for (const Point* later = e->next; later && isNew; later = later->next)
          if (std::fabs(later->coord[i] - e->coord[i]) < tol) isNew = false;
        for (int j = 0; j < known && isNew; ++j)
          if (std::fabs(p.points.data[j] - e->coord[i]) < tol) isNew = false;
        e->newMark = isNew ? 1 : 0;
        if (isNew) ++count;
      }
      if (count == 0) continue;
      if (!p.AppendPoints(count, false)) {
        ReportOutOfMemory(9);
        return false;
      }
      Services.zelFree(p.appended);
      p.appended = nullptr;
      p.appendedCount = 0;
      p.appended = static_cast<Point**>(W38_AllocArray(count, sizeof(Point*)));
      if (!p.appended) {
        ReportOutOfMemory(12);
        return false;
      }
      p.appendedCount = count;
      int k = 0;
      for (Point* e = equalMaxima.Head(); e; e = e->next) {
        if (!e->newMark) continue;
        p.points.data[p.points.prevCount + k] = e->coord[i];
        p.appended[k] = e;
        e->newMark = 0;
        ++k;
      }
    }
    return true;
  }

  void RefineTablesStep() {
    if (tableRefineCursor.state == 0 && !NextRefineTableCell(true)) {
      NextPhase(false);
      return;
    }
    const ArgMaxRefineSettings& settings = searchTables;
    for (int k = 0; k < tactcount_setup; ++k) {
      if (tableRefineCursor.state != 1) {
        NextPhase(false);
        return;
      }
      W38_Table1ArgFuncData& table = outTables[tableRefineCursor.table];
      if (RefineTableCell(tableRefineCursor.table, settings)) {
        ++table.rowCursor;
        if (table.rowCursor >= paramGrid.params[table.argParam].points.prevCount &&
            !NextRefineTableCell(true)) {
          NextPhase(false);
          return;
        }
      }
    }
  }

  bool NextRefineTableCell(bool fromStart) {
    Cursor& c = tableRefineCursor;
    if (c.state == 0) {
      c.state = 1;
      c.table = -1;
    }
    if (c.state != 1) return false;
    for (;;) {
      refineCellRow = -1;
      ++c.table;
      if (c.table >= kTableCount) {
        c.state = 2;
        return false;
      }
      W38_Table1ArgFuncData& table = outTables[c.table];
      if (!Inst::kTables[c.table].argMax || table.argParam < 0 || table.argParam >= N ||
          !table.values)
        continue;
      const W38_DblArray& args = paramGrid.params[table.argParam].points;
      table.rowCursor = fromStart ? 0 : args.prevCount;
      if (table.rowCursor >= args.count) continue;
      return true;
    }
  }

  bool RefineTableCell(int t, const ArgMaxRefineSettings& settings) {
    W38_Table1ArgFuncData& table = outTables[t];
    double* row = table.values + int64_t(table.rowCursor) * table.width;
    if (refineCellRow != table.rowCursor) {
      refineCellRow = table.rowCursor;
      refineTablesProgress.done += 1.0;
      refineCell.value = row[N];
      refineCell.tube = 0;
      refineCell.refineCount = 0;
      for (int i = 0; i < N; ++i) {
        if (i == table.argParam) {
          refineCell.step[i] = 0.0;
          refineCell.coord[i] = paramGrid.params[i].points.data[table.rowCursor];
        } else {
          refineCell.step[i] = paramGrid.params[i].step;
          refineCell.coord[i] = row[i];
        }
      }
    }
    if (RefineDone(refineCell, settings)) {
      for (int i = 0; i < N; ++i) row[i] = refineCell.coord[i];
      row[N] = refineCell.value;
      return true;
    }
    RefineCycle(refineCell, settings);
    return false;
  }

  // ---- publishing -------------------------------------------------------------
  void FinishSearch() {
    bool ok = true;
    const int n = equalMaxima.Count();
    if (W38_ResizeMatrix(this->MaximaMatrix, n, N + 1)) {
      VarArrayBlock* m = this->MaximaMatrix.ArrayBlock();
      double* cells = W38_MatrixDoubles(m);
      const int rows = W38_MatrixRows(m);
      const int cols = W38_MatrixCols(m);
      if (cells && cols >= N + 1) {
        int r = 0;
        for (const Point* e = equalMaxima.Head(); e && r < rows; e = e->next, ++r) {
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
    if (!ok) ReportOutOfMemory(5);
    this->ResultsValid.Set(1);
    SetDirectTableWritten(true);
    this->Progress.Set(1.0);
    this->FinishedSignal.Set(1);
    this->SearchFinished.Set(1);
    this->SearchFailed.Set(ok ? 0 : 1);
  }

  bool PublishMaxima() {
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
      const double limit = 1.1 * paramGrid.params[i].endStep;
      if (W38_IsNoValue(old) || (!W38_IsNoValue(first[i]) && W38_DiffersMoreThan(old, first[i], limit)))
        moved = true;
    }
    if (!moved && !W38_IsNoValue(DfFilter_setup)) {
      const double old = FirstMax(N).Get();
      if (W38_IsNoValue(old) ||
          (!W38_IsNoValue(first[N]) && W38_DiffersMoreThan(old, first[N], DfFilter_setup)))
        moved = true;
    }
    if (moved)
      for (int k = 0; k <= N; ++k) FirstMax(k).Set(first[k]);
    return true;
  }

  // False when a table's data or one of its links cannot be allocated.
  bool SetupOutputTables() {
    for (int t = 0; t < kTableCount; ++t) {
      W38_Table1ArgFuncData& table = outTables[t];
      const ArgMaxTableSpec& spec = Inst::kTables[t];
      table.args = &paramGrid.params[spec.argParam].points;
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
  void PointWrittenFlags() {
    for (int l = 0; l < kLinkCount; ++l) {
      const ArgMaxLinkSpec<Vars>& spec = Inst::kLinks[l];
      const zelbmodVar* var = &(this->*(spec.var));
      unsigned char* written = spec.writtenFlag ? (this->*(spec.writtenFlag)).data : nullptr;
      for (W38_TableOutputLink* link = outTables[spec.table].links; link; link = link->next)
        if (link->outputVar == var) link->writtenFlag = written;
    }
  }

  void ClearOutputTables() {
    for (int l = 0; l < kLinkCount; ++l) W38_EmptyMatrix(this->*(Inst::kLinks[l].var));
  }

 private:
  zelbmodMatrixD& MaximaVector(int k) {
    return k < N ? this->*(Inst::kParams[k].maximaVector) : this->*(Inst::kValue.maximaVector);
  }
  zelbmodVarD& FirstMax(int k) {
    return k < N ? this->*(Inst::kParams[k].firstMax) : this->*(Inst::kValue.firstMax);
  }

  void WatchedValues(double* out) {
    int k = 0;
    for (int j = 0; j < kInputCount; ++j) out[k++] = (this->*(Inst::kInputs[j].var)).Get();
    for (int i = 0; i < N; ++i) {
      out[k++] = (this->*(Inst::kParams[i].minVar)).Get();
      out[k++] = (this->*(Inst::kParams[i].maxVar)).Get();
      out[k++] = (this->*(Inst::kParams[i].stepVar)).Get();
    }
  }

  // The first planned phase from the given mode on, of 4, 5 and 6; -1 for
  // none (the search finishes).
  int FirstPhaseFrom(int mode) const {
    if (mode <= WorkMode::TabulateMaximaPoints && tabulateMaximaPhase)
      return WorkMode::TabulateMaximaPoints;
    if (mode <= WorkMode::AddMaximaToTables && addMaximaPhase) return WorkMode::AddMaximaToTables;
    if (mode <= WorkMode::RefineTableArgMax && refineTablesPhase)
      return WorkMode::RefineTableArgMax;
    return -1;
  }

  // The entry action of a new mode; false when it failed (and reported it).
  bool EnterPhase(int mode, int pass) {
    switch (mode) {
      case WorkMode::GridScan:
        paramGrid.ResetCursors();
        if (pass == 0) paramGrid.FillNoValue();
        return true;
      case WorkMode::RefineMaxima: {
        paramGrid.FreeTable();
        const double count = candidateMaxima.Count();
        refineProgress = PhaseProgress{0.0, count < 0.5 ? 1.0 : count};
        return true;
      }
      case WorkMode::TabulateMaximaPoints:
        if (!AppendMaximaToGrids()) return false;
        refineProgress.done = refineProgress.total;
        tabulationCursor = Cursor{0, -1, -1};
        tabulateMaximaProgress = PhaseProgress{0.0, 0.0};
        return W38_GrowDirectTables(*this);
      case WorkMode::AddMaximaToTables:
        if (!AppendMaximaToGrids()) return false;
        refineProgress.done = refineProgress.total;
        tabulateMaximaProgress.done = tabulateMaximaProgress.total;
        addMaximaProgress = PhaseProgress{0.0, 0.0};
        return AddMaximaRows();
      case WorkMode::RefineTableArgMax: {
        refineProgress.done = refineProgress.total;
        tabulateMaximaProgress.done = tabulateMaximaProgress.total;
        addMaximaProgress.done = addMaximaProgress.total;
        double rows = 0.0;
        for (int t = 0; t < kTableCount; ++t) {
          const int arg = outTables[t].argParam;
          if (Inst::kTables[t].argMax && arg >= 0 && arg < N)
            rows += paramGrid.params[arg].points.prevCount;
        }
        refineTablesProgress = PhaseProgress{0.0, rows};
        tableRefineCursor = Cursor{0, -1, -1};
        return true;
      }
      default:
        return true;
    }
  }

  // The rows of the appended maxima in every arg-max table.
  bool AddMaximaRows() {
    for (int t = 0; t < kTableCount; ++t) {
      if (!Inst::kTables[t].argMax) continue;
      W38_Table1ArgFuncData& table = outTables[t];
      const int grown = table.Grow();
      if (grown < 0) {
        ReportOutOfMemory(11);
        return false;
      }
      if (grown == 0 || table.argParam < 0 || table.argParam >= N) continue;
      const W38_Parameter<N>& p = paramGrid.params[table.argParam];
      for (int k = 0; k < p.appendedCount && p.points.prevCount + k < table.rows; ++k) {
        double* row = table.values + int64_t(p.points.prevCount + k) * table.width;
        const Point* e = p.appended[k];
        for (int i = 0; i < N; ++i) row[i] = e->coord[i];
        row[N] = e->value;
      }
    }
    return true;
  }

  // A node at the front of the equal maxima for the current coordinates.
  bool PushCurrentPoint(double v) {
    Point* node = equalMaxima.NewFront();
    if (!node) {
      // The scan cannot keep its result: stop like every other lack of
      // memory, under a code of its own.
      ReportOutOfMemory(4);
      return false;
    }
    node->value = v;
    for (int i = 0; i < N; ++i) node->coord[i] = paramGrid.params[i].coord;
    return true;
  }

  void InternalCellError(const char* text) {
    Services.zelStopCalc();
    FreeSearchData();
    ClearResults();
    this->WorkModeVar.Set(WorkMode::Idle);
    W38_ShowMaximizerError(text);
  }

  void StopWithMessage(const char* key, const char* defaultText) {
    Services.zelStopCalc();
    FreeSearchData();
    ClearResults();
    this->WorkModeVar.Set(WorkMode::Idle);
    W38_ShowMaximizerMessage(key, defaultText);
  }
};
