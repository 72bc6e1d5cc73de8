#pragma once
// Host events that both block kinds answer alike: the function-link refresh
// (which also shows a ring of blocks met during a function transfer), the
// hooks after the saved data was read or written, the generic handler of
// the remaining call modes (model backup, sending the function, help,
// examples, the block text), the IsFuncSource and CheckParamTransfer
// functions, the ring mark over the block picture, the pop-up hint and the
// flag update; and the AcceptFunction handler both kinds build theirs on.
//
// A block kind hands its members over as a W38_SharedBlock, built afresh
// for every call (the accessors' indexes are bound by then); the kinds
// differ only in the W38_BlockKind constants.
#include <cstdint>

#include "framework/accessors.h"
#include "framework/holders.h"
#include "hostapi/records.h"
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

// What differs between the block kinds.
struct W38_BlockKind {
  const char* ringCaption;   // caption of the ring message and the model-file errors
  const char* helpTopic;
  const char* templatePath;  // the model template
  bool startOnRestartOnly;   // after loading, Start only while a restart is due
};

extern const W38_BlockKind W38_ArgMaxKind;
extern const W38_BlockKind W38_SimpleCalcKind;

struct W38_SharedBlock {
  BlockData* data;
  const W38_BlockKind* kind;
  int32_t funcInIndex;
  int32_t funcOutIndex;
  zelbmodVarS* start;
  W38_String* receivedFuncText;
  const char* builtInFunctionText;
  const char* defaultTitle;  // the title of the built-in function's main function
  int* transferLoopFound;
  int* transferLoopShown;
  const int* restartNeeded;  // null for a kind without one
  int* trParams;
  zelbmodSetupString* trText;
  W38_FuncTransfer* funcTransfer;
  int* acceptFuncBusy;
};

// The block's function text: the received one when it is not empty, else
// the built-in one.
const char* W38_BlockFunctionText(const W38_SharedBlock& b);

// Call mode 17.
void W38_RefreshLinks(const W38_SharedBlock& b);
// Call mode 51, after the setup-parameter text was read; rest is what
// follows it in the saved text.
void W38_AfterLoad(const W38_SharedBlock& b, const char* rest);
// Call mode 53, after the setup-parameter text was written.
void W38_AfterSave(const W38_SharedBlock& b);
// Every mode without a handler of its own; *result := 1 for a shown help
// topic or example.
void W38_OtherEvent(const W38_SharedBlock& b, int32_t mode, void* ext, int32_t* result);
// Inter-block functions.
void W38_IsFuncSource(int32_t* result);
void W38_CheckParamTransfer(const W38_SharedBlock& b, void* record);
// Call modes 151, 18 and 25.
void W38_DrawOverlay(const W38_SharedBlock& b, const DrawOverlayData* draw);
void W38_PopupHint(const W38_SharedBlock& b, int32_t* result);
void W38_UpdateFlags(const W38_SharedBlock& b);

// The AcceptFunction handler's work: the ring rule, the re-entry guard,
// acceptance through the tool library and forwarding over FuncOut. True
// when a function was accepted and forwarded (the SimpleCalc block then
// asks for a run).
bool W38_AcceptFunction(const W38_SharedBlock& b, const W38_FuncTransferData* record);
