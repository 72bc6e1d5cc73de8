// The block's appearance: the title text of its rectangle, the appearance
// tab of a setup form (built, enabled, applied) and the cached file test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "block_fixture.h"
#include "library/values.h"
#include "semiauto/appearance.h"
#include "testhost/editor.h"
#include "testhost/paths.h"
#include "testhost/forms.h"
#include "testhost/tool.h"

namespace semiauto_test {
namespace {

using testhost::FormControl;
using testhost::FormScript;
using testhost::TextRect;

// The function title that W38_SetBlockTitleText and W38_ApplyAppearanceTab join to the block text;
// the expected strings below are built from it.
const char kTitle[] = "Целевая функция агента";
// The tab number passed to W38_AddAppearanceTab; the tab test finds the new tab at tabs[1] with
// this number and lists its controls by it.
const int kTab = 5;

// Each fixture seeds the block's text rectangle with distinct values, so a test can tell the
// fields the code rewrote from those it passed back as read.
class AppearanceTest : public BlockTest {
 protected:
  void SetUp() override {
    BlockTest::SetUp();
    // horzAlign 1 shows on the tab as item 2 and vertAlign -1 as item 0; applying maps item 0 back
    // to -1 and item 2 to 1.
    rect.params.horzAlign = 1;
    rect.params.vertAlign = -1;
    rect.params.frameOn = 1;
    rect.params.frameWidth = 3;
    // Fill and frame colours differ, and fillOn 0 with frameOn 1 starts their check boxes in
    // opposite states, so a swap between the two shows up.
    rect.params.frameColour = 0x112233;
    rect.params.fillOn = 0;
    rect.params.fillColour = 0x445566;
    // int44 has no control on the tab; the tests expect it to survive every write as 9.
    rect.params.int44 = 9;
    rect.hasText = true;
    // "old" shows whether any rectangle write happened at all.
    rect.text = "old";
    rect.font.face = "Times";
    rect.font.height = 12;
    testhost::setTextRect(block, rect);
  }
  void TearDown() override {
    // Deleting here covers tests that stop on a failed assertion; the loops that build several
    // forms delete each one and reset form to null themselves.
    if (form) Services.zelDeleteObject(form);
    BlockTest::TearDown();
  }

  // A form with the appearance tab filled for the kind and text.
  void Build(int kind, const char* text) {
    // Build overwrites form without deleting the previous one, so a caller that builds twice must
    // delete first.
    form = Services.zelFORMCreate(1, -1, -1, "Внутренний максимизатор");
    ASSERT_NE(form, nullptr);
    // A first tab ahead of the appearance tab, so the appearance tab is expected at tabs[1].
    Services.zelFORMAddTab(form, 1, "first");
    W38_AddAppearanceTab(handle, form, kind, text, kTab);
  }
  const FormControl& Control(int32_t id) {
    const FormControl* c = testhost::formOf(form)->control(id);
    EXPECT_NE(c, nullptr) << id;
    // A missing id has already been recorded as a failure; the shared empty control lets the
    // caller's checks go on and fail instead of dereferencing null.
    static const FormControl none;
    return c ? *c : none;
  }
  // Shows the form with the script; value changes re-enable the tab as a
  // setup dialog does.
  void Show(const FormScript& script) {
    // The script is queued before the form is shown, so the modal loop plays it against this form.
    testhost::scriptNextForm(script);
    Services.zelFORMShowModalServ(form, [](ZelObject f, const FormEvent* e) {
      // Only event 0 triggers re-enabling; every other event passes through with no action.
      if (e->event == 0) W38_EnableAppearanceTab(f);
    });
  }

  TextRect rect;
  ZelObject form = nullptr;
};

// Kind 1 puts the title before the text, kind 2 after it, and any other kind shows the text alone;
// with an empty or null text kinds 1 and 2 show only the title, and an empty or null title leaves
// the text alone. Whitespace is kept: " \t" still counts as text.
TEST_F(AppearanceTest, TheTitleTextJoinsTitleAndTextByKind) {
  struct Case {
    int kind;
    const char* text;
    const char* title;
    std::string shown;
  };
  // A std::string copy so that expected strings can be built with +.
  const std::string t = kTitle;
  const Case cases[] = {
      {1, "abc", kTitle, t + "\nabc"},  {2, "abc", kTitle, "abc\n" + t},
      {3, "abc", kTitle, "abc"},        {7, "abc", kTitle, "abc"},
      {-1, "abc", kTitle, "abc"},       {1, "", kTitle, t},
      {2, "", kTitle, t},               {1, nullptr, kTitle, t},
      {1, " \t", kTitle, t + " \t"},    {2, "\r\n", kTitle, "\r\n" + t},
      {1, "abc", "", "abc"},            {2, "abc", nullptr, "abc"},
      {3, "", kTitle, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.kind << " [" << (c.text ? c.text : "null") << "]");
    // Check flag 0: each call writes, whether or not the tool is installed or the text changed.
    W38_SetBlockTitleText(handle, c.kind, c.text, c.title, 0);
    TextRect now = testhost::textRect(block);
    // hasText is set even when the shown text is empty, as for kind 3 with "".
    EXPECT_TRUE(now.hasText);
    EXPECT_EQ(now.text, c.shown);
    // Everything else goes back as read.
    EXPECT_EQ(now.params.horzAlign, 1);
    EXPECT_EQ(now.params.frameColour, 0x112233);
    EXPECT_EQ(now.params.int44, 9);
    EXPECT_EQ(now.font.face, "Times");
  }
}

// Kind 0, a null handle and a failed read of the rectangle each stop the call before it writes;
// zero sets and the unchanged "old" prove that none of the three wrote.
TEST_F(AppearanceTest, TheTitleTextNeedsAKindABlockAndARectangle) {
  W38_SetBlockTitleText(handle, 0, "abc", kTitle, 0);
  W38_SetBlockTitleText(nullptr, 1, "abc", kTitle, 0);
  // From here the read fails, so the third call has a valid kind and handle but no rectangle to
  // write back.
  testhost::failTextRectRead(block);
  W38_SetBlockTitleText(handle, 1, "abc", kTitle, 0);
  EXPECT_EQ(testhost::textRectSets(block), 0);
  EXPECT_EQ(testhost::textRect(block).text, "old");
}

TEST_F(AppearanceTest, WithTheCheckFlagTheTitleTextNeedsTheToolAndAChange) {
  W38_SetBlockTitleText(handle, 3, "abc", kTitle, 1);
  EXPECT_EQ(testhost::textRectSets(block), 0);
  testhost::standInTool().install();
  W38_SetBlockTitleText(handle, 3, "abc", kTitle, 1);
  EXPECT_EQ(testhost::textRectSets(block), 1);
  EXPECT_EQ(testhost::textRect(block).text, "abc");
  // Showing that text already: no second set.
  W38_SetBlockTitleText(handle, 3, "abc", kTitle, 1);
  EXPECT_EQ(testhost::textRectSets(block), 1);
}

// The control ids must match in number and order, so adding, removing or reordering a control on
// the tab breaks this test.
TEST_F(AppearanceTest, TheTabIsFilledFromTheRectangleAndTheSettings) {
  Build(2, "abc");
  const testhost::Form* f = testhost::formOf(form);
  ASSERT_EQ(f->tabs.size(), 2u);
  EXPECT_EQ(f->tabs[1].number, kTab);
  EXPECT_EQ(f->tabs[1].caption, "Внешний вид блока");

  struct Expected {
    int32_t id;
    int32_t kind;
    int32_t width;
    const char* caption;
    const char* items;  // null: none
  };
  const Expected controls[] = {
      {10000, 0x102, 300, "Внешний вид:",
       "задается в общих параметрах блока\nпрямоугольник с текстом"},
      {10002, 10, 80, "Текст:", nullptr},
      {10006, 0x202, 150, "Добавить название функции:", "перед текстом\nпосле текста"},
      {10004, 2, 150, "Выравнивание по горизонтали:", "Слева\nПо центру\nСправа"},
      {10005, 2, 150, "Выравнивание по вертикали:", "Сверху\nПо центру\nСнизу"},
      {10003, 0x111, 0, "Шрифт:", nullptr},
      {10008, 0x205, 80, "Фон прямоугольника:", nullptr},
      {10009, 0x205, 80, "Рамка прямоугольника:", nullptr},
      {10010, 8, 50, "Толщина рамки:", nullptr},
  };
  std::vector<int32_t> ids;
  for (const Expected& e : controls) ids.push_back(e.id);
  EXPECT_EQ(f->controlIds(kTab), ids);
  for (const Expected& e : controls) {
    SCOPED_TRACE(e.id);
    const FormControl& c = Control(e.id);
    EXPECT_EQ(c.kind, e.kind);
    EXPECT_EQ(c.width, e.width);
    EXPECT_EQ(c.caption, e.caption);
    // hasText(1) must be false for controls without a list, so no control gets a stray item list.
    EXPECT_EQ(c.hasText(1), e.items != nullptr);
    if (e.items) {
      EXPECT_EQ(c.text(1), e.items);
    }
  }
  // Kind 2 chooses appearance item 1, the rectangle with text.
  EXPECT_EQ(Control(10000).intValue(), 1);
  EXPECT_EQ(Control(10002).text(), "abc");
  EXPECT_EQ(Control(10002).intValue(6), 72);
  EXPECT_EQ(Control(10002).intValue(8), 1);
  EXPECT_EQ(Control(10004).intValue(), 2);  // right
  EXPECT_EQ(Control(10005).intValue(), 0);  // top
  testhost::FontDesc font;
  font.face = "Times";
  font.height = 12;
  // The font field holds the host's text form of the font, so the expected value is built by
  // fontText from the same face and height.
  EXPECT_EQ(Control(10003).text(), testhost::fontText(font));
  EXPECT_EQ(Control(10008).intValue(), 0x445566);
  // fillOn 0 leaves the fill colour unchecked, and frameOn 1 checks the frame colour.
  EXPECT_FALSE(Control(10008).checked());
  EXPECT_EQ(Control(10009).intValue(), 0x112233);
  EXPECT_TRUE(Control(10009).checked());
  EXPECT_EQ(Control(10010).intValue(), 3);
  EXPECT_EQ(Control(10010).intValue(4), 0);
  // Index 5 holds 50, the bound that the apply test relies on when it sets a width of 70 and
  // expects 50.
  EXPECT_EQ(Control(10010).intValue(5), 50);
  EXPECT_EQ(Control(10010).intValue(3), 1);
  // The tab sets no enabled state of its own.
  for (int32_t id : ids) EXPECT_FALSE(Control(id).hasNumber(7)) << id;
}

// Kind 0 gives appearance 0 and kinds 1 to 3 appearance 1; the place is 0 only for kind 1, so
// kinds 0 and 3, which carry no name, still show place 1.
TEST_F(AppearanceTest, TheKindChoosesTheAppearanceAndTheFunctionNamePlace) {
  struct Case {
    int kind;
    int32_t appearance;
    int32_t place;
    bool withName;
  };
  const Case cases[] = {{0, 0, 1, false}, {1, 1, 0, true}, {2, 1, 1, true}, {3, 1, 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    Build(c.kind, "");
    EXPECT_EQ(Control(10000).intValue(), c.appearance);
    EXPECT_EQ(Control(10006).intValue(), c.place);
    // checked() of the place control is the with-name flag, which the read-back test sets through
    // integer index 2.
    EXPECT_EQ(Control(10006).checked(), c.withName);
    Services.zelDeleteObject(form);
    form = nullptr;
  }
}

// Only keys present in the language file replace the built-in captions and items; the vertical
// alignment keeps its built-in caption.
TEST_F(AppearanceTest, CaptionsAndItemsComeFromTheLanguageFile) {
  testhost::setUICurrentMod("Language", "English");
  // The doubled backslashes put a literal backslash-n into the file, which the reader turns into
  // the line feeds expected below.
  ASSERT_TRUE(testhost::writeLanguageFile("English",
                                          "[Group SemiAutoBlockAppearance]\n"
                                          "Tab_BlockAppearance.1 = Appearance\n"
                                          "CB_HorzAlign.1 = Horizontal:\n"
                                          "CB_HorzAlign.7 = Left\\nCentre\\nRight\n"));
  Build(1, nullptr);
  EXPECT_EQ(testhost::formOf(form)->tabs[1].caption, "Appearance");
  EXPECT_EQ(Control(10004).caption, "Horizontal:");
  EXPECT_EQ(Control(10004).text(1), "Left\nCentre\nRight");
  EXPECT_EQ(Control(10005).caption, "Выравнивание по вертикали:");
  // A null text leaves the text field with no text at all rather than an empty one.
  EXPECT_FALSE(Control(10002).hasText());
}

// Appearance 0 disables every control of the tab and the width field; appearance 1 enables them,
// and the width field then follows the frame check box.
TEST_F(AppearanceTest, TheControlsFollowTheAppearanceAndTheFrameCheckBox) {
  Build(1, "abc");
  const int32_t own[] = {10002, 10006, 10004, 10005, 10003, 10008, 10009};
  // expectEnabled returns a check closure that captures own by reference; own outlives the Show
  // call that runs the closures.
  auto expectEnabled = [&own](bool rect, bool width) {
    return [&own, rect, width](const testhost::Form& f) {
      for (int32_t id : own) EXPECT_EQ(f.control(id)->enabled(), rect) << id;
      EXPECT_EQ(f.control(10010)->enabled(), width);
    };
  };
  Show(FormScript()
           .set(10000, 0)
           .check(expectEnabled(false, false))
           .set(10000, 1)
           .check(expectEnabled(true, true))
           .setCheck(10009, false)
           .check(expectEnabled(true, false))
           .setCheck(10009, true)
           .check(expectEnabled(true, true))
           .ok());
  // Result 1 is the form closed by ok().
  EXPECT_EQ(testhost::formOf(form)->result, 1);
}

TEST_F(AppearanceTest, ApplyingWritesTheTabIntoTheRectangleAndFont) {
  h.recordEvents();
  Build(2, "abc");
  Show(FormScript()
           .set(10004, 0)
           .set(10005, 2)
           .setCheck(10008, true)
           .set(10008, 0xabcdef)
           .set(10010, 70)  // held to the field's upper bound
           .set(10009, 0x010203)
           .setText(10002, "xyz")
           .setText(10003, "Face=Courier;Height=14")
           .set(10006, 0)
           .ok());
  // -5 is not a valid kind, so the test shows that applying always writes the kind.
  int kind = -5;
  W38_String text;
  W38_ApplyAppearanceTab(handle, form, &kind, &text, kTitle);
  // Appearance 1 with the name checked (from Build(2)) and place 0 reads back as kind 1, title
  // before text, which produces kTitle, LF, "xyz".
  EXPECT_EQ(kind, 1);
  EXPECT_STREQ(text.Text(), "xyz");
  TextRect now = testhost::textRect(block);
  EXPECT_EQ(now.text, std::string(kTitle) + "\nxyz");
  // Horizontal item 0 maps to -1 and vertical item 2 to 1.
  EXPECT_EQ(now.params.horzAlign, -1);
  EXPECT_EQ(now.params.vertAlign, 1);
  EXPECT_EQ(now.params.fillOn, 1);
  EXPECT_EQ(now.params.fillColour, 0xabcdef);
  EXPECT_EQ(now.params.frameOn, 1);
  EXPECT_EQ(now.params.frameColour, 0x010203);
  EXPECT_EQ(now.params.frameWidth, 50);
  // Neither int4 nor int28 has a control on the tab, yet both are expected at 1 after applying,
  // while int44 keeps the fixture's 9.
  EXPECT_EQ(now.params.int4, 1);
  EXPECT_EQ(now.params.int28, 1);
  EXPECT_EQ(now.params.int44, 9);
  EXPECT_EQ(now.font.face, "Courier");
  EXPECT_EQ(now.font.height, 14);
  // The font text names only face and height, yet a weight of 400 is expected.
  EXPECT_EQ(now.font.weight, 400);
  // The whole apply must write the rectangle exactly once.
  std::vector<testhost::Event> set = h.events("zelSetBlockTextRectParams");
  ASSERT_EQ(set.size(), 1u);
  EXPECT_EQ(set[0].n1, 1);
  EXPECT_EQ(set[0].n2, 1);
}

// The reverse of the kind table: appearance 0 reads as kind 0 whatever the name settings, and
// writes nothing; appearance 1 gives 3 without the name, 1 with it at place 0, and 2 at place 1.
TEST_F(AppearanceTest, TheKindReadBackFromTheTab) {
  struct Case {
    int32_t appearance;
    bool withName;
    int32_t place;
    int kind;
  };
  const Case cases[] = {{0, true, 0, 0}, {0, false, 1, 0}, {1, false, 0, 3},
                        {1, true, 0, 1}, {1, true, 1, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.appearance << c.withName << c.place);
    // The rectangle is reset in every case, so the "old" check still holds after an earlier case
    // has written.
    testhost::setTextRect(block, rect);
    // The set count is taken before the case so that the expectation is a difference.
    int sets = testhost::textRectSets(block);
    Build(1, "abc");
    Services.zelSetObjectInt(form, 10000, 0, c.appearance);
    Services.zelSetObjectInt(form, 10006, 2, c.withName);
    Services.zelSetObjectInt(form, 10006, 0, c.place);
    // An empty text field makes applying clear the out text to null, even though it held "before".
    Services.zelSetObjectStr(form, 10002, 0, "");
    int kind = -5;
    W38_String text;
    text.Assign("before");
    W38_ApplyAppearanceTab(handle, form, &kind, &text, kTitle);
    EXPECT_EQ(kind, c.kind);
    EXPECT_EQ(text.text, nullptr);  // an empty field is the null text
    EXPECT_EQ(testhost::textRectSets(block), sets + (c.kind ? 1 : 0));
    if (c.kind == 0) {
      EXPECT_EQ(testhost::textRect(block).text, "old");
    }
    Services.zelDeleteObject(form);
    form = nullptr;
  }
}

// An empty font field leaves the font as it was and never calls zelFontTextToStruct.
TEST_F(AppearanceTest, AFontFieldWithoutATextKeepsTheFont) {
  h.recordEvents();
  Build(3, "abc");
  Services.zelSetObjectStr(form, 10003, 0, "");
  int kind = 0;
  W38_String text;
  W38_ApplyAppearanceTab(handle, form, &kind, &text, kTitle);
  EXPECT_EQ(kind, 3);
  EXPECT_EQ(testhost::textRect(block).font.face, "Times");
  EXPECT_EQ(h.eventCount("zelFontTextToStruct"), 0u);
}

// The cache int starts at 0; the first call stores 1 for a false answer or 2 for a true one, and
// later calls with the same cache return the stored answer even after the file appears. Only a
// fresh cache sees the new file.
TEST(FileExistsCachedTest, TheFirstAnswerStays) {
  testhost::Host& h = testhost::host();
  h.beginTest();
  // Not a fixture test, so the service table has to be bound here.
  ASSERT_TRUE(BindHostServices());
  // The backslash name resolves under testRoot/zel, as the file written here and the true answer
  // with a fresh cache show.
  const std::string file = testhost::testRoot() + "/zel/Blocks/W38.ui";
  int cache = 0;
  EXPECT_FALSE(W38_FileExistsCached("Blocks\\W38.ui", &cache));
  EXPECT_EQ(cache, 1);
  ASSERT_TRUE(testhost::writeFile(file, "help"));
  EXPECT_FALSE(W38_FileExistsCached("Blocks\\W38.ui", &cache));
  int fresh = 0;
  EXPECT_TRUE(W38_FileExistsCached("Blocks\\W38.ui", &fresh));
  EXPECT_EQ(fresh, 2);
  // W38_ExamplesFileName resolves to the samples file written here.
  ASSERT_TRUE(testhost::writeFile(testhost::testRoot() + "/zel/samples/W38/W38.ui", "x"));
  int samples = 0;
  EXPECT_TRUE(W38_FileExistsCached(W38_ExamplesFileName, &samples));
  // Names the host cannot expand and empty ones answer false, and that is kept.
  int unknown = 0;
  EXPECT_FALSE(W38_FileExistsCached("$NOWHERE$\\W38.ui", &unknown));
  EXPECT_EQ(unknown, 1);
  int empty = 0;
  EXPECT_FALSE(W38_FileExistsCached("", &empty));
  EXPECT_EQ(empty, 1);
  // Any problem the host recorded during the test is turned into a failure.
  for (const std::string& p : h.endTest()) ADD_FAILURE() << p;
}

}  // namespace
}  // namespace semiauto_test
