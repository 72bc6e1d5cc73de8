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
#include <type_traits>

#include "blocks/simplecalc/simplecalc_common.h"
#include "blocks/simplecalc/simplecalc_setup.h"
#include "framework/accessors.h"
#include "framework/functions.h"
#include "framework/holders.h"
#include "framework/services.h"
#include "framework/setup_text.h"
#include "framework/variables.h"
#include "hostapi/records.h"
#include "library/values.h"
#include "semiauto/param_transfer.h"
#include "semiauto/shared_handlers.h"
#include "semiauto/tool_client.h"
#include "semiauto/transfer_records.h"

// At namespace scope: the framework takes the signature's layout at compile
// time from the address of this array.
inline constexpr char kSimpleCalcSignature[] = "{SSHHCCDSDDD}";

// The block variables in signature order: accessor class, name, host cell
// offset. Ready is the host's: the model neither reads nor writes it;
// thirdArg is r or lambda, by the instance.
#define W38_SIMPLECALC_VARIABLES(X) \
  X(zelbmodVarS, Start, 0)          \
  X(zelbmodVarS, Ready, 1)          \
  X(zelbmodVarH, unused2, 2)        \
  X(zelbmodVarH, unused3, 4)        \
  X(zelbmodVarC, FuncIn, 6)         \
  X(zelbmodVarC, FuncOut, 7)        \
  X(zelbmodVarD, FuncValue, 8)      \
  X(zelbmodVarS, SendParams, 16)    \
  X(zelbmodVarD, y, 17)             \
  X(zelbmodVarD, gamma, 25)         \
  X(zelbmodVarD, thirdArg, 33)

template <class Inst>
class SimpleCalcBlock : public W38_BlockBase {
 public:
  typedef typename Inst::FormulaArgs FormulaArgs;
  static_assert(std::is_aggregate<FormulaArgs>::value &&
                    sizeof(FormulaArgs) == kSimpleCalcArgCount * sizeof(double),
                "the argument record is three doubles");

  explicit SimpleCalcBlock(BlockData* data)
      : W38_BlockBase(data, W38_SimpleCalcKind, Inst::BuiltInFunctionText, Inst::kFunctionTitle) {
    W38_SharedBinding shared;  // no restart to watch
    shared.funcIn = &FuncIn;
    shared.funcOut = &FuncOut;
    shared.start = &Start;
    shared.funcTransfer = &funcTransfer;
    BindShared(shared);
  }
  SimpleCalcBlock(const SimpleCalcBlock&) = delete;
  SimpleCalcBlock& operator=(const SimpleCalcBlock&) = delete;
  // Members go in reverse order of declaration: the transfer side first,
  // then the shared base's received text, providers 4 down to 0 and TR_text.
  ~SimpleCalcBlock() = default;

  // ---- framework part ------------------------------------------------------
  static constexpr const char* kSignature = kSimpleCalcSignature;

  ZELBMOD_VARIABLES(SimpleCalcBlock, W38_SIMPLECALC_VARIABLES);

  zelbmodStaticGuard staticGuard{Inst::kModelName};

  // ---- model part ----------------------------------------------------------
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
    // An argument without its entry would be dropped by every transfer
    // without a word.
    if (funcTransfer.lostParams > 0) W38_ShowSimpleCalcOutOfMemory();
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
    if (AcceptAndForward(static_cast<const W38_FuncTransferData*>(record))) Start.Set(1);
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

  // ---- setup dialog -------------------------------------------------------------
  // The tool library's editor is the whole setup (simplecalc_setup.h).
  void Setup(int32_t* result) {
    W38_SimpleCalcSetupBlock setup;
    setup.block = block;
    setup.funcInIndex = FuncIn.index;
    setup.trParams = &TR_params;
    setup.trText = &TR_text;
    setup.start = &Start;
    W38_SimpleCalcSetup(setup, result);
  }

 private:
  void ArgValues(double* out) const {
    out[0] = y.Get();
    out[1] = gamma.Get();
    out[2] = thirdArg.Get();
  }
};
