#pragma once
// Client of the maker's tool library ("ProcessVarAndFunc" in
// "$DLL$\W38.dll"), reached only through the host's zelExecToolExt and
// zelClearExecToolExtResults. One operation per command. Every call starts
// from an all-zero W38_ToolCallData; an output text the caller keeps is
// taken out of the record into a W38_String (its slot nulled), the host's
// clear releases the rest, whatever the result. The client keeps no state
// and shows no message.
#include <cstdint>

#include "hostapi/records.h"

class W38_String;
class W38_StringArray;

// Command numbers of the call record; 8 and 9 have no names.
enum class W38_ToolCommand : int32_t {
  EditFunction = 0,
  SplitModel = 1,
  BuildModel = 2,
  SetFunction = 3,
  SetFunctions = 6,
  ContinueEdit = 7,
  Probe = 10,
  BlockText = 11,
};

// True when the tool library is there and answers its probe.
bool W38_ToolAvailable();

// Splits a model text (with its template) into its function text, the
// block's input list, the maximised-parameter list and the function name.
// Each output may be null; the given ones are emptied first and filled only
// when the tool answers at least four texts.
void W38_ToolSplitModel(const char* templateText, const char* modelText,
                        W38_String* functionText, W38_String* inputList,
                        W38_String* maximizedList, W38_String* functionName);

// Builds a new model text from the template, the model text and the
// "EndStep=" text. Both outputs are emptied first; without a template or a
// model text nothing is called and the result is 0. Otherwise the tool's
// result; on a non-zero one the new model text and the function text are
// taken as far as the tool answered them.
int W38_ToolBuildModel(const char* templateText, const char* modelText,
                       const char* endStepText, W38_String* newModelText,
                       W38_String* functionText);

// The tool's editor for the function and the block's variables. With a
// template and a model text it starts an edit (EditFunction), otherwise it
// continues the editor's last one (ContinueEdit) with only the block info
// text. Every output may be null; the given texts are emptied and the error
// block set to 0 before the call. *trParams and *trText (when given) go in
// and may come back changed. The result is the tool's: > 0 accepted, 0 not
// accepted, < 0 an error lies in *errorBlock.
int W38_ToolEditFunction(const char* templateText, const char* modelText,
                         const char* endStepText, int mode, W38_String* newModelText,
                         W38_String* functionText, W38_String* inputList,
                         W38_String* maximizedList, W38_String* functionName,
                         const char* marker, W38_String* sixthText,
                         const char* blockInfoText, ZelHandle* errorBlock,
                         int* trParams, W38_String* trText);

// Has the tool put a function text into the block's model file (slot 0 is
// the block's function). Without a model file nothing is called and the
// result is false. On success the model is rebuilt and its system marked
// modified.
bool W38_ToolSetFunction(ZelHandle block, const char* templatePath, int slot,
                         const char* functionText);

// The same for several function texts: text i is the list's element i when
// it is not empty, else texts[i] for i < n, else the empty text.
bool W38_ToolSetFunctions(ZelHandle block, const char* templatePath, const char** texts,
                          int n, const W38_StringArray* list);

// Command 9 on the block's model file, with the same follow-up as
// W38_ToolSetFunction.
bool W38_ToolCommand9(ZelHandle block, const char* templatePath);

// Command 8; nothing is read back.
void W38_ToolCommand8();

// Has the tool produce the block's title text from its model file and
// *trText (when given) for the appearance kind trParams. Without a model
// file nothing is called and the result is 0. A non-null text the tool
// answers replaces *trText; the result is the tool's.
int W38_ToolBlockText(ZelHandle block, const char* templatePath, int trParams,
                      W38_String* trText);

// Appends the text that tells the tool's editor which block it edits:
// "Block=<full name>\n" when a block is given and the host names it, then
// "FuncIn=<index>\n" when funcInIndex >= 0. Nothing for a null text.
void W38_ToolParamText(W38_String* text, ZelHandle block, int funcInIndex);
