/*
 * Builds, reads back and applies the appearance tab of a block's setup form, and also sets the
 * text of the block's rectangle directly. W38_AddAppearanceTab fills the tab's controls from the
 * block's rectangle and font, which it reads through RectAndFont. W38_EnableAppearanceTab greys
 * controls by the chosen kind and the frame check box, and W38_ApplyAppearanceTab turns the
 * controls back into a kind, a text, a rectangle and a font. The apply path and
 * W38_SetBlockTitleText both build the rectangle's text with ComposeRectText, so the two always
 * join title and text the same way. W38_FileExistsCached answers a file test once per cache
 * variable, such as the two process-wide caches defined here.
 */
#include "semiauto/appearance.h"

#include <cstring>

#include "framework/services.h"
#include "library/language.h"
#include "library/values.h"
#include "semiauto/model_file.h"
#include "semiauto/tool_client.h"

const char W38_HelpFileName[] = "Blocks\\W38.ui";
const char W38_ExamplesFileName[] = "$SAMPLES$\\W38\\W38.ui";
// Both caches start at 0, untested; W38_FileExistsCached sets each to 1 or 2 on first use, and
// later calls return that answer without testing again.
int W38_HelpFileCache = 0;
int W38_ExamplesFileCache = 0;

namespace {

// Form control properties.
const int32_t kValue = 0;
// kItems takes a combo's line-feed-separated item list, as AddCombo sets it.
const int32_t kItems = 1;
const int32_t kCheckBox = 2;
const int32_t kBoundsOn = 3;
const int32_t kLowerBound = 4;
const int32_t kUpperBound = 5;
const int32_t kHeight = 6;
const int32_t kEnabled = 7;
const int32_t kTextProperty8 = 8;

// Field kinds, as the host numbers them.
const int32_t kComboKind = 0x102;
const int32_t kPlainComboKind = 2;
const int32_t kMultiLineTextKind = 10;
const int32_t kComboWithCheckKind = 0x202;
const int32_t kFontKind = 0x111;
const int32_t kColourWithCheckKind = 0x205;
const int32_t kIntegerKind = 8;

// The frame width control's upper bound; its lower bound is 0.
const int32_t kMaxFrameWidth = 50;
const int32_t kTextHeight = 72;
// The host's system path that relative help and example names resolve
// against.
const int32_t kFilesBasePath = 14;

const char kGroup[] = "SemiAutoBlockAppearance";

// The rectangle and font as the host gives them; cleared apart from the size
// fields when the host gives none.
struct RectAndFont {
  TextRectParams rect;
  FontRecord font;

  // Both records are zeroed and given their size first, so a failed read leaves zeros apart from
  // the size fields, with ok false. The font is requested only with withFont; otherwise it stays
  // cleared.
  void Read(ZelHandle block, bool withFont) {
    std::memset(&rect, 0, sizeof rect);
    std::memset(&font, 0, sizeof font);
    rect.size = static_cast<int32_t>(sizeof rect);
    font.size = static_cast<int32_t>(sizeof font);
    ok = Services.zelGetBlockTextRectParams(block, &rect, withFont ? &font : nullptr) != 0;
  }
  bool ok = false;
};

// A null addition is skipped, so a null text or title adds nothing.
void Append(W38_String* s, const char* addition) {
  if (addition) Services.zelAddToDynStr(&s->text, addition, 1);
}

// The rectangle's text for the kind: title and text joined as the kind says,
// with a line feed between them only when neither is blank.
void ComposeRectText(int kind, const char* text, const char* title, W38_String* out) {
  // Both parts are copied so that one of them can be extended in place and swapped into out.
  // Example: kind 1 with title "Gain" and text "k=2" gives "Gain\nk=2"; kind 2 with an empty title
  // gives the text alone, with no line feed; kind 3 or any other kind gives the text only.
  W38_String titleCopy;
  titleCopy.Assign(title);
  W38_String textCopy;
  textCopy.Assign(text);
  const bool bothShown = !titleCopy.IsBlank() && !textCopy.IsBlank();
  if (kind == 1) {
    if (bothShown) Append(&titleCopy, "\n");
    Append(&titleCopy, textCopy.text);
    out->Swap(&titleCopy);
  } else if (kind == 2) {
    if (bothShown) Append(&textCopy, "\n");
    Append(&textCopy, titleCopy.text);
    out->Swap(&textCopy);
  } else {
    out->Swap(&textCopy);
  }
}

// Adds one control with its looked-up caption.
void AddControl(W38_HelperLanguage* language, ZelObject form, int tab, int32_t id,
                const char* key, int32_t kind, int32_t width, const char* defaultCaption) {
  // The caption is looked up under key in the loaded language group, falling back to
  // defaultCaption; W38_AddAppearanceTab loads the group before its first call.
  const char* caption = language->GroupText(key, 1, defaultCaption);
  Services.zelFORMAddEdit(form, tab, id, kind, caption, width);
}

// The same for a combo, with its looked-up items.
void AddCombo(W38_HelperLanguage* language, ZelObject form, int tab, int32_t id,
              const char* key, int32_t kind, int32_t width, const char* defaultCaption,
              const char* defaultItems) {
  AddControl(language, form, tab, id, key, kind, width, defaultCaption);
  // The item list is looked up under the same key as the caption.
  const char* items = language->GroupList(key, defaultItems);
  Services.zelSetObjectStr(form, id, kItems, items);
}

void SetInt(ZelObject form, int32_t id, int32_t property, int32_t value) {
  Services.zelSetObjectInt(form, id, property, value);
}

int32_t GetInt(ZelObject form, int32_t id, int32_t property) {
  return Services.zelGetObjectInt(form, id, property);
}

}  // namespace

void W38_SetBlockTitleText(ZelHandle block, int kind, const char* text, const char* title,
                           int checkFlag) {
  if (!block || kind == 0) return;
  if (checkFlag && !W38_ToolAvailable()) return;
  // Only the rectangle is read, and no font is passed back with the write below.
  RectAndFont current;
  current.Read(block, false);
  if (!current.ok) return;
  W38_String composed;
  ComposeRectText(kind, text, title, &composed);
  // Runs only with the check flag: a write whose text already matches is skipped. Without the flag
  // the rectangle is written every time.
  if (checkFlag && current.rect.text && std::strcmp(current.rect.text, composed.Text()) == 0) {
    return;
  }
  // rect.text points into composed, which lives until this function returns, so the host call has
  // to come before then.
  current.rect.text = composed.Text();
  Services.zelSetBlockTextRectParams(block, &current.rect, nullptr, 1);
}

void W38_AddAppearanceTab(ZelHandle block, ZelObject form, int kind, const char* text,
                          int tab) {
  W38_HelperLanguage language;
  RectAndFont current;
  // ok is not checked here: for a block without a rectangle the tab shows zeroed alignment,
  // colours and width.
  current.Read(block, true);
  // The group is loaded before any GroupText or GroupList lookup below.
  language.LoadGroup(kGroup);

  const char* caption = language.GroupText("Tab_BlockAppearance", 1, "Внешний вид блока");
  Services.zelFORMAddTab(form, tab, caption);

  AddCombo(&language, form, tab, W38_AppearanceKindControl, "CB_AppearanceType", kComboKind,
           300, "Внешний вид:",
           "задается в общих параметрах блока\nпрямоугольник с текстом");
  SetInt(form, W38_AppearanceKindControl, kValue, kind > 0 ? 1 : 0);

  AddControl(&language, form, tab, W38_AppearanceTextControl, "E_Text", kMultiLineTextKind, 80,
             "Текст:");
  if (text) Services.zelSetObjectStr(form, W38_AppearanceTextControl, kValue, text);
  SetInt(form, W38_AppearanceTextControl, kHeight, kTextHeight);
  SetInt(form, W38_AppearanceTextControl, kTextProperty8, 1);

  AddCombo(&language, form, tab, W38_AppearanceFuncNameControl, "CB_AddFuncName",
           kComboWithCheckKind, 150, "Добавить название функции:",
           "перед текстом\nпосле текста");
  // Kinds 1 and 2 become the combo values 0 and 1 with the check box on; kind 3 leaves the box
  // off. Example: kind 2 shows value 1, checked, and W38_ApplyAppearanceTab reads it back as 2.
  SetInt(form, W38_AppearanceFuncNameControl, kValue, kind == 1 ? 0 : 1);
  SetInt(form, W38_AppearanceFuncNameControl, kCheckBox, kind == 1 || kind == 2 ? 1 : 0);

  AddCombo(&language, form, tab, W38_AppearanceHorzAlignControl, "CB_HorzAlign",
           kPlainComboKind, 150, "Выравнивание по горизонтали:",
           "Слева\nПо центру\nСправа");
  // The combo value is one more than the rectangle's alignment, so alignment 0 shows as 1;
  // W38_ApplyAppearanceTab subtracts the one again.
  SetInt(form, W38_AppearanceHorzAlignControl, kValue, current.rect.horzAlign + 1);

  AddCombo(&language, form, tab, W38_AppearanceVertAlignControl, "CB_VertAlign",
           kPlainComboKind, 150, "Выравнивание по вертикали:", "Сверху\nПо центру\nСнизу");
  SetInt(form, W38_AppearanceVertAlignControl, kValue, current.rect.vertAlign + 1);

  AddControl(&language, form, tab, W38_AppearanceFontControl, "L_Font", kFontKind, 0,
             "Шрифт:");
  // The font record becomes the host's font text for the control, and that text is given back with
  // zelFree once it is set.
  char* fontText = Services.zelStructToFontText(&current.font, 0);
  if (fontText) Services.zelSetObjectStr(form, W38_AppearanceFontControl, kValue, fontText);
  Services.zelFree(fontText);

  AddControl(&language, form, tab, W38_AppearanceFillControl, "CB_FillColor",
             kColourWithCheckKind, 80, "Фон прямоугольника:");
  SetInt(form, W38_AppearanceFillControl, kValue, current.rect.fillColour);
  SetInt(form, W38_AppearanceFillControl, kCheckBox, current.rect.fillOn != 0 ? 1 : 0);

  AddControl(&language, form, tab, W38_AppearanceFrameControl, "CB_FrameColor",
             kColourWithCheckKind, 80, "Рамка прямоугольника:");
  SetInt(form, W38_AppearanceFrameControl, kValue, current.rect.frameColour);
  SetInt(form, W38_AppearanceFrameControl, kCheckBox, current.rect.frameOn != 0 ? 1 : 0);

  AddControl(&language, form, tab, W38_AppearanceFrameWidthControl, "CB_FrameWidth",
             kIntegerKind, 50, "Толщина рамки:");
  SetInt(form, W38_AppearanceFrameWidthControl, kValue, current.rect.frameWidth);
  SetInt(form, W38_AppearanceFrameWidthControl, kLowerBound, 0);
  SetInt(form, W38_AppearanceFrameWidthControl, kUpperBound, kMaxFrameWidth);
  SetInt(form, W38_AppearanceFrameWidthControl, kBoundsOn, 1);
}

void W38_EnableAppearanceTab(ZelObject form) {
  // own is true when the kind combo selects the rectangle with text; the rectangle controls are
  // enabled only then.
  const bool own = GetInt(form, W38_AppearanceKindControl, kValue) != 0;
  const bool frame = GetInt(form, W38_AppearanceFrameControl, kCheckBox) != 0;
  static const int32_t kOwnRectControls[] = {
      W38_AppearanceTextControl,      W38_AppearanceFuncNameControl,
      W38_AppearanceHorzAlignControl, W38_AppearanceVertAlignControl,
      W38_AppearanceFontControl,      W38_AppearanceFillControl,
      W38_AppearanceFrameControl};
  for (int32_t id : kOwnRectControls) SetInt(form, id, kEnabled, own ? 1 : 0);
  // The frame width also needs the frame check box, so it stays greyed when the frame is
  // unchecked, even for the block's own rectangle.
  SetInt(form, W38_AppearanceFrameWidthControl, kEnabled, own && frame ? 1 : 0);
}

void W38_ApplyAppearanceTab(ZelHandle block, ZelObject form, int* kind, W38_String* text,
                            const char* title) {
  int localKind = 0;
  W38_String localText;
  // Null outputs are pointed at locals, so a caller may pass null for either.
  if (!kind) kind = &localKind;
  if (!text) text = &localText;

  RectAndFont current;
  current.Read(block, true);
  W38_String titleCopy;
  titleCopy.Assign(title);
  // The typed text is read before the kind, so *text is set even when kind 0 returns early.
  text->Assign(Services.zelGetObjectStr(form, W38_AppearanceTextControl, kValue));

  // Kind 0 returns before the rectangle is touched.
  if (GetInt(form, W38_AppearanceKindControl, kValue) == 0) {
    *kind = 0;
    return;
  }
  // With the check box off the kind is the text only (3); with it on, value 0 puts the name first
  // (1) and any other value puts it after (2).
  if (GetInt(form, W38_AppearanceFuncNameControl, kCheckBox) == 0) {
    *kind = 3;
  } else {
    *kind = GetInt(form, W38_AppearanceFuncNameControl, kValue) == 0 ? 1 : 2;
  }

  // Rectangle fields not set below keep what Read got from the block.
  TextRectParams& r = current.rect;
  r.frameOn = GetInt(form, W38_AppearanceFrameControl, kCheckBox) != 0 ? 1 : 0;
  r.frameColour = GetInt(form, W38_AppearanceFrameControl, kValue);
  r.fillColour = GetInt(form, W38_AppearanceFillControl, kValue);
  r.horzAlign = GetInt(form, W38_AppearanceHorzAlignControl, kValue) - 1;
  r.vertAlign = GetInt(form, W38_AppearanceVertAlignControl, kValue) - 1;
  r.fillOn = GetInt(form, W38_AppearanceFillControl, kCheckBox) != 0 ? 1 : 0;
  r.frameWidth = GetInt(form, W38_AppearanceFrameWidthControl, kValue);
  r.int28 = 1;
  r.int4 = 1;

  const char* fontText = Services.zelGetObjectStr(form, W38_AppearanceFontControl, kValue);
  // A null or empty font text leaves the font as it was read from the block.
  if (fontText && *fontText) Services.zelFontTextToStruct(fontText, 0, &current.font);

  W38_String composed;
  ComposeRectText(*kind, text->text, titleCopy.text, &composed);
  r.text = composed.Text();
  Services.zelSetBlockTextRectParams(block, &r, &current.font, 1);
}

bool W38_FileExistsCached(const char* path, int* cache) {
  int localCache = 0;
  if (!cache) cache = &localCache;
  // 2 and 1 are cached answers; 0 tests the file once and records the result. With a null cache a
  // local one is used, so every such call tests again.
  if (*cache == 2) return true;
  if (*cache == 1) return false;
  bool found = false;
  // A null or empty path is recorded as absent without asking the host. Otherwise the path is
  // resolved against the host's system path, and the full name the host returns is freed after the
  // test.
  if (path && *path) {
    char* full =
        Services.zelGetFullFilePath(path, Services.zelGetSystemPath(kFilesBasePath), 0);
    found = full && *full && W38_FileExists(full);
    Services.zelFree(full);
  }
  *cache = found ? 2 : 1;
  return found;
}
