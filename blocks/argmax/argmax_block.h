#pragma once
// The ArgMax block: maximises the instance's target function over a grid of
// its maximised parameters for the current values of its inputs. The search
// is spread over calculation steps (a bounded amount of work per step),
// refines the maxima by half steps when deep search is on, and publishes
// the maxima matrix, the first maximum, the output tables, progress and the
// elapsed time.
//
// One template serves every ArgMax instance. The instance class supplies:
//   kSignature, kModelName                               texts
//   kFunctionTitle, BuiltInFunctionText                  its function text
//   Vars         its variable list (framework/variables.h), starting with
//                the common variables (argmax_vars.h) used below (Start,
//                Ready, ...); the block derives from it
//   FormulaArgs  the argument record of UserFormula
//   UserFormula(const FormulaArgs*)                      the compiled formula
//   kParams[], kValue, kInputs[], kTables[], kLinks[]    instance_tables.h; the
//                block takes their sizes from the tables and checks them
//                against the variable list
// and, optionally, the variants (blocks/argmax/variants/):
//   kFunctionInputs[]                        function-valued inputs
//   a kTables entry with argMax clear        a direct output table
//
// The class holds the block's members and its handlers; its setup
// parameters are the table of setup_params.h. The work lives beside it: run_control.h (the step handler, the
// search start, the phase plan and phase changes, the stop), grid_scan.h
// (the scan and the local maxima), refinement.h, output_tables.h and
// variants/direct_table.h (the tables' rows), publishing.h (the results
// into the block's variables). The scan, the refinement and the tables
// work on the search data alone (search.h) and return a status
// (search_status.h), as publishing does; the block decides what follows.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "blocks/argmax/argmax_common.h"
#include "blocks/argmax/argmax_setup.h"
#include "blocks/argmax/grid_scan.h"
#include "blocks/argmax/instance_tables.h"
#include "blocks/argmax/output_tables.h"
#include "blocks/argmax/refinement.h"
#include "blocks/argmax/search.h"
#include "blocks/argmax/search_status.h"
#include "blocks/argmax/setup_params.h"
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

template <class Inst>
class ArgMaxBlock : public Inst::Vars, public W38_BlockBase {
 public:
  static_assert(W38_ArgMaxInstanceCheck<Inst>::ok && W38_FunctionInputsNamed<Inst>(),
                "the instance's tables name its variables");
  static constexpr int N = W38_CountOf(Inst::kParams);
  static constexpr int kInputCount = W38_CountOf(Inst::kInputs);
  static constexpr int kTableCount = W38_CountOf(Inst::kTables);
  static constexpr int kLinkCount = W38_CountOf(Inst::kLinks);
  // Watched variables: the inputs, then min, max and step of each parameter.
  static constexpr int kWatchedCount = kInputCount + 3 * N;
  // Function-valued inputs; their transfer handles follow the inputs'.
  static constexpr int kFunctionInputCount = W38_FunctionInputCountOf<Inst>::value;
  static constexpr int kHandleCount = kWatchedCount + kFunctionInputCount;
  static constexpr int kArgMaxTableCount = W38_CountTables<Inst>(true);
  static constexpr int kDirectTableCount = W38_CountTables<Inst>(false);
  static constexpr int kSetupCount = kW38ArgMaxSetupCount;
  static_assert(kTableCount <= kW38MaxTables, "more output tables than the scan keeps");

  typedef typename Inst::Vars Vars;
  typedef Inst Instance;
  typedef typename Inst::FormulaArgs FormulaArgs;
  typedef W38_MaximumPoint<N> Point;

  struct ParamSlot {
    double value = 0.0;
    double endStep = 0.0;
  };

  // The compiled formula at a point: the coordinates into the argument
  // record (the inputs are there since the search start), then the call.
  struct Formula {
    FormulaArgs* args;
    template <class Point>
    double operator()(const Point& x) const {
      for (int i = 0; i < N; ++i) args->*(Inst::kParams[i].arg) = x[i];
      try {
        return Inst::UserFormula(args);
      } catch (...) {
        return HugeDouble;
      }
    }
  };

  explicit ArgMaxBlock(BlockData* data)
      : W38_BlockBase(data, W38_ArgMaxKind, Inst::BuiltInFunctionText, Inst::kFunctionTitle) {
    W38_SharedBinding shared;
    shared.funcIn = &this->FuncIn;
    shared.funcOut = &this->FuncOut;
    shared.start = &this->Start;
    shared.funcTransfer = &funcTransfer;
    shared.restartNeeded = &restartNeeded;
    BindShared(shared);
  }
  ArgMaxBlock(const ArgMaxBlock&) = delete;
  ArgMaxBlock& operator=(const ArgMaxBlock&) = delete;
  // Members go in reverse order of declaration (tables, transfer data,
  // refinement cell, search: lists, grid), then the shared base's (received
  // text, providers, TR_text).
  ~ArgMaxBlock() = default;

  // ---- framework part ------------------------------------------------------
  // The variable accessors are the base (Vars, in signature order, with its
  // kAccessors), so that the entry point binds them through member pointers.
  static constexpr const char* kSignature = Inst::kSignature;

  zelbmodStaticGuard staticGuard{Inst::kModelName};

  // The settings of kW38ArgMaxSetup but TR_params and TR_text, the
  // shared base's.
  W38_ArgMaxSettings settings;

  // ---- model part ----------------------------------------------------------
  int restartNeeded = 0;
  FormulaArgs formulaArgs{};
  W38_Search<N> search;
  // The phases planned at the search start (run_control.h).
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
  W38_TableCursor tabulationCursor;
  W38_TableCursor tableRefineCursor;
  W38_RefineCell<N> refineCell;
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
    ResetFunctionInputSnapshots();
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
    ResetFunctionInputSnapshots();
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
    W38_AddFunctionInputParams<Inst>(*this, ft, paramHandles + watched);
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
    // A parameter without its entry would be dropped by every transfer
    // without a word.
    if (ft.lostParams > 0) StopSearch(W38_StepStatus::NoMemory(kW38OomTransferParams));
  }

  // ---- setup-parameter text --------------------------------------------------
  // The setup parameters in save order, resolved to this block's members.
  void SetupFields(zelbmodSetupField (&f)[kSetupCount]) {
    W38_ArgMaxSetupFields(settings, *this, f);
  }
  void WriteSetup() {
    zelbmodSetupField fields[kSetupCount];
    SetupFields(fields);
    zelbmodWriteSetupFields(fields, kSetupCount);
  }
  const char* ReadSetup(const char* text) {
    zelbmodSetupField fields[kSetupCount];
    bool read[kSetupCount];
    SetupFields(fields);
    return zelbmodReadSetupFields(fields, kSetupCount, read, text);
  }

  // ---- setup dialog (argmax_setup.h) -------------------------------------------
  void Setup(int32_t* result) {
    W38_ArgMaxSettings edited = settings;
    W38_ArgMaxSetupBlock setup;
    setup.block = block;
    setup.funcInIndex = this->FuncIn.index;
    setup.functionTitle = Inst::kFunctionTitle;
    setup.settings = &edited;
    setup.trParams = &TR_params;
    setup.trText = &TR_text;
    setup.receivedFuncText = &receivedFuncText;
    setup.restartNeeded = &restartNeeded;
    setup.start = &this->Start;
    if (W38_ArgMaxSetup(setup, result)) settings = edited;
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

  // ---- handlers shared with the SimpleCalc block (W38_BlockBase) -------------
  // An accepted function is forwarded; the search is not restarted for it.
  void AcceptFunction(void* record, FunctionCallData* call, int32_t* result) {
    AcceptAndForward(static_cast<const W38_FuncTransferData*>(record));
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
        if (!settings.noautostart) this->ForceRestart.Set(1);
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

  // ---- run control (run_control.h) ---------------------------------------------
  void CalcStep(void* ext);
  bool StartSearch();
  void NextPhase(bool moreChunks);
  bool DetectInputChanges(bool force, int* updated);
  void UpdateProgress();

  // The status of a piece of work applied: a phase change, or the stop.
  // False when the search stopped.
  bool Apply(const W38_StepStatus& status);
  // Stops the calculation, frees the search, clears the results, goes idle
  // and shows the failure (every way a search ends without a result).
  void StopSearch(const W38_StepStatus& why);

  bool HasSearch() const { return search.Holds(); }
  void FreeSearchData() {
    search.Free();
    for (int t = 0; t < kTableCount; ++t) outTables[t].Clear();
  }
  W38_TableSet Tables() { return W38_TableSet{outTables, Inst::kTables, kTableCount}; }
  Formula Evaluator() { return Formula{&formulaArgs}; }
  W38_ScanSettings ScanSettings() const {
    return W38_ScanSettings{settings.tactcount, settings.equalMaxDelta, settings.noPlateau != 0};
  }
  ArgMaxRefineSettings MaximaSettings() const {
    ArgMaxRefineSettings r{};
    r.toEndSteps = settings.precToEndSteps;
    r.toDf = settings.precToDf;
    r.dfCycles = settings.dfCycles;
    r.dfDelta = settings.dfDelta;
    r.gridSize = settings.precGridSize;
    return r;
  }
  ArgMaxRefineSettings TableSettings() const {
    ArgMaxRefineSettings r{};
    r.toEndSteps = settings.tabPrecToEndSteps;
    r.toDf = settings.tabPrecToDf;
    r.dfCycles = settings.tabDfCycles;
    r.dfDelta = settings.tabDfDelta;
    r.gridSize = settings.tabPrecGridSize;
    return r;
  }

  // ---- publishing (publishing.h) -----------------------------------------------
  W38_StepStatus FinishSearch();
  void SignalSearchEnd(bool failed);
  bool PublishMaxima();
  bool SetupOutputTables();
  void PointWrittenFlags();
  void ClearResults();
  void FinishInvalidRanges();
  void ClearOutputTables() {
    for (int l = 0; l < kLinkCount; ++l) W38_EmptyMatrix(this->*(Inst::kLinks[l].var));
  }
  void SetDirectTableWritten(bool written) {
    for (int l = 0; l < kLinkCount; ++l)
      if (Inst::kLinks[l].writtenFlag) (this->*(Inst::kLinks[l].writtenFlag)).Set(written ? 1 : 0);
  }

 private:
  // The named steps of the search start (run_control.h).
  void PlanSearch();
  void CopyInputArguments();
  void CopyParameterRanges();
  bool RangesValid();
  W38_StepStatus BuildGrids();
  W38_StepStatus PlanChunks();
  W38_StepStatus SplitIntoChunks();
  int FirstPhaseFrom(int mode) const;
  bool EnterPhase(int mode, int pass);
  W38_StepStatus AppendMaximaToGrids();
  void GridScanStep();

  void ResetParameterSlots() {
    for (ParamSlot& slot : paramSlots) {
      slot.value = 0.0;
      slot.endStep = 0.01;
    }
  }
  void ResetFunctionInputSnapshots() {
    for (W38_MatrixCopy& snapshot : lastSentTables) snapshot.Reset();
  }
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
};

#include "blocks/argmax/publishing.h"
#include "blocks/argmax/run_control.h"
