/*
 * Runs the SimpleCalc setup through the tool library's function editor. It first reads the block's
 * model text and the fixed template file; when either fails to load, the error is shown and an
 * empty text is used. The editor then runs until it ends or reports an error in another block. On
 * acceptance, the edited TR text is stored, the model is written and rebuilt if its text changed,
 * and a run is requested unless the block's no-start flag is set.
 */
#include "blocks/simplecalc/simplecalc_setup.h"

#include <cstring>

#include "framework/services.h"
#include "library/language.h"
#include "library/values.h"
#include "semiauto/function_transfer.h"
#include "semiauto/model_file.h"
#include "semiauto/shared_handlers.h"
#include "semiauto/show_block.h"
#include "semiauto/tool_client.h"

namespace {

const char kCaption[] = "Вычисление функции";
const char kTemplatePath[] = "$ZELINCLUDE$\\ZelW38Mk2\\OkvW38Mk2SimpleCalc.mdl";
const char kMessages[] = "Messages";

void ShowMessage(const char* key, const char* text, int flags) {
  W38_ShowLocalisedMessage(text, kCaption, flags, key, kMessages, nullptr);
}

void Accept(const W38_SimpleCalcSetupBlock& b, const W38_String& trText,
            const W38_String& modelText, const W38_String& newModel) {
  // The copy is made before the old text is freed, and then it takes the old text's place in the
  // field.
  char* copy = Services.zelDynStrCat(trText.Text(), nullptr, 1);
  Services.zelFree(b.trText->text);
  b.trText->text = copy;
  W38_SetTitleTextFlag(b.block, *b.trParams);
  // An accepting answer without a model text leaves the model as it is: an
  // empty text would replace the model file.
  if (newModel.text && *newModel.text && std::strcmp(newModel.text, modelText.Text()) != 0) {
    // A model written but not handed to the rebuild is reported alike.
    if (!W38_WriteModelString(b.block->Handle, &newModel, true) ||
        !W38_RebuildModel(b.block->Handle, true))
      ShowMessage("SemiAutoModelWriteError", "Ошибка записи текста модели блока", 16);
  }
  if ((b.block->Flags & kW38FlagNoStartOnLoad) == 0) b.start->Set(1);
}

}  // namespace

void W38_SimpleCalcSetup(const W38_SimpleCalcSetupBlock& b, int32_t* result) {
  const ZelHandle handle = b.block->Handle;
  const BlockModelInfo* info = Services.zelcompGetBlockModelData(handle);
  const bool connected = W38_IsFedByFuncSource(handle, b.funcInIndex);
  W38_String trText;
  trText.Assign(b.trText->Get());

  // On refusal the function returns before writing *result, so the caller's value stands.
  if (W38_RefuseSetupWhileEditorOpen(handle, info, kCaption)) return;

  W38_String modelText, templateText, blockInfo, newModel;
  if (!W38_ReadModelText(handle, &modelText)) {
    modelText.Assign("");
    ShowMessage("SemiAutoErrorLoadingModel", "Ошибка загрузки текста модели блока", 16);
  }
  if (!W38_ReadTextFile(kTemplatePath, &templateText)) {
    templateText.Assign("");
    W38_ShowLocalisedMessage("Ошибка загрузки шаблона модели блока:\n%NAME", kCaption, 16,
                             "SemiAutoErrorLoadingTemplate", kMessages, "%NAME", kTemplatePath,
                             nullptr);
  }
  W38_ToolParamText(&blockInfo, handle, b.funcInIndex);

  // The template starts the editor; after an error shown in another block
  // the editor goes on where it was.
  const char* templateArg = templateText.Text();
  int r = 0;
  for (;;) {
    ZelHandle errorBlock = nullptr;
    r = W38_ToolEditFunction(templateArg, modelText.Text(), nullptr, 1, &newModel, nullptr,
                             nullptr, nullptr, nullptr, connected ? "0" : "", nullptr,
                             blockInfo.Text(), &errorBlock, b.trParams, &trText);
    // Only a negative answer that names an error block reopens the editor. Every other answer ends
    // the dialog.
    if (r >= 0 || !errorBlock) break;
    W38_ShowBlock(errorBlock, true);
    templateArg = nullptr;
  }
  // Only a positive answer accepts. Zero or a negative answer leaves the block as it was and sets
  // result to 0.
  if (r > 0) Accept(b, trText, modelText, newModel);
  *result = r > 0 ? 1 : 0;
}
