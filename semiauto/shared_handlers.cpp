#include "semiauto/shared_handlers.h"

#include "framework/services.h"
#include "library/language.h"
#include "library/values.h"
#include "semiauto/appearance.h"
#include "semiauto/param_transfer.h"
#include "semiauto/function_transfer.h"
#include "semiauto/model_file.h"
#include "semiauto/system_ints.h"
#include "semiauto/tool_client.h"

int ToolLibraryPresent = 0;

const W38_BlockKind W38_ArgMaxKind = {
    "Внутренний максимизатор",
    "W38Mk2ArgMax",
    "$ZELINCLUDE$\\ZelW38Mk2\\OkvW38Mk2ArgMax.mdl",
    true,
};

const W38_BlockKind W38_SimpleCalcKind = {
    "Вычисление функции",
    "W38Mk2SimpleCalc",
    "$ZELINCLUDE$\\ZelW38Mk2\\OkvW38Mk2SimpleCalc.mdl",
    false,
};

namespace {

const char kRingKey[] = "SemiAutoFunctionTransferLoop";
const char kRingText[] = "Ошибка приема функции по связи: блоки замкнуты в кольцо";

// Failures of the model file outside the setups.
const char kWriteErrorKey[] = "SemiAutoModelWriteError";
const char kWriteErrorText[] = "Ошибка записи текста модели блока";
const char kReadErrorKey[] = "SemiAutoErrorLoadingModel";
const char kReadErrorText[] = "Ошибка загрузки текста модели блока";
const char kBackupErrorKey[] = "SemiAutoModelBackupError";
const char kBackupErrorText[] = "Ошибка удаления резервной копии текста модели блока";

// The host's standard icon of the ring mark.
const int32_t kRingIcon = 27;

// Text-module modes of the lookup: message box and pop-up hint.
const int kLookupForBox = 1;
const int kLookupForHint = 3;

// Flags of the sends: the send command and after loading.
const int32_t kSendCommandFlags = 0;
const int32_t kSendAfterLoadFlags = 1;

// Call modes the generic handler serves.
enum : int32_t {
  kModeRestoreBackup = 20,
  kModeDropBackup = 23,
  kModeDropBackupToo = 30,
  kModeSendFunction = 32,
  kModeHelp = 33,
  kModeBlockText = 37,
  kModeExample = 38,
};

ZelHandle Handle(const W38_SharedBlock& b) { return b.data ? b.data->Handle : nullptr; }

void SetFlag(BlockData* data, int32_t bit, bool on) {
  if (on)
    data->Flags |= bit;
  else
    data->Flags &= ~bit;
}

void SetTitleFlag(const W38_SharedBlock& b) {
  if (b.data) SetFlag(b.data, kW38FlagTitleText, ToolLibraryPresent && *b.trParams > 0);
}

void ShowModelFileError(const W38_SharedBlock& b, const char* key, const char* text) {
  W38_ShowLocalisedMessage(text, b.kind->ringCaption, 16, key, "Messages", nullptr);
}

void ShowHelpFile(const char* file, int* cache, const char* topic, int32_t* result) {
  if (!W38_FileExistsCached(file, cache)) return;
  Services.zelShowHelp(file, topic, 0);
  if (result) *result = 1;
}

}  // namespace

const char* W38_BlockFunctionText(const W38_SharedBlock& b) {
  const W38_String* received = b.receivedFuncText;
  if (received && received->text && *received->text) return received->text;
  return b.builtInFunctionText;
}

void W38_RefreshLinks(const W38_SharedBlock& b) {
  *b.transferLoopShown = 0;
  b.funcTransfer->UpdateConnections(Handle(b));
  b.funcTransfer->UpdateTargets(Handle(b), b.funcOutIndex);
  if (!*b.transferLoopFound) return;
  *b.transferLoopFound = 0;
  *b.transferLoopShown = 1;
  W38_HelperLanguage language;
  const char* text = language.Message(kRingKey, nullptr, kRingText, kLookupForBox);
  Services.zelBlockMessageBox(nullptr, text, b.kind->ringCaption, 48);
}

void W38_AfterLoad(const W38_SharedBlock& b, const char* rest) {
  const ZelHandle block = Handle(b);
  // Not tested for a function source on FuncIn: after loading every block
  // hands its text on.
  if (Services.zelGetSystemInt(kSystemIntState) == kStateAfterLoad)
    W38_SendFunction(block, b.funcOutIndex, kSendAfterLoadFlags, W38_BlockFunctionText(b),
                     nullptr);
  if (!W38_LoadModelText(block, rest)) ShowModelFileError(b, kWriteErrorKey, kWriteErrorText);
  const bool startAllowed = !b.kind->startOnRestartOnly || (b.restartNeeded && *b.restartNeeded);
  if (b.data && !(b.data->Flags & kW38FlagNoStartOnLoad) && startAllowed) b.start->Set(1);
  if (ToolLibraryPresent)
    W38_SetBlockTitleText(block, *b.trParams, b.trText->Get(), b.defaultTitle, 0);
  SetTitleFlag(b);
}

void W38_AfterSave(const W38_SharedBlock& b) {
  const int32_t kind = Services.zelGetSystemInt(kSystemIntSaveKind);
  if ((kind == 4 || kind == 6) && !W38_SaveModelText(Handle(b), false))
    ShowModelFileError(b, kReadErrorKey, kReadErrorText);
}

void W38_OtherEvent(const W38_SharedBlock& b, int32_t mode, void* ext, int32_t* result) {
  const ZelHandle block = Handle(b);
  switch (mode) {
    case kModeRestoreBackup:
      if (!W38_RestoreModelBackup(block)) ShowModelFileError(b, kWriteErrorKey, kWriteErrorText);
      break;
    case kModeDropBackup:
    case kModeDropBackupToo:
      if (!W38_DiscardModelBackup(block)) ShowModelFileError(b, kBackupErrorKey, kBackupErrorText);
      break;
    case kModeSendFunction:
      W38_SendFunctionIfOrigin(block, b.funcInIndex, b.funcOutIndex, kSendCommandFlags,
                               W38_BlockFunctionText(b));
      break;
    case kModeHelp:
      ShowHelpFile(W38_HelpFileName, &W38_HelpFileCache, b.kind->helpTopic, result);
      break;
    case kModeBlockText: {
      W38_String text;
      text.Assign(b.trText->Get());
      if (W38_ToolBlockText(block, b.kind->templatePath, *b.trParams, &text) != 0)
        b.trText->Assign(text.Text());
      break;
    }
    case kModeExample:
      ShowHelpFile(W38_ExamplesFileName, &W38_ExamplesFileCache, b.kind->helpTopic, result);
      break;
    default:
      break;
  }
}

void W38_IsFuncSource(int32_t* result) {
  // Every block of this system is a function source for the blocks its
  // FuncOut feeds.
  if (result) *result = 1;
}

void W38_CheckParamTransfer(const W38_SharedBlock& b, void* record) {
  try {
    b.funcTransfer->OnCheckParamTransfer(Handle(b), b.funcOutIndex,
                                         static_cast<const W38_ParamCheckData*>(record));
  } catch (...) {
  }
}

void W38_DrawOverlay(const W38_SharedBlock& b, const DrawOverlayData* draw) {
  if (!*b.transferLoopShown || !draw) return;
  int32_t w = 0, h = 0;
  if (Services.zelXGGetStdIconSize(kRingIcon, &w, &h) == 0) return;
  Services.zelXGDrawStdIcon(draw->Left + (draw->Width - w) / 2,
                            draw->Top + (draw->Height - h) / 2, kRingIcon);
}

void W38_PopupHint(const W38_SharedBlock& b, int32_t* result) {
  if (!*b.transferLoopShown) return;
  W38_HelperLanguage language;
  Services.zelSetHintText(language.Message(kRingKey, nullptr, kRingText, kLookupForHint));
  if (result) *result = 1;
}

void W38_UpdateFlags(const W38_SharedBlock& b) {
  if (!b.data) return;
  if (W38_FileExistsCached(W38_HelpFileName, &W38_HelpFileCache)) b.data->Flags |= kW38FlagHelp;
  if (W38_FileExistsCached(W38_ExamplesFileName, &W38_ExamplesFileCache))
    b.data->Flags |= kW38FlagExamples;
}

bool W38_AcceptFunction(const W38_SharedBlock& b, const W38_FuncTransferData* record) {
  const W38_TransferDelegate* delegate = W38_TransferDelegateOf(record);
  if (delegate) {
    if (delegate->transferId == b.funcTransfer->lastTransferId) {
      *b.transferLoopFound = 1;
      return false;
    }
    b.funcTransfer->lastTransferId = delegate->transferId;
  }
  if (*b.acceptFuncBusy) {
    *b.transferLoopFound = 1;
    return false;
  }
  *b.acceptFuncBusy = 1;
  bool forwarded = false;
  try {
    const ZelHandle block = Handle(b);
    const int r = W38_AcceptFunctionText(block, b.kind->templatePath, record,
                                         W38_BlockFunctionText(b), b.receivedFuncText);
    if (r != 0) {
      W38_SendFunction(block, b.funcOutIndex, record->flags, W38_BlockFunctionText(b), delegate);
      forwarded = true;
    }
  } catch (...) {
    forwarded = false;
  }
  *b.acceptFuncBusy = 0;
  return forwarded;
}
