#pragma once
// Function texts between blocks. A block whose function output (FuncOut) is
// connected to the function input (FuncIn) of other blocks hands them its
// function text; each receiver puts the text into its own model through the
// tool library and hands it on. A transfer started by a block (no delegate)
// runs through a temporary W38_FuncTransfer whose queue delivers the calls
// first-in first-out; receivers append their own targets at the queue's
// tail through the delegate, so a chain of blocks is served breadth-first
// by one loop in the originator.
//
// Function text: LF-separated lines, no LF after the last one: argument
// declarations ("V name V 0", "V name 1"), "F", "T<title>", "X", "C", code
// lines "|...", sub-functions "{name" ... "}", "}", then "#ORDER#" and the
// argument names in the order of the compiled function's argument record.
// Only the "\n#ORDER#" marker and, when splitting, the declaration letters
// 'V'/'S' and the line "#ORDER#" mean anything here; the tool library reads
// the rest.
#include <cstdint>

#include "hostapi/records.h"
#include "semiauto/transfer_records.h"

class W38_IntArray;
class W38_String;
class W38_StringArray;

// Enumeration callbacks (own end, far end, context) -> 1 go on, 0 stop.
int32_t ZELCALL W38_AskFuncSourceCallback(const ConnEndInfo* own, const ConnEndInfo* far,
                                          void* context);
int32_t ZELCALL W38_SendFunctionCallback(const ConnEndInfo* own, const ConnEndInfo* far,
                                         void* context);

// True when a block at the output end of a connection of the variable
// answers IsFuncSource. False for a variable the host does not know.
bool W38_IsFedByFuncSource(ZelHandle block, int32_t varIndex);
// The same, and which elements are fed: elements (cleared first) takes the
// element index of every fed "name[i]" end; *whole := 1 when a connection
// feeds the whole variable.
bool W38_IsFedByFuncSourceEx(ZelHandle block, int32_t varIndex, W38_IntArray* elements,
                             int32_t* whole);

// Sends the text over FuncOut unless a function source feeds FuncIn (the
// block is then not the origin of its function).
void W38_SendFunctionIfOrigin(ZelHandle block, int32_t funcInIndex, int32_t funcOutIndex,
                              int32_t flags, const char* text);
// Sends one text; with a delegate the targets join the delegate's queue.
void W38_SendFunction(ZelHandle block, int32_t funcOutIndex, int32_t flags, const char* text,
                      const W38_TransferDelegate* delegate);
// Sends count texts to every block at an input end of a connection of
// FuncOut. Without a delegate the block originates the transfer and
// delivers it before returning.
void W38_SendFunctions(ZelHandle block, int32_t funcOutIndex, int32_t flags,
                       const char* const* texts, int32_t count,
                       const W38_TransferDelegate* delegate);
// As W38_SendFunctions, with the non-empty texts of replacements put into
// their slots (the slot array grows to the longer of the two).
void W38_SendFunctionsEx(ZelHandle block, int32_t funcOutIndex, int32_t flags,
                         const char* const* texts, int32_t count,
                         const W38_StringArray* replacements,
                         const W38_TransferDelegate* delegate);

// The delegate a received record carries: null for a null record, one too
// short to hold it, or a direct call.
const W38_TransferDelegate* W38_TransferDelegateOf(const W38_FuncTransferData* rec);

// Equal texts, each cut before its first "\n#ORDER#". Two null texts are
// equal; a null and an empty text are not.
bool W38_SameFunctionText(const char* a, const char* b);

// Takes a received function into the block's model: 0 for a record that is
// short or malformed or aimed at an element other than -1 or 0; 1 for a
// text equal to current (nothing else happens); otherwise the tool's answer
// to putting the text into the model, with out taking a copy of the text
// and the system marked modified on success, and the acceptance error shown
// on failure.
int W38_AcceptFunctionText(ZelHandle block, const char* templatePath,
                           const W38_FuncTransferData* rec, const char* current,
                           W38_String* out);
// The same for one slot of the model and a text given directly.
int W38_AcceptFunctionTextAt(ZelHandle block, const char* templatePath, int slot,
                             const char* current, const char* text);

// Lines up to "#ORDER#": declarations ('V' or 'S' first, cut after their
// third blank-separated token) go to declarations, the other lines to body,
// each from element 0 on; elements beyond those stay as they were.
void W38_SplitFunctionText(const char* text, W38_StringArray* declarations,
                           W38_StringArray* body);
// True when a is not covered by b: the bodies differ or a declaration of a
// is missing from b. An empty a is covered; an empty b covers nothing.
bool W38_FunctionTextDiffers(const char* a, const char* b);
bool W38_FunctionTextsNotCovered(const W38_StringArray* a, const W38_StringArray* b);
bool W38_FunctionTextsNotCoveredBy(const W38_StringArray* a, const char* const* b, int n);

// The two-phase parameter check over the whole scheme: every block
// refreshes (and the origin reports its sources), then every block probes.
void W38_BroadcastCheckParamTransfer(ZelHandle origin, void* userData,
                                     W38_ParamReportFn callback);
