#pragma once
// Host events that both block kinds answer alike: the function-link refresh
// (which also shows a ring of blocks met during a function transfer), the
// hooks after the saved data was read or written, the generic handler of
// the remaining call modes (model backup, sending the function, help,
// examples, the block text), the IsFuncSource and CheckParamTransfer
// functions, the ring mark over the block picture, the pop-up hint and the
// flag update; and the AcceptFunction handler both kinds build theirs on.
//
// Both block kinds derive from W38_BlockBase, which holds what they share
// and answers these events as its members; the kinds differ only in the
// W38_BlockKind constants and in the variables they bind at construction.
#include <cstdint>

#include "framework/accessors.h"
#include "framework/holders.h"
#include "hostapi/records.h"
#include "library/values.h"
#include "framework/functions.h"
#include "semiauto/transfer_records.h"

class W38_FuncTransfer;
class W38_String;

// The answer of the tool library's probe at the latest block creation; one
// flag for every block of the library.
extern int ToolLibraryPresent;

// Bits of BlockData::Flags the shared handlers use.
enum : int32_t {
  kW38FlagNoStartOnLoad = 0x2,   // loading does not ask for a run
  kW38FlagHelp = 0x800,          // the help file is there
  kW38FlagTitleText = 0x4000,    // the block shows its title text
  kW38FlagExamples = 0x100000,   // the examples file is there
};

// What differs between the block kinds (filled by name).
struct W38_BlockKind {
  const char* ringCaption;   // caption of the ring message and the model-file errors
  const char* helpTopic;
  const char* templatePath;  // the model template
  bool startOnRestartOnly;   // after loading, Start only while a restart is due
};

extern const W38_BlockKind W38_ArgMaxKind;
extern const W38_BlockKind W38_SimpleCalcKind;

// The kind's variables and transfer data the shared handlers use, filled
// by name by the kind's constructor.
struct W38_SharedBinding {
  zelbmodVarC* funcIn = nullptr;
  zelbmodVarC* funcOut = nullptr;
  zelbmodVarS* start = nullptr;
  W38_FuncTransfer* funcTransfer = nullptr;
  const int* restartNeeded = nullptr;  // null for a kind without one
};

// kW38FlagTitleText on exactly while the tool library is present and the
// block shows a title text of its own (trParams > 0).
void W38_SetTitleTextFlag(BlockData* data, int trParams);

// The setup of either kind cannot run while the block's model editor is
// open (both would write the model): the user is asked to close it and the
// editor comes to the front. True when the setup is refused so.
bool W38_RefuseSetupWhileEditorOpen(ZelHandle block, const BlockModelInfo* info,
                                    const char* caption);

// What both block kinds share: the block record, the setup parameters TR_params
// and TR_text, the five function providers, the received function text and
// the busy and ring flags, with the handlers of the events both answer
// alike. Members are destroyed in reverse order of declaration, after the
// kind's own: flags, received text, providers 4 down to 0, TR_text.
class W38_BlockBase {
 public:
  // kind, the built-in function text and the default title outlive the block.
  W38_BlockBase(BlockData* data, const W38_BlockKind& kind, const char* builtInFunctionText,
                const char* defaultTitle);
  W38_BlockBase(const W38_BlockBase&) = delete;
  W38_BlockBase& operator=(const W38_BlockBase&) = delete;

  BlockData* block = nullptr;
  // Setup parameters (the kind's settings table names them).
  int TR_params = 0;
  zelbmodSetupString TR_text;

  zelbmodFunction0L function0;
  zelbmodFunction1L function1;
  zelbmodFunction2L function2;
  zelbmodFunction3L function3;
  zelbmodFunction4L function4;

  W38_String receivedFuncText;  // null or empty: the instance's own text
  int acceptFuncBusy = 0;
  int transferLoopFound = 0;
  int transferLoopShown = 0;
  int acceptParamBusy = 0;
  int acceptParamReentered = 0;

  // The block's function text: the received one when it is not empty, else
  // the built-in one.
  const char* FunctionText() const;

  // Call mode 17.
  void RefreshLinks();
  // Call mode 51, after the setup-parameter text was read; rest is what
  // follows it in the saved text.
  void AfterLoad(const char* rest);
  // Call mode 53, after the setup-parameter text was written.
  void AfterSave();
  // Every mode without a handler of its own; *result := 1 for a shown help
  // topic or example.
  void OtherEvent(int32_t mode, void* ext, int32_t* result);
  // Inter-block functions.
  void IsFuncSource(FunctionCallData* call, int32_t* result);
  void CheckParamTransfer(void* record, FunctionCallData* call, int32_t* result);
  // Call modes 151, 18 and 25.
  void DrawOverlay(const DrawOverlayData* draw);
  void PopupHint(void* ext, int32_t* result);
  void UpdateFlags(void* ext);

  // The AcceptFunction handler's work: the ring rule, the re-entry guard,
  // acceptance through the tool library and forwarding over FuncOut. True
  // when a function was accepted and forwarded (the SimpleCalc block then
  // asks for a run).
  bool AcceptAndForward(const W38_FuncTransferData* record);

 protected:
  // The kind's variables and transfer data the handlers use, bound by the
  // kind's constructor (their indexes are bound by the time any handler
  // runs).
  void BindShared(const W38_SharedBinding& binding);

 private:
  ZelHandle Handle() const { return block ? block->Handle : nullptr; }
  void SetTitleFlag();

  const W38_BlockKind* kind_;
  const char* builtInFunctionText_;
  const char* defaultTitle_;  // the title of the built-in function's main function
  zelbmodVarC* funcIn_ = nullptr;
  zelbmodVarC* funcOut_ = nullptr;
  zelbmodVarS* start_ = nullptr;
  W38_FuncTransfer* funcTransfer_ = nullptr;
  const int* restartNeeded_ = nullptr;
};
