/*
 * Answers the host events that both block kinds handle in the same way, through W38_BlockBase, and
 * keeps the per-kind constants each instance points at. The kind's constructor must call
 * BindShared before any handler runs, because the handlers dereference the bound FuncIn, FuncOut,
 * Start and transfer objects without checking them. Rings in the function transfer are found in
 * AcceptAndForward. RefreshLinks then turns a found ring into a message and a mark that
 * DrawOverlay and PopupHint show. AfterLoad and AfterSave read the host's system integers to
 * decide whether to send, start or save.
 */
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

// Stays 0 until something sets it, so by default no title text is set and kW38FlagTitleText stays
// off.
int ToolLibraryPresent = 0;

namespace {

// Because startOnRestartOnly is true, AfterLoad starts this kind only while the bound restart flag
// is non-zero.
constexpr W38_BlockKind ArgMaxKind() {
  W38_BlockKind kind{};
  kind.ringCaption = "Внутренний максимизатор";
  kind.helpTopic = "W38Mk2ArgMax";
  kind.templatePath = "$ZELINCLUDE$\\ZelW38Mk2\\OkvW38Mk2ArgMax.mdl";
  kind.startOnRestartOnly = true;
  return kind;
}

constexpr W38_BlockKind SimpleCalcKind() {
  W38_BlockKind kind{};
  kind.ringCaption = "Вычисление функции";
  kind.helpTopic = "W38Mk2SimpleCalc";
  kind.templatePath = "$ZELINCLUDE$\\ZelW38Mk2\\OkvW38Mk2SimpleCalc.mdl";
  kind.startOnRestartOnly = false;
  return kind;
}

}  // namespace

// These are static objects, and every W38_BlockBase keeps a pointer to one of them, so they
// outlive all blocks.
const W38_BlockKind W38_ArgMaxKind = ArgMaxKind();
const W38_BlockKind W38_SimpleCalcKind = SimpleCalcKind();

namespace {

const char kRingKey[] = "SemiAutoFunctionTransferLoop";
const char kRingText[] = "Ошибка приема функции по связи: блоки замкнуты в кольцо";

// Failures of the model file outside the setups, and of the title text at
// load.
const char kWriteErrorKey[] = "SemiAutoModelWriteError";
const char kWriteErrorText[] = "Ошибка записи текста модели блока";
const char kReadErrorKey[] = "SemiAutoErrorLoadingModel";
const char kReadErrorText[] = "Ошибка загрузки текста модели блока";
const char kBackupErrorKey[] = "SemiAutoModelBackupError";
const char kBackupErrorText[] = "Ошибка удаления резервной копии текста модели блока";
const char kTitleErrorKey[] = "SemiAutoErrorLoadingTitle";
const char kTitleErrorText[] = "Ошибка загрузки текста заголовка блока";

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

void SetFlag(BlockData* data, int32_t bit, bool on) {
  if (on)
    data->Flags |= bit;
  else
    data->Flags &= ~bit;
}

void ShowBlockError(const W38_BlockKind* kind, const char* key, const char* text) {
  W38_ShowLocalisedMessage(text, kind->ringCaption, 16, key, "Messages", nullptr);
}

// result is written only when the file exists and the help was asked for; otherwise the caller's
// value stays as it was.
void ShowHelpFile(const char* file, int* cache, const char* topic, int32_t* result) {
  if (!W38_FileExistsCached(file, cache)) return;
  Services.zelShowHelp(file, topic, 0);
  if (result) *result = 1;
}

}  // namespace

W38_BlockBase::W38_BlockBase(BlockData* data, const W38_BlockKind& kind,
                             const char* builtInFunctionText, const char* defaultTitle)
    : block(data),
      kind_(&kind),
      builtInFunctionText_(builtInFunctionText),
      defaultTitle_(defaultTitle) {
  // Starting from the empty text gives TR_text a non-null buffer, so a null text after loading can
  // only mean a failed copy.
  TR_text.Assign("");
  function0.AssignId(zelbmodFunction0G.id);
  function1.AssignId(zelbmodFunction1G.id);
  function2.AssignId(zelbmodFunction2G.id);
  function3.AssignId(zelbmodFunction3G.id);
  function4.AssignId(zelbmodFunction4G.id);
}

// Must run in the kind's constructor: every handler except the restartNeeded test uses these
// pointers unchecked.
void W38_BlockBase::BindShared(const W38_SharedBinding& binding) {
  funcIn_ = binding.funcIn;
  funcOut_ = binding.funcOut;
  start_ = binding.start;
  funcTransfer_ = binding.funcTransfer;
  restartNeeded_ = binding.restartNeeded;
}

void W38_BlockBase::SetTitleFlag() {
  if (block) W38_SetTitleTextFlag(block, TR_params);
}

void W38_SetTitleTextFlag(BlockData* data, int trParams) {
  SetFlag(data, kW38FlagTitleText, ToolLibraryPresent && trParams > 0);
}

bool W38_RefuseSetupWhileEditorOpen(ZelHandle block, const BlockModelInfo* info,
                                    const char* caption) {
  // A null info, or a closed editor, lets the setup go on.
  if (!info || Services.zelcompIsEditorOpen(info->modelId) == 0) return false;
  W38_ShowLocalisedMessage(
      "Для настройки этого блока необходимо закрыть редактор его модели. "
      "Пожалуйста, закройте редактор.",
      caption, 48, "SemiAutoCloseEditorForSetup", "Messages", nullptr);
  // Called after the message, so the already open editor is brought forward for the user to close.
  Services.zelcompOpenBlockModelEditor(block);
  return true;
}

const char* W38_BlockBase::FunctionText() const {
  const W38_String* received = &receivedFuncText;
  // A received text of "" counts as none, so the built-in text is used.
  if (received->text && *received->text) return received->text;
  return builtInFunctionText_;
}

void W38_BlockBase::RefreshLinks() {
  // The old mark is cleared before the links are rebuilt. It comes back only if a ring was found
  // since the last refresh.
  transferLoopShown = 0;
  funcTransfer_->UpdateConnections(Handle());
  funcTransfer_->UpdateTargets(Handle(), funcOut_->index);
  // transferLoopFound, set by AcceptAndForward, is consumed here. It is reset, the mark is turned
  // on for DrawOverlay and PopupHint, and the message box appears once per found ring.
  if (!transferLoopFound) return;
  transferLoopFound = 0;
  transferLoopShown = 1;
  W38_HelperLanguage language;
  const char* text = language.Message(kRingKey, nullptr, kRingText, kLookupForBox);
  Services.zelBlockMessageBox(nullptr, text, kind_->ringCaption, 48);
}

void W38_BlockBase::AfterLoad(const char* rest) {
  const ZelHandle handle = Handle();
  // Not tested for a function source on FuncIn: after loading every block
  // hands its text on.
  if (Services.zelGetSystemInt(kSystemIntState) == kStateAfterLoad)
    W38_SendFunction(handle, funcOut_->index, kSendAfterLoadFlags, FunctionText(),
                     nullptr);
  // The model text is loaded after the send and before the title check; a failure is reported but
  // loading goes on.
  if (!W38_LoadModelText(handle, rest)) ShowBlockError(kind_, kWriteErrorKey, kWriteErrorText);
  // Every copy of a text gives one, an empty one too: none is a copy that
  // found no memory, and the next save would write the empty title.
  if (!TR_text.text) ShowBlockError(kind_, kTitleErrorKey, kTitleErrorText);
  // SimpleCalc (false) is always allowed. ArgMax needs a bound restart flag whose value is
  // non-zero; a null pointer means no start.
  const bool startAllowed = !kind_->startOnRestartOnly || (restartNeeded_ && *restartNeeded_);
  // kW38FlagNoStartOnLoad vetoes the start even when the kind allows it.
  if (block && !(block->Flags & kW38FlagNoStartOnLoad) && startAllowed) start_->Set(1);
  if (ToolLibraryPresent)
    W38_SetBlockTitleText(handle, TR_params, TR_text.Get(), defaultTitle_, 0);
  // Called last, so the flag matches TR_params as it stands after loading.
  SetTitleFlag();
}

void W38_BlockBase::AfterSave() {
  const int32_t kind = Services.zelGetSystemInt(kSystemIntSaveKind);
  // Saves only for save kinds 4 and 6 (6 is kSaveKindNoRebuild); other kinds leave the model file
  // alone.
  if ((kind == 4 || kind == 6) && !W38_SaveModelText(Handle(), false))
    ShowBlockError(kind_, kReadErrorKey, kReadErrorText);
}

void W38_BlockBase::OtherEvent(int32_t mode, void* ext, int32_t* result) {
  const ZelHandle handle = Handle();
  // Modes without a case are ignored, and *result is touched only by the help and example cases.
  switch (mode) {
    case kModeRestoreBackup:
      if (!W38_RestoreModelBackup(handle))
        ShowBlockError(kind_, kWriteErrorKey, kWriteErrorText);
      break;
    case kModeDropBackup:
    // Both modes discard the model backup in the same way.
    case kModeDropBackupToo:
      if (!W38_DiscardModelBackup(handle))
        ShowBlockError(kind_, kBackupErrorKey, kBackupErrorText);
      break;
    case kModeSendFunction:
      W38_SendFunctionIfOrigin(handle, funcIn_->index, funcOut_->index, kSendCommandFlags,
                               FunctionText());
      break;
    case kModeHelp:
      ShowHelpFile(W38_HelpFileName, &W38_HelpFileCache, kind_->helpTopic, result);
      break;
    case kModeBlockText: {
      // The tool works on a copy, so TR_text changes only when it answers non-zero; otherwise the
      // copy is dropped.
      W38_String text;
      text.Assign(TR_text.Get());
      if (W38_ToolBlockText(handle, kind_->templatePath, TR_params, &text) != 0)
        TR_text.Assign(text.Text());
      break;
    }
    case kModeExample:
      ShowHelpFile(W38_ExamplesFileName, &W38_ExamplesFileCache, kind_->helpTopic, result);
      break;
    default:
      break;
  }
}

void W38_BlockBase::IsFuncSource(FunctionCallData* call, int32_t* result) {
  // Every block of this system is a function source for the blocks its
  // FuncOut feeds.
  if (result) *result = 1;
}

void W38_BlockBase::CheckParamTransfer(void* record, FunctionCallData* call, int32_t* result) {
  // Any exception from the check is caught and dropped here, so it never reaches the host's call.
  try {
    funcTransfer_->OnCheckParamTransfer(Handle(), funcOut_->index,
                                         static_cast<const W38_ParamCheckData*>(record));
  } catch (...) {
  }
}

void W38_BlockBase::DrawOverlay(const DrawOverlayData* draw) {
  if (!transferLoopShown || !draw) return;
  int32_t w = 0, h = 0;
  // A zero answer means no size is known, so nothing is drawn.
  if (Services.zelXGGetStdIconSize(kRingIcon, &w, &h) == 0) return;
  // Centres the icon: with Left 100, Width 40 and a 16-pixel icon, x is 100 + (40 - 16) / 2 = 112.
  Services.zelXGDrawStdIcon(draw->Left + (draw->Width - w) / 2,
                            draw->Top + (draw->Height - h) / 2, kRingIcon);
}

void W38_BlockBase::PopupHint(void* ext, int32_t* result) {
  if (!transferLoopShown) return;
  W38_HelperLanguage language;
  // Same message as the ring box, looked up in hint mode.
  Services.zelSetHintText(language.Message(kRingKey, nullptr, kRingText, kLookupForHint));
  if (result) *result = 1;
}

void W38_BlockBase::UpdateFlags(void* ext) {
  if (!block) return;
  // Bits are only set, never cleared, so a file that disappears keeps its flag.
  if (W38_FileExistsCached(W38_HelpFileName, &W38_HelpFileCache)) block->Flags |= kW38FlagHelp;
  if (W38_FileExistsCached(W38_ExamplesFileName, &W38_ExamplesFileCache))
    block->Flags |= kW38FlagExamples;
}

bool W38_BlockBase::AcceptAndForward(const W38_FuncTransferData* record) {
  // Without a delegate the transfer-id test is skipped and only the busy guard can detect a ring.
  const W38_TransferDelegate* delegate = W38_TransferDelegateOf(record);
  if (delegate) {
    // The id is shared through the transfer object. If id 7 arrives twice in a row, the second
    // call returns false and marks a ring for the next RefreshLinks.
    if (delegate->transferId == funcTransfer_->lastTransferId) {
      transferLoopFound = 1;
      return false;
    }
    funcTransfer_->lastTransferId = delegate->transferId;
  }
  // A call that re-enters while this block is already accepting is also treated as a ring.
  if (acceptFuncBusy) {
    transferLoopFound = 1;
    return false;
  }
  acceptFuncBusy = 1;
  bool forwarded = false;
  try {
    const ZelHandle handle = Handle();
    const int r = W38_AcceptFunctionText(handle, kind_->templatePath, record,
                                         FunctionText(), &receivedFuncText);
    if (r != 0) {
      // FunctionText is read again after acceptance, so it forwards whatever
      // W38_AcceptFunctionText left in receivedFuncText, with the incoming record's flags.
      W38_SendFunction(handle, funcOut_->index, record->flags, FunctionText(), delegate);
      forwarded = true;
    }
  } catch (...) {
    forwarded = false;
  }
  // Reset after the try block, so an exception cannot leave the block permanently busy.
  acceptFuncBusy = 0;
  return forwarded;
}
