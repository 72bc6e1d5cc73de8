/*
 * Looks up localised interface texts in the language file named by the host's current Language
 * setting, through a host UI-module object that the helper creates and deletes. Message loads one
 * key from a section and reads its string. LoadGroup loads a whole group, and GroupText and
 * GroupList then read its entries by object name. Each lookup falls back to the caller's default
 * text when the module, the path or the result is missing. W38_ShowLocalisedMessage combines one
 * lookup with substitution of variadic pairs and a host message box.
 */
#include "library/language.h"

#include <cstdarg>

#include "framework/services.h"
#include "library/values.h"

namespace {

const char kLanguagePrefix[] = "$ZEL$\\Interface\\Language\\";
const char kLanguageSuffix[] = "\\Dll\\W38.bin";
const char kMessagesSection[] = "Messages";

}  // namespace

W38_HelperLanguage::W38_HelperLanguage() {
  const char* lang = Services.zelGetUICurrentMod("Language", 0);
  // An empty or missing language leaves path null, so Message then always answers defaultText.
  if (lang && *lang) {
    path = Services.zelDynStrCat(kLanguagePrefix, lang, 0);
    if (path) Services.zelAddToDynStr(&path, kLanguageSuffix, 1);
  }
  module = Services.zelUIMODCreate();
  loaded = 0;
}

W38_HelperLanguage::~W38_HelperLanguage() {
  if (module) Services.zelDeleteObject(module);
  module = nullptr;
  Services.zelFree(path);
  path = nullptr;
}

const char* W38_HelperLanguage::Message(const char* key, const char* section,
                                        const char* defaultText, int mode) {
  if (!key || !path || !module) return defaultText;
  Services.zelSetObjectInt(module, 12, 0, mode);
  Services.zelCommandObject(module, 3);
  loaded = Services.zelUIMODLoadSingleObject(
      module, path, section ? section : kMessagesSection, key);
  const char* t = Services.zelUIMODGetParamString(module, 0, -1, defaultText);
  return t ? t : defaultText;
}

void W38_HelperLanguage::LoadGroup(const char* group) {
  if (!module) return;
  Services.zelCommandObject(module, 3);
  loaded = Services.zelUIMODLoadGroup(module, path, group);
}

const char* W38_HelperLanguage::GroupText(const char* object, int p,
                                          const char* defaultText) {
  if (!module) return defaultText;
  // Reads from whatever the module last loaded, so call LoadGroup first; the object name set here
  // selects the entry.
  Services.zelSetObjectStr(module, 1, 0, object);
  const char* t = Services.zelUIMODGetParamString(module, 0, p, defaultText);
  return t ? t : defaultText;
}

const char* W38_HelperLanguage::GroupList(const char* object,
                                          const char* defaultText) {
  if (!module) return defaultText;
  Services.zelSetObjectStr(module, 1, 0, object);
  const char* t =
      Services.zelUIMODGetParamListString(module, 0, 7, defaultText);
  return t ? t : defaultText;
}

int W38_ShowLocalisedMessage(const char* defaultText, const char* caption,
                             int flags, const char* key, const char* section,
                             ...) {
  // Declared first so that the module goes before the shown text.
  W38_String shown;
  W38_HelperLanguage language;
  const char* text = language.Message(key, section, defaultText, 1);
  va_list pairs;
  va_start(pairs, section);
  // The arguments after section are taken by Substitute as replacement pairs for the looked-up
  // text.
  shown.Substitute(text, pairs);
  va_end(pairs);
  // Without memory for the replacements the text is shown as it was looked
  // up, rather than an empty box.
  int result = Services.zelMessageBox(shown.text ? shown.text : text, caption, flags);
  return result;
}
