#include "semiauto/tool_client.h"

#include <climits>
#include <cstdint>

#include "framework/services.h"
#include "library/alloc.h"
#include "library/language.h"
#include "library/values.h"
#include "semiauto/model_file.h"

namespace {

const char kToolFunction[] = "ProcessVarAndFunc";
const char kToolLibrary[] = "$DLL$\\W38.dll";

// The tool library never sees a null input text.
const char* InputText(const char* text) { return text ? text : ""; }

// One call record for the length of one operation. The record comes back
// filled by another library, so its output fields are checked before any
// slot is read; what the call left is released when the record goes, also
// on early returns.
class ToolRecord {
 public:
  explicit ToolRecord(W38_ToolCommand command) {
    data.size = static_cast<int32_t>(sizeof(W38_ToolCallData));
    data.command = static_cast<int32_t>(command);
  }
  ~ToolRecord() {
    if (executed_) Services.zelClearExecToolExtResults(&data);
  }
  ToolRecord(const ToolRecord&) = delete;
  ToolRecord& operator=(const ToolRecord&) = delete;

  void SetInputs(const char** texts, int32_t count) {
    data.inCount = count;
    data.inTexts = texts;
  }

  void Execute() {
    executed_ = true;
    Services.zelExecToolExt(0, kToolFunction, kToolLibrary, &data);
  }

  // The number of output slots that may be read: 0 without an output array
  // (whatever count came back) and for a negative count.
  int32_t Outputs() const {
    if (!data.outTexts || data.outCount < 0) return 0;
    return data.outCount;
  }

  // Slot i, or null beyond the outputs.
  const char* Output(int32_t i) const {
    return i >= 0 && i < Outputs() ? data.outTexts[i] : nullptr;
  }

  // Moves slot i into the caller's text: its old text is released and the
  // slot nulled, so the host's clear leaves it alone.
  void Take(int32_t i, W38_String* into) {
    if (!into || i < 0 || i >= Outputs()) return;
    Services.zelFree(into->text);
    into->text = data.outTexts[i];
    data.outTexts[i] = nullptr;
  }

  W38_ToolCallData data{};

 private:
  bool executed_ = false;
};

void Empty(W38_String* text) {
  if (text) text->Assign(nullptr);
}

// The decimal value at the start of a text, as atoi reads it (blanks, a
// sign, digits), held within the int range instead of overflowing.
int DecimalValue(const char* text) {
  const char* p = text;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  int64_t value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + (*p - '0');
    if (value > static_cast<int64_t>(INT_MAX) + 1) {
      value = static_cast<int64_t>(INT_MAX) + 1;
    }
  }
  if (negative) return value > INT_MAX ? INT_MIN : -static_cast<int>(value);
  return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

// After the tool rewrote the block's model file (commands 3, 6, 9): the
// host rebuilds the model and the system holding the block is modified. A
// rebuild that could not be asked for is reported; the rewrite stands.
void AfterModelRewrite(ZelHandle block) {
  if (!W38_RebuildModel(block, true))
    W38_ShowLocalisedMessage("Ошибка записи текста модели блока", nullptr, 16,
                             "SemiAutoModelWriteError", "Messages", nullptr);
  Services.zelSetSysModifiedFlag(Services.zelGetParentBlock(block, 0), 1);
  Services.zelSetSystemInt(2, 1);
}

// A command that hands the tool the template path, the model path and
// further texts; the tool rewrites the model file itself.
bool RewriteModel(W38_ToolCommand command, ZelHandle block, const char** inputs,
                  int32_t count, int32_t paramA) {
  ToolRecord record(command);
  record.data.paramA = paramA;
  record.SetInputs(inputs, count);
  record.Execute();
  if (record.data.result == 0) return false;
  AfterModelRewrite(block);
  return true;
}

}  // namespace

bool W38_ToolAvailable() {
  ToolRecord record(W38_ToolCommand::Probe);
  record.Execute();
  return record.data.result != 0;
}

void W38_ToolSplitModel(const char* templateText, const char* modelText,
                        W38_String* functionText, W38_String* inputList,
                        W38_String* maximizedList, W38_String* functionName) {
  Empty(functionText);
  Empty(inputList);
  Empty(maximizedList);
  Empty(functionName);
  const char* inputs[2] = {InputText(templateText), InputText(modelText)};
  ToolRecord record(W38_ToolCommand::SplitModel);
  record.SetInputs(inputs, 2);
  record.Execute();
  // The result is not read: four texts are the answer.
  if (record.Outputs() < 4) return;
  record.Take(0, functionText);
  record.Take(1, inputList);
  record.Take(2, maximizedList);
  record.Take(3, functionName);
}

int W38_ToolBuildModel(const char* templateText, const char* modelText,
                       const char* endStepText, W38_String* newModelText,
                       W38_String* functionText) {
  Empty(newModelText);
  Empty(functionText);
  if (!templateText || !modelText) return 0;
  const char* inputs[3] = {templateText, modelText, InputText(endStepText)};
  ToolRecord record(W38_ToolCommand::BuildModel);
  record.SetInputs(inputs, 3);
  record.Execute();
  if (record.data.result != 0) {
    record.Take(0, newModelText);
    record.Take(1, functionText);
  }
  return record.data.result;
}

int W38_ToolEditFunction(const char* templateText, const char* modelText,
                         const char* endStepText, int mode, W38_String* newModelText,
                         W38_String* functionText, W38_String* inputList,
                         W38_String* maximizedList, W38_String* functionName,
                         const char* marker, W38_String* sixthText,
                         const char* blockInfoText, ZelHandle* errorBlock,
                         int* trParams, W38_String* trText) {
  Empty(newModelText);
  Empty(functionText);
  Empty(inputList);
  Empty(maximizedList);
  Empty(functionName);
  Empty(sixthText);
  if (errorBlock) *errorBlock = nullptr;

  const bool continues = !templateText || !modelText;
  ToolRecord record(continues ? W38_ToolCommand::ContinueEdit
                              : W38_ToolCommand::EditFunction);
  const char* inputs[6];
  if (continues) {
    inputs[0] = InputText(blockInfoText);
    inputs[1] = "";
    record.SetInputs(inputs, 2);
  } else {
    // Fixed positions; the count ends at the last optional input given.
    inputs[0] = templateText;
    inputs[1] = modelText;
    inputs[2] = InputText(endStepText);
    inputs[3] = InputText(marker);
    inputs[4] = InputText(blockInfoText);
    inputs[5] = trText ? trText->Text() : "";
    int32_t count = 3;
    if (marker) count = 4;
    if (blockInfoText) count = 5;
    if (trText) count = 6;
    record.SetInputs(inputs, count);
    record.data.paramA = mode;
    record.data.paramB = trParams ? *trParams : -1;
  }
  record.Execute();

  if (errorBlock) *errorBlock = record.data.block;
  const int32_t result = record.data.result;
  const int32_t outputs = record.Outputs();
  if (result != 0 && outputs >= 5) {
    record.Take(0, newModelText);
    record.Take(1, functionText);
    record.Take(2, inputList);
    record.Take(3, maximizedList);
    record.Take(4, functionName);
    if (outputs >= 6) record.Take(5, sixthText);
    // The kind stays in the record: only its value is read.
    if (outputs >= 7 && trParams && record.Output(6)) *trParams = DecimalValue(record.Output(6));
    if (outputs >= 8) record.Take(7, trText);
  }
  return result;
}

bool W38_ToolSetFunction(ZelHandle block, const char* templatePath, int slot,
                         const char* functionText) {
  W38_String modelPath;
  if (!W38_ModelFilePath(block, &modelPath)) return false;
  const char* inputs[3] = {InputText(templatePath), modelPath.Text(),
                           InputText(functionText)};
  return RewriteModel(W38_ToolCommand::SetFunction, block, inputs, 3, slot);
}

bool W38_ToolSetFunctions(ZelHandle block, const char* templatePath, const char** texts,
                          int n, const W38_StringArray* list) {
  W38_String modelPath;
  if (!W38_ModelFilePath(block, &modelPath)) return false;
  if (n < 0 || !texts) n = 0;
  int m = n;
  if (list && list->count > m) m = list->count;
  // The client's own array of m + 2 texts, released after the call.
  const char** inputs = static_cast<const char**>(
      W38_AllocArray(static_cast<int64_t>(m) + 2, sizeof(const char*)));
  if (!inputs) return false;
  inputs[0] = InputText(templatePath);
  inputs[1] = modelPath.Text();
  for (int i = 0; i < m; ++i) {
    const W38_String* item = list && i < list->count ? list->items[i] : nullptr;
    const char* text = nullptr;
    if (item && item->text && *item->text) {
      text = item->text;
    } else if (i < n) {
      text = texts[i];
    }
    inputs[i + 2] = InputText(text);
  }
  const bool done = RewriteModel(W38_ToolCommand::SetFunctions, block, inputs, m + 2, 0);
  Services.zelFree(inputs);
  return done;
}

bool W38_ToolCommand9(ZelHandle block, const char* templatePath) {
  W38_String modelPath;
  if (!W38_ModelFilePath(block, &modelPath)) return false;
  const char* inputs[2] = {InputText(templatePath), modelPath.Text()};
  return RewriteModel(static_cast<W38_ToolCommand>(9), block, inputs, 2, 0);
}

void W38_ToolCommand8() {
  ToolRecord record(static_cast<W38_ToolCommand>(8));
  record.Execute();
}

int W38_ToolBlockText(ZelHandle block, const char* templatePath, int trParams,
                      W38_String* trText) {
  W38_String modelPath;
  if (!W38_ModelFilePath(block, &modelPath)) return 0;
  const char* inputs[3] = {InputText(templatePath), modelPath.Text(),
                           trText ? trText->Text() : ""};
  ToolRecord record(W38_ToolCommand::BlockText);
  record.data.paramB = trParams;
  record.data.block = block;
  record.SetInputs(inputs, 3);
  record.Execute();
  if (record.data.result != 0 && record.Output(0)) record.Take(0, trText);
  return record.data.result;
}

void W38_ToolParamText(W38_String* text, ZelHandle block, int funcInIndex) {
  if (!text) return;
  if (block) {
    char* name = Services.zelCreateFullBlockNameString(block, 0);
    if (name) {
      Services.zelAddToDynStr(&text->text, "Block=", 1);
      Services.zelAddToDynStr(&text->text, name, 1);
      Services.zelAddToDynStr(&text->text, "\n", 1);
      Services.zelFree(name);
    }
  }
  if (funcInIndex >= 0) {
    Services.zelAddToDynStr(&text->text, "FuncIn=", 1);
    text->AppendInt(funcInIndex);
    Services.zelAddToDynStr(&text->text, "\n", 1);
  }
}
