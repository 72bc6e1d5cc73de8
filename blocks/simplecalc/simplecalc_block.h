#pragma once
// The SimpleCalc block: evaluates the instance's user function of three
// argument variables at every calculation step and writes the value to
// FuncValue. When its SendParams signal is set at a step it first passes the
// arguments that changed since their last publication on to the blocks fed
// by its function output. It never touches Start at a step (the host or a
// connected block asks for steps) nor Ready.
//
// One template serves both SimpleCalc instances; everything but the data
// below is the same in both. The instance class supplies:
//   kModelName            caption of the static guard's message
//   kThirdArgName         transfer name of the third argument ("r", "lambda")
//   kFunctionTitle        title of its main function
//   BuiltInFunctionText   its function text
//   FormulaArgs           the argument record of UserFormula: an aggregate of
//                         three doubles, y, gamma and the third argument, in
//                         the order of the function text
//   UserFormula(const FormulaArgs*)   the compiled formula
#include <cstdint>
#include <tuple>
#include <type_traits>

#include "blocks/simplecalc/simplecalc_common.h"
#include "blocks/simplecalc/simplecalc_setup.h"
#include "framework/accessors.h"
#include "framework/functions.h"
#include "framework/holders.h"
#include "framework/services.h"
#include "framework/setup_text.h"
#include "hostapi/records.h"
#include "library/values.h"
#include "semiauto/param_transfer.h"
#include "semiauto/shared_handlers.h"
#include "semiauto/tool_client.h"
#include "semiauto/transfer_records.h"

// At namespace scope: the framework takes the signature's layout at compile
// time from the address of this array.
inline constexpr char kSimpleCalcSignature[] = "{SSHHCCDSDDD}";

template <class Inst>
class SimpleCalcBlock {
 public:
  typedef typename Inst::FormulaArgs FormulaArgs;
  static_assert(std::is_aggregate<FormulaArgs>::value &&
                    sizeof(FormulaArgs) == kSimpleCalcArgCount * sizeof(double),
                "the argument record is three doubles");

  explicit SimpleCalcBlock(BlockData* data) {
    block = data;
    TR_params = 0;
    TR_text.Assign("");
    function0.AssignId(zelbmodFunction0G.id);
    function1.AssignId(zelbmodFunction1G.id);
    function2.AssignId(zelbmodFunction2G.id);
    function3.AssignId(zelbmodFunction3G.id);
    function4.AssignId(zelbmodFunction4G.id);
  }
  SimpleCalcBlock(const SimpleCalcBlock&) = delete;
  SimpleCalcBlock& operator=(const SimpleCalcBlock&) = delete;
  // Members go in reverse order of declaration: the transfer side first,
  // then the received text, the providers 4 down to 0 and TR_text.
  ~SimpleCalcBlock() = default;

  // ---- framework part ------------------------------------------------------
  static constexpr const char* kSignature = kSimpleCalcSignature;

  BlockData* block = nullptr;

  zelbmodVarS Start;
  zelbmodVarS Ready;  // the host's; the model neither reads nor writes it
  zelbmodVarH unused2;
  zelbmodVarH unused3;
  zelbmodVarC FuncIn;
  zelbmodVarC FuncOut;
  zelbmodVarD FuncValue;
  zelbmodVarS SendParams;
  zelbmodVarD y;
  zelbmodVarD gamma;
  zelbmodVarD thirdArg;  // r or lambda, by the instance

  static constexpr auto kAccessors = std::make_tuple(
      &SimpleCalcBlock::Start, &SimpleCalcBlock::Ready, &SimpleCalcBlock::unused2,
      &SimpleCalcBlock::unused3, &SimpleCalcBlock::FuncIn, &SimpleCalcBlock::FuncOut,
      &SimpleCalcBlock::FuncValue, &SimpleCalcBlock::SendParams, &SimpleCalcBlock::y,
      &SimpleCalcBlock::gamma, &SimpleCalcBlock::thirdArg);

  zelbmodStaticGuard staticGuard{Inst::kModelName};

  // Setup parameters, in save order.
  int TR_params = 0;
  zelbmodSetupString TR_text;

  zelbmodFunction0L function0;
  zelbmodFunction1L function1;
  zelbmodFunction2L function2;
  zelbmodFunction3L function3;
  zelbmodFunction4L function4;

  // ---- model part ----------------------------------------------------------
  W38_String receivedFuncText;  // null or empty: the instance's own text
  int acceptFuncBusy = 0;
  int transferLoopFound = 0;
  int transferLoopShown = 0;
  int acceptParamBusy = 0;
  int acceptParamReentered = 0;
  FormulaArgs formulaArgs{};
  W38_FuncTransfer funcTransfer;
  W38_TransferParam* paramHandles[kSimpleCalcArgCount] = {};
  double lastSentArgs[kSimpleCalcArgCount] = {};

  // ---- creation, calculation start and reset, variable check ---------------
  void AfterCreate() {
    block->Flags |= kSimpleCalcFlagsOnCreate;
    acceptFuncBusy = 0;
    transferLoopFound = 0;
    transferLoopShown = 0;
    acceptParamBusy = 0;
    acceptParamReentered = 0;
    for (int k = 0; k < kSimpleCalcArgCount; ++k) {
      paramHandles[k] = nullptr;
      lastSentArgs[k] = HugeDouble;
    }
    ToolLibraryPresent = W38_ToolAvailable() ? 1 : 0;
  }

  void RequestRun(void* ext) { Start.Set(1); }

  // Every argument counts as changed at the next publication, unless it
  // holds HugeDouble (or a NaN).
  void CalcReset() {
    for (int k = 0; k < kSimpleCalcArgCount; ++k) lastSentArgs[k] = HugeDouble;
  }

  void RegisterParams() {
    funcTransfer.ClearParams();
    funcTransfer.ReserveParams(kSimpleCalcArgCount);
    paramHandles[0] = funcTransfer.AddVarParam("y", ParamKind::Input, false, y.index, &y);
    paramHandles[1] =
        funcTransfer.AddVarParam("gamma", ParamKind::Input, false, gamma.index, &gamma);
    paramHandles[2] = funcTransfer.AddVarParam(Inst::kThirdArgName, ParamKind::Input, false,
                                               thirdArg.index, &thirdArg);
  }

  // ---- calculation step ------------------------------------------------------
  void CalcStep(void* ext) {
    PublishChangedArgs();
    SnapshotArgs();
    double value;
    try {
      value = Inst::UserFormula(&formulaArgs);
    } catch (...) {
      value = HugeDouble;
    }
    FuncValue.Set(value);
  }

  // On request, the arguments that differ from their last published values
  // go to the blocks fed by FuncOut (each only while a connection feeds it).
  void PublishChangedArgs() {
    if (SendParams.Get() == 0) return;
    SendParams.Set(0);
    double current[kSimpleCalcArgCount];
    ArgValues(current);
    W38_PublishChangedArgs(&funcTransfer, block->Handle, paramHandles, current, lastSentArgs,
                           kSimpleCalcArgCount);
  }

  void SnapshotArgs() { formulaArgs = FormulaArgs{y.Get(), gamma.Get(), thirdArg.Get()}; }

  // ---- inter-block functions -------------------------------------------------
  // A function that is accepted and forwarded also asks for a run.
  void AcceptFunction(void* record, FunctionCallData* call, int32_t* result) {
    if (W38_AcceptFunction(Shared(), static_cast<const W38_FuncTransferData*>(record)))
      Start.Set(1);
  }

  void AcceptParameter(void* record, FunctionCallData* call, int32_t* result) {
    if (acceptParamBusy) {
      acceptParamReentered = 1;
      return;
    }
    acceptParamBusy = 1;
    try {
      if (funcTransfer.OnAcceptParameter(static_cast<W38_ParamTransferData*>(record),
                                         block->Handle))
        Start.Set(1);
    } catch (...) {
    }
    acceptParamBusy = 0;
  }

  // The block answers no parameter query and passes none on.
  void IsParameterTransferredWithFunc(void* record, FunctionCallData* call, int32_t* result) {}

  // ---- handlers shared with the ArgMax block ---------------------------------
  void RefreshLinks() { W38_RefreshLinks(Shared()); }
  void AfterLoad(const char* rest) { W38_AfterLoad(Shared(), rest); }
  void AfterSave() { W38_AfterSave(Shared()); }
  void OtherEvent(int32_t mode, void* ext, int32_t* result) {
    W38_OtherEvent(Shared(), mode, ext, result);
  }
  void IsFuncSource(FunctionCallData* call, int32_t* result) { W38_IsFuncSource(result); }
  void CheckParamTransfer(void* record, FunctionCallData* call, int32_t* result) {
    W38_CheckParamTransfer(Shared(), record);
  }
  void DrawOverlay(const DrawOverlayData* draw) { W38_DrawOverlay(Shared(), draw); }
  void PopupHint(void* ext, int32_t* result) { W38_PopupHint(Shared(), result); }
  void UpdateFlags(void* ext) { W38_UpdateFlags(Shared()); }

  // What the shared handlers work on; the accessors' indexes are bound by
  // the time any handler runs.
  W38_SharedBlock Shared() {
    return W38_SharedBlock{block,          &W38_SimpleCalcKind, FuncIn.index,
                           FuncOut.index,  &Start,              &receivedFuncText,
                           Inst::BuiltInFunctionText,           Inst::kFunctionTitle,
                           &transferLoopFound,                  &transferLoopShown,
                           nullptr,        &TR_params,          &TR_text,
                           &funcTransfer,  &acceptFuncBusy};
  }

  // ---- setup-parameter text --------------------------------------------------
  static const zelbmodSetupParam<SimpleCalcBlock> (&SetupTable())[2] {
    typedef SimpleCalcBlock B;
    static const zelbmodSetupParam<B> table[2] = {
        zelbmodIntParam<B>("TR_params", &B::TR_params),
        zelbmodStringParam<B>("TR_text", &B::TR_text),
    };
    return table;
  }
  void WriteSetup() { zelbmodWriteSetup(*this, SetupTable()); }
  const char* ReadSetup(const char* text) { return zelbmodReadSetup(*this, SetupTable(), text); }

  // ---- handlers that have no work in this block yet ---------------------------
  // The tool library's editor is the whole setup (simplecalc_setup.h).
  void Setup(int32_t* result) {
    W38_SimpleCalcSetup(W38_SimpleCalcSetupBlock{block, FuncIn.index, &TR_params, &TR_text, &Start},
                        result);
  }

 private:
  void ArgValues(double* out) const {
    out[0] = y.Get();
    out[1] = gamma.Get();
    out[2] = thirdArg.Get();
  }
};
