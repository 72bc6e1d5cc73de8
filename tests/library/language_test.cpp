// Localised texts: the language file of the host's interface language, the
// built-in defaults, and the localised message box.
#include "library/language.h"
#include "testhost/objects.h"
#include "testhost/paths.h"
#include "tests/library/library_fixture.h"

namespace library_test {
namespace {

// The libraries' texts are cp1251, as are these literals; the language
// file is UTF-8 (u8 literals) and the host serves it converted.
const char kDefault[] = "Ошибка загрузки шаблона модели блока:\n%NAME";
const char kCaption[] = "Внутренний максимизатор";
const char kKey[] = "SemiAutoErrorLoadingTemplate";
// It replaces %NAME in the shown text, and its $ signs and backslashes pass through unchanged.
const char kTemplate[] = "$ZELINCLUDE$\\ZelW38Mk2\\OkvW38Mk2ArgMax4.mdl";

// The # line is a comment. In values, \n becomes a line break and \s becomes a trailing space.
// Group entries are named object.parameter-number.
const char kFile[] =
    u8"# messages and one dialog group\n"
    u8"[Messages]\n"
    u8"SemiAutoErrorLoadingTemplate = Не удалось загрузить шаблон:\\n%NAME\n"
    u8"[Hints]\n"
    u8"SemiAutoFunctionTransferLoop = Кольцо\n"
    u8"[Group SemiAutoArgMax]\n"
    u8"Tab_Function.1 = Функция\n"
    u8"_MaximizedParams.2 = Параметры\\s\n"
    u8"CB_PrecisionGrid.7 = Грубая\\nТочная\n";

class LanguageTest : public LibraryTest {
 protected:
  // An empty language means no language is set. The file is written only on request, so a language
  // can be set while its file does not exist.
  void UseLanguage(const char* language, bool withFile) {
    testhost::setUICurrentMod("Language", language);
    if (withFile) {
      ASSERT_TRUE(testhost::writeLanguageFile(language, kFile));
    }
  }
  // Exactly one box is expected since the last clearEvents. If there is none, an empty event is
  // returned so the checks fail instead of crashing.
  testhost::Event LastBox() {
    std::vector<testhost::Event> boxes = h.events("zelMessageBox");
    EXPECT_EQ(boxes.size(), 1u);
    return boxes.empty() ? testhost::Event() : boxes.back();
  }
};

// The text comes from the file when the key is there and from the built-in default otherwise, with
// %NAME replaced either way. The caption, the flags and the queued answer pass through unchanged.
// The module is asked only when a language is set: its path is built from the language name, the
// object is Messages/key, and the mode is 1. Each case must delete its module.
TEST_F(LanguageTest, LocalisedMessageBox) {
  h.recordEvents();
  struct Case {
    const char* what;
    const char* language;
    bool file;
    const char* key;
    const char* shown;
  } cases[] = {
      {"no language setting", "", false, kKey,
       "Ошибка загрузки шаблона модели блока:\n"
       "$ZELINCLUDE$\\ZelW38Mk2\\OkvW38Mk2ArgMax4.mdl"},
      {"key in the file", "English", true, kKey,
       "Не удалось загрузить шаблон:\n"
       "$ZELINCLUDE$\\ZelW38Mk2\\OkvW38Mk2ArgMax4.mdl"},
      {"key not in the file", "English", true, "SemiAutoModelWriteError",
       "Ошибка загрузки шаблона модели блока:\n"
       "$ZELINCLUDE$\\ZelW38Mk2\\OkvW38Mk2ArgMax4.mdl"},
      {"no file for the language", "Deutsch", false, kKey,
       "Ошибка загрузки шаблона модели блока:\n"
       "$ZELINCLUDE$\\ZelW38Mk2\\OkvW38Mk2ArgMax4.mdl"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    h.clearEvents();
    UseLanguage(c.language, c.file);
    h.pushMessageBoxAnswer(6);
    EXPECT_EQ(W38_ShowLocalisedMessage(kDefault, kCaption, 16, c.key, nullptr,
                                       "%NAME", kTemplate, nullptr),
              6);
    testhost::Event box = LastBox();
    EXPECT_EQ(box.text, c.shown);
    EXPECT_EQ(box.text2, kCaption);
    EXPECT_EQ(box.n1, 16);
    std::vector<testhost::Event> loads = h.events("zelUIMODLoadSingleObject");
    if (*c.language) {
      ASSERT_EQ(loads.size(), 1u);
      EXPECT_EQ(loads[0].text, std::string("$ZEL$\\Interface\\Language\\") +
                                   c.language + "\\Dll\\W38.bin");
      EXPECT_EQ(loads[0].text2, std::string("Messages/") + c.key);
      EXPECT_EQ(loads[0].n1, 1);  // the module's mode for message boxes
    } else {
      EXPECT_TRUE(loads.empty());
    }
    EXPECT_EQ(testhost::liveObjectCount("text module"), 0u);
  }
}

// A named section is searched for the key, and the mode reaches the module's load unchanged.
// Without a key the default comes back and no load is made. With no section named, this key is not
// found and the default is returned.
TEST_F(LanguageTest, MessageWithSectionModeAndNoKey) {
  h.recordEvents();
  UseLanguage("English", true);
  W38_HelperLanguage language;
  EXPECT_STREQ(language.Message("SemiAutoFunctionTransferLoop", "Hints",
                                "default", 3),
               "Кольцо");
  EXPECT_EQ(h.events("zelUIMODLoadSingleObject").back().n1, 3);
  // Without a key the module is not asked.
  EXPECT_STREQ(language.Message(nullptr, nullptr, "default", 1), "default");
  EXPECT_EQ(h.eventCount("zelUIMODLoadSingleObject"), 1u);
  // A section that lacks the key.
  EXPECT_STREQ(language.Message("SemiAutoFunctionTransferLoop", nullptr,
                                "default", 1),
               "default");
}

// LoadGroup sets loaded only when the language file exists. Without it, every lookup returns its
// default.
TEST_F(LanguageTest, GroupTexts) {
  for (bool withFile : {false, true}) {
    SCOPED_TRACE(withFile ? "with a language file" : "without a language");
    UseLanguage(withFile ? "English" : "", withFile);
    W38_HelperLanguage language;
    language.LoadGroup("SemiAutoArgMax");
    EXPECT_EQ(language.loaded, withFile ? 1 : 0);
    EXPECT_STREQ(language.GroupText("Tab_Function", 1, "Функция (по умолчанию)"),
                 withFile ? "Функция" : "Функция (по умолчанию)");
    // The \s escape yields the trailing space.
    EXPECT_STREQ(language.GroupText("_MaximizedParams", 2, "def"),
                 withFile ? "Параметры " : "def");
    // GroupList takes no parameter number. The file's only entry for this object is numbered 7,
    // and its \n comes back as a real line break.
    EXPECT_STREQ(language.GroupList("CB_PrecisionGrid", "a\nb"),
                 withFile ? "Грубая\nТочная" : "a\nb");
    // An object the group does not have, and a parameter it lacks.
    EXPECT_STREQ(language.GroupText("E_Memory", 1, "mem"), "mem");
    // The group is loaded, but this object has no parameter 2, so the default is returned.
    EXPECT_STREQ(language.GroupText("Tab_Function", 2, "second"), "second");
  }
}

}  // namespace
}  // namespace library_test
