/*
 * Builds and runs the ArgMax block's settings dialog. Four tabs, plus an appearance tab when the
 * tool library is present, are filled from the block's settings and language group, then shown
 * modally with a callback. The callback enables controls by their parent check boxes, runs the
 * tool's function editor and shows a block that failed. Model, template and label texts travel
 * through hidden fields of the form. On OK the model is rebuilt and written back when the model
 * text or the end-step text changed, and only then are the settings read and a restart requested.
 */
#include "blocks/argmax/argmax_setup.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "framework/services.h"
#include "library/language.h"
#include "semiauto/appearance.h"
#include "semiauto/function_transfer.h"
#include "semiauto/model_file.h"
#include "semiauto/show_block.h"
#include "semiauto/tool_client.h"
#include "semiauto/shared_handlers.h"

namespace {

const char kCaption[] = "Внутренний максимизатор";
const char kGroup[] = "SemiAutoArgMax";
// Read at each opening into the hidden template field, from which the callback and the rebuild
// take it.
const char kTemplatePath[] = "$ZELINCLUDE$\\ZelW38Mk2\\OkvW38Mk2ArgMax.mdl";
const char kHelpFile[] = "Blocks\\W38.ui";
const char kHelpTopic[] = "W38Mk2ArgMax";
const char kMessages[] = "Messages";

// Host field kinds.
enum : int32_t {
  kPlainEdit = 0,
  kCheckBox = 3,
  kIntField = 8,
  kLineText = 9,
  kMultiLineText = 10,
  kHidden = 13,
  kButton = 16,
  kIntWithCheck = 0x308,
  kDoubleField = 0x800,
  kCombo = 0x802,
  kBoundedInt = 0x808,
};

// Control properties.
enum : int32_t {
  kValue = 0,
  kItems = 1,
  kCheck = 2,
  kBoundsOn = 3,
  kLower = 4,
  kUpper = 5,
  kHeight = 6,
  kEnabled = 7,
};

// Newline-separated items; the combo's integer value is stored as precGridSize or tabPrecGridSize.
const char kPrecisionGridItems[] = "4x4 половинных шага\n2x2 половинных шага";

// Maps a null host string to an empty text so that comparisons and appends can take host strings
// directly.
const char* OrEmpty(const char* text) { return text ? text : ""; }

// Null and empty compare equal, so a missing field and an empty one count as no change.
bool SameText(const char* a, const char* b) { return std::strcmp(OrEmpty(a), OrEmpty(b)) == 0; }

// True for a null string object, a null buffer and a zero-length text alike.
bool IsEmpty(const W38_String* s) { return !s || !s->text || !*s->text; }

// Appends through the host on the buffer pointer, so the buffer may move and s->text must be read
// again afterwards.
void Append(W38_String* s, const char* add) { Services.zelAddToDynStr(&s->text, add, 1); }

// A double shown in an integer field: truncated toward zero, a NaN as 0 and
// values beyond the integer range at its ends, so that a stored setting out
// of range cannot make the conversion undefined.
int32_t TruncatedInt(double v) {
  if (std::isnan(v)) return 0;
  // 3e9 stops here at the int32 maximum; 2147483647.0 is exact in a double, so the >= test catches
  // the edge too.
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  // Only values strictly inside the range reach the cast: 12.7 becomes 12 and -12.7 becomes -12.
  return static_cast<int32_t>(v);
}

// Any non-zero value counts as checked.
bool IsOn(ZelObject form, int32_t id) { return Services.zelGetObjectInt(form, id, kValue) != 0; }

double DoubleOf(ZelObject form, int32_t id) {
  // Starts at 0 so that a value the host does not write reads as 0.
  double v = 0.0;
  Services.zelGetObjectDoubleP(form, id, kValue, &v);
  return v;
}

// Passes the key and the Messages group along with the default text and the dialog caption.
void ShowMessage(const char* key, const char* text, int flags) {
  W38_ShowLocalisedMessage(text, kCaption, flags, key, kMessages, nullptr);
}

// Builds the dialog's tabs from the text group.
class DialogBuilder {
 public:
  // Adds controls to whichever tab was set last, so every control must be added after the Tab call
  // of the tab it belongs to.
  DialogBuilder(ZelObject f, W38_HelperLanguage* l) : form(f), language(l) {}

  void Tab(int32_t n, const char* key, const char* defaultCaption) {
    tab = n;
    Services.zelFORMAddTab(form, n, language->GroupText(key, 1, defaultCaption));
  }
  // A control with its caption looked up by key; the caption is kept when
  // asked for, for the controls that repeat it.
  void Control(int32_t id, const char* key, int32_t kind, int32_t width,
               const char* defaultCaption, W38_String* keep = nullptr) {
    // A null key skips the lookup and uses the default caption as given, as the tables tab does
    // with captions copied from the search tab.
    const char* caption = key ? language->GroupText(key, 1, defaultCaption) : defaultCaption;
    if (keep) keep->Assign(caption);
    Services.zelFORMAddEdit(form, tab, id, kind, caption, width);
  }
  void Items(int32_t id, const char* key, const char* defaultItems, W38_String* keep = nullptr) {
    const char* items = language->GroupList(key, defaultItems);
    if (keep) keep->Assign(items);
    Services.zelSetObjectStr(form, id, kItems, items);
  }
  // Hidden fields carry texts between setup, callback and acceptance; a null text leaves the
  // field's value unset.
  void Hidden(int32_t id, const char* text) {
    Services.zelFORMAddEdit(form, tab, id, kHidden, "", 0);
    if (text) Services.zelSetObjectStr(form, id, kValue, text);
  }
  void Bounds(int32_t id, int32_t lower, int32_t upper) {
    // Turns on the range check before setting both limits.
    Services.zelSetObjectInt(form, id, kBoundsOn, 1);
    Services.zelSetObjectInt(form, id, kLower, lower);
    Services.zelSetObjectInt(form, id, kUpper, upper);
  }
  void Int(int32_t id, int32_t property, int32_t v) {
    Services.zelSetObjectInt(form, id, property, v);
  }
  void Double(int32_t id, double v) { Services.zelSetObjectDouble(form, id, kValue, v); }
  void Text(int32_t id, const char* text) { Services.zelSetObjectStr(form, id, kValue, text); }

  ZelObject form;
  W38_HelperLanguage* language;
  int32_t tab = 0;
};

// Texts read when the dialog opens; fed tells whether the function arrives over a link, which
// changes captions, the edit button and the marker.
struct OpeningTexts {
  W38_String templateText;
  W38_String modelText;
  W38_String blockInfo;
  bool fed = false;
};

void BuildFunctionTab(DialogBuilder& d, const OpeningTexts& t) {
  d.Tab(1, "Tab_Function", "Функция");
  W38_String label;
  // The hidden fields come first so that the callback can read template, model, block info, marker
  // and error block from the form itself.
  d.Hidden(W38_AmTemplateField, t.templateText.Text());
  d.Hidden(W38_AmModelField, t.modelText.Text());
  d.Hidden(W38_AmBlockInfoField, t.blockInfo.Text());
  // The marker is "0" when the function is fed and empty otherwise, and the callback hands it to
  // the tool editor.
  d.Hidden(W38_AmMarkerField, t.fed ? "0" : "");
  d.Hidden(W38_AmErrorBlockField, nullptr);
  d.Hidden(W38_AmMaximizedLabelField,
           d.language->GroupText("_MaximizedParams", 2, "Максимизируемые параметры:"));
  d.Hidden(W38_AmInputsLabelField,
           d.language->GroupText("_BlockInputs", 2, "Входы блока (стационарные параметры):"));

  d.Control(W38_AmFunctionName, "L_FunctionName", kLineText, 500, "Название:");
  if (t.fed)
    d.Control(W38_AmFunctionText, "L_FunctionTextConnected", kMultiLineText, 80,
              "Функция (принимается по связи):");
  else
    d.Control(W38_AmFunctionText, "L_FunctionTextEditable", kMultiLineText, 80,
              "Функция (нажмите \"Изменить функцию...\" для редактирования):");
  d.Int(W38_AmFunctionText, kHeight, 144);
  d.Int(W38_AmFunctionText, 9, 1);
  d.Int(W38_AmFunctionText, 8, 1);
  // No key and no caption; the list's text is filled later by W38_ArgMaxParameterListText.
  d.Control(W38_AmParameterList, nullptr, kMultiLineText, 0, "");
  d.Int(W38_AmParameterList, kHeight, 80);
  d.Int(W38_AmParameterList, 9, 1);
  d.Control(W38_AmEditFunction, t.fed ? "B_EditFuncConnected" : "B_EditFuncEditable", kButton,
            80, "");
  d.Text(W38_AmEditFunction,
         t.fed ? "Изменить переменные блока" : "Изменить функцию и переменные блока");
}

// Captions (and items) of the search tab's refinement controls, which the
// output-table tab repeats.
struct RefineCaptions {
  W38_String toEndSteps, grid, gridItems, toFuncDelta, deltaValue, deltaIterations;
};

void BuildSearchTab(DialogBuilder& d, const W38_ArgMaxSettings& s, RefineCaptions* r) {
  d.Tab(2, "Tab_Search", "Поиск");
  d.Control(W38_AmStartOnCommand, "CB_StartOnCommand", kCheckBox, 80,
            "Начинать поиск только по команде (сигнал Start_cmd)");
  d.Int(W38_AmStartOnCommand, kValue, s.noautostart != 0 ? 1 : 0);
  d.Control(W38_AmWaitCycles, "E_WaitCycles", kIntWithCheck, 80,
            "Число тактов ожидания перед началом поиска:");
  d.Bounds(W38_AmWaitCycles, 1, 1000);
  // A stored count of 0 or less shows 20 with the box unchecked, and ReadSettings turns an
  // unchecked box back into 0.
  d.Int(W38_AmWaitCycles, kValue, s.startCycles > 0 ? s.startCycles : 20);
  d.Int(W38_AmWaitCycles, kCheck, s.startCycles > 0 ? 1 : 0);
  d.Control(W38_AmEqualMaxDelta, "E_EqualMaxDelta", kPlainEdit, 80,
            "Погрешность одинаковости максимумов:");
  d.Double(W38_AmEqualMaxDelta, s.equalMaxDelta);
  d.Control(W38_AmAccurateMax, "CB_AccurateMax", kCheckBox, 80, "Уточнять максимумы");
  d.Int(W38_AmAccurateMax, kValue, s.deepsearch);
  d.Control(W38_AmRemovePlateau, "CB_RemovePlateauPoints", kCheckBox, 80,
            "Убирать лишние точки на \"плато\"");
  d.Int(W38_AmRemovePlateau, kValue, s.noPlateau);
  d.Control(W38_AmToEndSteps, "CB_ToEndSteps", kCheckBox, 80, "Уточнять до конечных шагов",
            &r->toEndSteps);
  d.Int(W38_AmToEndSteps, kValue, s.precToEndSteps);
  // The caption is kept so that the tables tab can repeat it without a second lookup.
  d.Control(W38_AmPrecisionGrid, "CB_PrecisionGrid", kCombo, 200, "Сетка уточнения: ", &r->grid);
  // The items are looked up under the same key as the caption and kept for the tables tab's combo.
  d.Items(W38_AmPrecisionGrid, "CB_PrecisionGrid", kPrecisionGridItems, &r->gridItems);
  d.Int(W38_AmPrecisionGrid, kValue, s.precGridSize);
  d.Control(W38_AmToFuncDelta, "CB_ToFuncDelta", kCheckBox, 80,
            "Уточнять до погрешности функции", &r->toFuncDelta);
  d.Int(W38_AmToFuncDelta, kValue, s.precToDf);
  d.Control(W38_AmFuncDeltaValue, "E_FuncDeltaValue", kDoubleField, 80,
            "Значение погрешности функции: ", &r->deltaValue);
  d.Double(W38_AmFuncDeltaValue, s.dfDelta);
  d.Control(W38_AmFuncDeltaIterations, "E_FuncDeltaIterations", kBoundedInt, 80,
            "Итераций в трубке погрешности функции: ", &r->deltaIterations);
  d.Bounds(W38_AmFuncDeltaIterations, 1, 100);
  d.Int(W38_AmFuncDeltaIterations, kValue, s.dfCycles);
}

// Needs r filled by BuildSearchTab; the repeated controls take those captions with a null key.
void BuildTablesTab(DialogBuilder& d, const W38_ArgMaxSettings& s, const RefineCaptions& r) {
  d.Tab(3, "Tab_OutTables", "Выходные таблицы");
  d.Control(W38_AmEditOutTables, "B_EditOutTables", kButton, 80, "");
  d.Text(W38_AmEditOutTables, "Изменить выходные табличные функции");
  d.Control(W38_AmAddMaxToTables, "CB_AddMaxToOutTables", kCheckBox, 80,
            "Добавлять в выходные таблицы найденные значения максимумов");
  d.Int(W38_AmAddMaxToTables, kValue, s.tabAfterCalc);
  d.Control(W38_AmAccurateArgMax, "CB_AccurateArgMax", kCheckBox, 80,
            "Уточнять значения выходных таблиц arg max");
  d.Int(W38_AmAccurateArgMax, kValue, s.tabPrecCalc);
  d.Control(W38_AmTabToEndSteps, nullptr, kCheckBox, 80, r.toEndSteps.Text());
  d.Int(W38_AmTabToEndSteps, kValue, s.tabPrecToEndSteps);
  d.Control(W38_AmTabPrecisionGrid, nullptr, kCombo, 200, r.grid.Text());
  // Set directly rather than through Items, since the kept list needs no lookup.
  Services.zelSetObjectStr(d.form, W38_AmTabPrecisionGrid, kItems, r.gridItems.Text());
  d.Int(W38_AmTabPrecisionGrid, kValue, s.tabPrecGridSize);
  d.Control(W38_AmTabToFuncDelta, nullptr, kCheckBox, 80, r.toFuncDelta.Text());
  d.Int(W38_AmTabToFuncDelta, kValue, s.tabPrecToDf);
  d.Control(W38_AmTabFuncDeltaValue, nullptr, kDoubleField, 80, r.deltaValue.Text());
  d.Double(W38_AmTabFuncDeltaValue, s.tabDfDelta);
  d.Control(W38_AmTabFuncDeltaIterations, nullptr, kBoundedInt, 80, r.deltaIterations.Text());
  d.Bounds(W38_AmTabFuncDeltaIterations, 1, 100);
  d.Int(W38_AmTabFuncDeltaIterations, kValue, s.tabDfCycles);
}

void BuildMiscTab(DialogBuilder& d, const W38_ArgMaxSettings& s) {
  d.Tab(4, "Tab_Misc", "Дополнительно");
  d.Control(W38_AmMemory, "E_Memory", kIntField, 80, "Допустимый объем временных данных, Мб:");
  d.Bounds(W38_AmMemory, 1, 1000);
  // chunkSizeMb is a double here and is read back as an int; TruncatedInt guards the conversion,
  // and the 1..1000 bounds apply to editing.
  d.Int(W38_AmMemory, kValue, TruncatedInt(s.chunkSizeMb));
  d.Control(W38_AmIterationsInCycle, "E_IterationsInCycle", kPlainEdit, 80,
            "Число итераций в одном такте расчета:");
  d.Int(W38_AmIterationsInCycle, kValue, s.tactcount);
  d.Control(W38_AmFilterDelta, "E_FilterDelta", kPlainEdit, 80,
            "Допустимое изменение значения функции при фильтрации:");
  d.Double(W38_AmFilterDelta, s.dfFilter);
}

// Copies every control back into the settings; the two stop-rule checks must come after the flags
// they test are read.
void ReadSettings(ZelObject form, W38_ArgMaxSettings* s) {
  s->noautostart = IsOn(form, W38_AmStartOnCommand);
  s->deepsearch = IsOn(form, W38_AmAccurateMax);
  s->chunkSizeMb = Services.zelGetObjectInt(form, W38_AmMemory, kValue);
  s->tactcount = Services.zelGetObjectInt(form, W38_AmIterationsInCycle, kValue);
  s->equalMaxDelta = DoubleOf(form, W38_AmEqualMaxDelta);
  s->precToEndSteps = IsOn(form, W38_AmToEndSteps);
  s->precToDf = IsOn(form, W38_AmToFuncDelta);
  s->dfDelta = DoubleOf(form, W38_AmFuncDeltaValue);
  s->dfCycles = Services.zelGetObjectInt(form, W38_AmFuncDeltaIterations, kValue);
  s->precGridSize = Services.zelGetObjectInt(form, W38_AmPrecisionGrid, kValue);
  s->noPlateau = IsOn(form, W38_AmRemovePlateau);
  s->tabAfterCalc = IsOn(form, W38_AmAddMaxToTables);
  s->tabPrecCalc = IsOn(form, W38_AmAccurateArgMax);
  s->dfFilter = DoubleOf(form, W38_AmFilterDelta);
  s->tabPrecToEndSteps = IsOn(form, W38_AmTabToEndSteps);
  s->tabPrecToDf = IsOn(form, W38_AmTabToFuncDelta);
  s->tabDfDelta = DoubleOf(form, W38_AmTabFuncDeltaValue);
  s->tabDfCycles = Services.zelGetObjectInt(form, W38_AmTabFuncDeltaIterations, kValue);
  s->tabPrecGridSize = Services.zelGetObjectInt(form, W38_AmTabPrecisionGrid, kValue);
  // Refinement with neither stop rule would never end: switched off.
  if (!s->precToEndSteps && !s->precToDf) s->deepsearch = 0;
  // For example, tabPrecCalc checked with both of its stop rules off is saved as 0.
  if (!s->tabPrecToEndSteps && !s->tabPrecToDf) s->tabPrecCalc = 0;
  // An unchecked wait box saves 0 whatever count it shows, matching how BuildSearchTab shows 0 as
  // unchecked.
  s->startCycles = Services.zelGetObjectInt(form, W38_AmWaitCycles, kCheck) != 0
                       ? Services.zelGetObjectInt(form, W38_AmWaitCycles, kValue)
                       : 0;
}

// Builds a new model text from the template, the model field and the end-step text through the
// tool, writes it to the block and asks for a rebuild; the build fills receivedFuncText.
void Regenerate(const W38_ArgMaxSetupBlock& b, const char* templateText, const char* modelField,
                const char* endStepText) {
  W38_String newModel;
  // Cleared before the build so that a build that fails early leaves no older function behind.
  b.receivedFuncText->Assign("");
  // A text that could not be made (no memory) is no text to build from: the
  // build cannot be done.
  const int r = modelField && endStepText
                    ? W38_ToolBuildModel(OrEmpty(templateText), modelField, endStepText,
                                         &newModel, b.receivedFuncText)
                    : 0;
  // A build that answers no model text counts as no new model: the model
  // file is not replaced by an empty one.
  if (r != 0 && !IsEmpty(&newModel) && W38_WriteModelText(b.block->Handle, newModel.text, true)) {
    // The model written keeps the function that goes with it; only the
    // rebuild that could not be asked for is reported.
    if (!W38_RebuildModel(b.block->Handle, true))
      ShowMessage("SemiAutoModelWriteError", "Ошибка записи текста модели блока", 16);
    // The success path returns before the failure message below.
    return;
  }
  // The model keeps its old text, and the block the function that goes with
  // it, not the one the tool made for the model that was not written.
  b.receivedFuncText->Assign("");
  ShowMessage("SemiAutoModelWriteError", "Ошибка записи текста модели блока", 16);
}

// Runs on OK: applies the appearance tab, compares the model and end-step texts with those at
// opening to decide on a rebuild, then saves the settings and requests a restart.
void AcceptDialog(const W38_ArgMaxSetupBlock& b, ZelObject form, const OpeningTexts& t,
                  const W38_String& endStepAtOpening) {
  W38_String modelField;
  modelField.Assign(OrEmpty(Services.zelGetObjectStr(form, W38_AmModelField, kValue)));
  if (ToolLibraryPresent) {
    W38_String text;
    W38_ApplyAppearanceTab(b.block->Handle, form, b.trParams, &text, b.functionTitle);
    // The host copy is made before the old buffer is freed, and trText then owns the copy.
    char* copy = Services.zelDynStrCat(text.Text(), nullptr, 1);
    Services.zelFree(b.trText->text);
    b.trText->text = copy;
  }
  // Runs whether or not the tool library is present.
  W38_SetTitleTextFlag(b.block, *b.trParams);
  W38_String endStepAtOk;
  W38_ArgMaxEndStepText(form, &endStepAtOk);
  // A text that could not be made tells nothing about a change: the build
  // is tried, and fails without the texts it needs.
  const bool textMissing = !modelField.text || !endStepAtOpening.text || !endStepAtOk.text;
  // For example, end steps were on at opening and the user unchecked accurate maxima, so EndStep=1
  // against EndStep=0 differs and the model is rebuilt even with the same model text.
  if (textMissing || !SameText(modelField.text, t.modelText.text) ||
      !SameText(endStepAtOpening.text, endStepAtOk.text))
    Regenerate(b, t.templateText.text, modelField.text, endStepAtOk.text);
  // Settings are read after any rebuild, and restartNeeded is set whether or not the rebuild
  // succeeded.
  ReadSettings(form, b.settings);
  *b.restartNeeded = 1;
}

}  // namespace

// Gives EndStep=1 only when accurate maxima and end-step refinement are both checked; the text
// goes into the model build, so toggling either box can cause a rebuild on OK.
void W38_ArgMaxEndStepText(ZelObject form, W38_String* out) {
  if (!out) return;
  const bool on = IsOn(form, W38_AmAccurateMax) && IsOn(form, W38_AmToEndSteps);
  out->Assign(on ? "EndStep=1" : "EndStep=0");
}

// Puts the function name, the function text and a parameter list into the form; each list line is
// the label from a hidden field, a space, the names and a full stop.
void W38_ArgMaxParameterListText(ZelObject form, const W38_String* functionText,
                                 const W38_String* inputList, const W38_String* maximizedList,
                                 const W38_String* functionName) {
  W38_String list;
  list.Assign("");
  // An empty list adds no line, and a newline goes only between lines, so a single non-empty list
  // gives one line with no separator.
  auto line = [&](int32_t labelField, const W38_String* names) {
    if (IsEmpty(names)) return;
    if (!IsEmpty(&list)) Append(&list, "\n");
    Append(&list, OrEmpty(Services.zelGetObjectStr(form, labelField, kValue)));
    Append(&list, " ");
    Append(&list, names->text);
    Append(&list, ".");
  };
  line(W38_AmMaximizedLabelField, maximizedList);
  line(W38_AmInputsLabelField, inputList);
  Services.zelSetObjectStr(form, W38_AmFunctionName, kValue,
                           functionName ? functionName->Text() : "");
  Services.zelSetObjectStr(form, W38_AmFunctionText, kValue,
                           functionText ? functionText->Text() : "");
  Services.zelSetObjectStr(form, W38_AmParameterList, kValue, list.Text());
}

// Event 0 enables controls by their parent boxes, events 2 and 5 run the tool's editor, event 4
// shows the block named in the error field, and any other event is ignored.
void ZELCALL W38_ArgMaxDialogCallback(ZelObject form, const FormEvent* event) {
  if (!form || !event) return;
  const char* marker = Services.zelGetObjectStr(form, W38_AmMarkerField, kValue);
  const char* blockInfo = Services.zelGetObjectStr(form, W38_AmBlockInfoField, kValue);
  switch (event->event) {
    case 0: {
      auto enable = [form](int32_t id, bool on) {
        Services.zelSetObjectInt(form, id, kEnabled, on ? 1 : 0);
      };
      const bool accurate = IsOn(form, W38_AmAccurateMax);
      enable(W38_AmRemovePlateau, accurate);
      enable(W38_AmToEndSteps, accurate);
      enable(W38_AmToFuncDelta, accurate);
      // The grid needs both accurate maxima and end steps; accurate on with end steps off leaves
      // it disabled.
      enable(W38_AmPrecisionGrid, accurate && IsOn(form, W38_AmToEndSteps));
      const bool toDelta = accurate && IsOn(form, W38_AmToFuncDelta);
      enable(W38_AmFuncDeltaIterations, toDelta);
      enable(W38_AmFuncDeltaValue, toDelta);
      const bool tables = IsOn(form, W38_AmAccurateArgMax);
      enable(W38_AmTabToEndSteps, tables);
      enable(W38_AmTabToFuncDelta, tables);
      enable(W38_AmTabPrecisionGrid, tables && IsOn(form, W38_AmTabToEndSteps));
      const bool tabDelta = tables && IsOn(form, W38_AmTabToFuncDelta);
      enable(W38_AmTabFuncDeltaIterations, tabDelta);
      enable(W38_AmTabFuncDeltaValue, tabDelta);
      if (ToolLibraryPresent) W38_EnableAppearanceTab(form);
      enable(W38_AmWaitCycles, IsOn(form, W38_AmStartOnCommand));
      return;
    }
    case 2:
    case 5: {
      // The out-tables button edits in mode 2, and any other control in mode 1.
      const int mode = event->controlId == W38_AmEditOutTables ? 2 : 1;
      // The template starts an edit; without it the tool's editor goes on.
      const char* templateText =
          event->event == 2 ? Services.zelGetObjectStr(form, W38_AmTemplateField, kValue)
                            : nullptr;
      W38_String model;
      model.Assign(OrEmpty(Services.zelGetObjectStr(form, W38_AmModelField, kValue)));
      W38_String endStep;
      W38_ArgMaxEndStepText(form, &endStep);
      W38_String newModel, functionText, inputs, maximized, name;
      ZelHandle errorBlock = nullptr;
      const int r = W38_ToolEditFunction(
          templateText,
          Services.zelGetObjectStr(form, W38_AmModelField, kValue) ? model.Text() : nullptr,
          endStep.Text(), mode, &newModel, &functionText, &inputs, &maximized, &name, marker,
          nullptr, blockInfo, &errorBlock, nullptr, nullptr);
      // A negative answer with a block stores that block's full name in the hidden field, where
      // the event 4 branch reads it back.
      if (r < 0 && errorBlock) {
        char* full = Services.zelCreateFullBlockNameString(errorBlock, 0);
        Services.zelSetObjectStr(form, W38_AmErrorBlockField, kValue, OrEmpty(full));
        Services.zelFree(full);
        Services.zelCommandObjectEx(form, 4, 0, 0);
      } else if (r > 0 && !IsEmpty(&newModel) && !SameText(newModel.text, model.text)) {
        Services.zelSetObjectStr(form, W38_AmModelField, kValue, newModel.text);
        W38_ArgMaxParameterListText(form, &functionText, &inputs, &maximized, &name);
      }
      return;
    }
    case 4: {
      ZelHandle shown = Services.zelBlockByFullName(
          OrEmpty(Services.zelGetObjectStr(form, W38_AmErrorBlockField, kValue)), 0);
      W38_ShowBlock(shown, true);
      return;
    }
    default:
      return;
  }
}

// Returns true and sets result to 1 only when the dialog was accepted, and returns false without a
// form when the editor is open.
bool W38_ArgMaxSetup(const W38_ArgMaxSetupBlock& b, int32_t* result) {
  const ZelHandle handle = b.block->Handle;
  W38_HelperLanguage language;
  const BlockModelInfo* info = Services.zelcompGetBlockModelData(handle);
  OpeningTexts texts;
  texts.fed = W38_IsFedByFuncSource(handle, b.funcInIndex);
  language.LoadGroup(kGroup);

  // Checked before any form exists, so a refusal needs no cleanup.
  if (W38_RefuseSetupWhileEditorOpen(handle, info, kCaption)) return false;

  ZelObject form = Services.zelFORMCreate(1, -1, -1, kCaption);
  if (!form) return false;
  Services.zelFORMHelpButton(form, 5, kHelpFile, kHelpTopic);

  // A model that cannot be read is taken as empty, so the dialog still opens.
  if (!W38_ReadModelText(handle, &texts.modelText)) {
    texts.modelText.Assign("");
    ShowMessage("SemiAutoErrorLoadingModel", "Ошибка загрузки текста модели блока", 16);
  }
  if (!W38_ReadTextFile(kTemplatePath, &texts.templateText)) {
    texts.templateText.Assign("");
    W38_ShowLocalisedMessage("Ошибка загрузки шаблона модели блока:\n%NAME", kCaption, 16,
                             "SemiAutoErrorLoadingTemplate", kMessages, "%NAME", kTemplatePath,
                             nullptr);
  }
  W38_String functionText, inputs, maximized, name;
  W38_ToolSplitModel(texts.templateText.Text(), texts.modelText.Text(), &functionText, &inputs,
                     &maximized, &name);
  W38_ToolParamText(&texts.blockInfo, handle, b.funcInIndex);

  // Tab order matters: the search tab fills the captions that the tables tab repeats.
  DialogBuilder builder(form, &language);
  RefineCaptions captions;
  BuildFunctionTab(builder, texts);
  BuildSearchTab(builder, *b.settings, &captions);
  BuildTablesTab(builder, *b.settings, captions);
  BuildMiscTab(builder, *b.settings);
  if (ToolLibraryPresent)
    W38_AddAppearanceTab(handle, form, *b.trParams, b.trText->Get(), 5);

  // Filled after the tabs exist, since it reads the hidden label fields.
  W38_ArgMaxParameterListText(form, &functionText, &inputs, &maximized, &name);
  W38_String endStepAtOpening;
  // Kept to compare with the end-step text at OK.
  W38_ArgMaxEndStepText(form, &endStepAtOpening);

  const int32_t shown = Services.zelFORMShowModalServ(form, &W38_ArgMaxDialogCallback);
  if (shown != 0) AcceptDialog(b, form, texts, endStepAtOpening);

  // Tested even after a cancel, and start is set only when bit 0x2 of the block's flags is clear.
  if (*b.restartNeeded != 0 && (b.block->Flags & 0x2) == 0) b.start->Set(1);
  // The form is deleted whether the dialog was accepted or cancelled.
  Services.zelDeleteObject(form);
  *result = shown != 0 ? 1 : 0;
  return shown != 0;
}
