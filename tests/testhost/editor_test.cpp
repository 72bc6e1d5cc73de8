// The stand-in's editor services: text rectangles by the caller's sizes,
// font texts, names of backup files, and the services bound to one call
// mode.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "testhost/exports.h"
#include "testhost/gtest/host_test.h"
#include "testhost/editor.h"
#include "testhost/model_files.h"

namespace {

const testhost::BlockTypeInfo kType = {"probe", "{S}", {"Start"}};

// Whatever the mode, each call sets a hint and draws icon 27. The host reports whichever of the
// two does not belong to the call's mode.
int32_t ZELEXPORTCALL HintEntry(int32_t mode, BlockData*, void*) {
  zelSetHintText("hint");
  zelXGDrawStdIcon(3, 4, 27);
  return 0;
}

class EditorTest : public testhost::HostTest {
 protected:
  // Each block gets a rectangle with frameWidth 7 and int44 44. The tests below use these to see
  // which fields a sized write leaves alone.
  void SetUp() override {
    HostTest::SetUp();
    block = h.createBlock(&HintEntry, kType);
    testhost::TextRect r;
    r.params.horzAlign = -1;
    r.params.frameWidth = 7;
    r.params.int44 = 44;
    r.hasText = true;
    r.text = "shown";
    testhost::setTextRect(block, r);
  }
  testhost::Block* block = nullptr;
};

TEST_F(EditorTest, TheRectangleGoesAsFarAsTheCallersSizeCovers) {
  TextRectParams p;
  // Filling with 0x7f marks each byte the host does not write. vertAlign keeps 0x7f7f7f7f because
  // the size ends right after horzAlign.
  std::memset(&p, 0x7f, sizeof p);
  p.size = static_cast<int32_t>(offsetof(TextRectParams, horzAlign) + sizeof p.horzAlign);
  ASSERT_EQ(zelGetBlockTextRectParams(h.handle(block), &p, nullptr), 1);
  EXPECT_STREQ(p.text, "shown");
  EXPECT_EQ(p.horzAlign, -1);
  EXPECT_EQ(p.vertAlign, 0x7f7f7f7f);
  // The size written back is the part actually covered, which ends where vertAlign starts.
  EXPECT_EQ(p.size, static_cast<int32_t>(offsetof(TextRectParams, vertAlign)));

  p.size = static_cast<int32_t>(sizeof p);
  zelGetBlockTextRectParams(h.handle(block), &p, nullptr);
  p.text = "new";
  p.frameWidth = 2;
  // The size stops before frameWidth, so the set changes the text but keeps 7 and 44.
  p.size = static_cast<int32_t>(offsetof(TextRectParams, frameWidth));  // width not covered
  zelSetBlockTextRectParams(h.handle(block), &p, nullptr, 1);
  testhost::TextRect now = testhost::textRect(block);
  EXPECT_EQ(now.text, "new");
  EXPECT_EQ(now.params.frameWidth, 7);
  EXPECT_EQ(now.params.int44, 44);

  // The next read fails and returns 0. The read after it works again.
  testhost::failTextRectRead(block, 1);
  EXPECT_EQ(zelGetBlockTextRectParams(h.handle(block), &p, nullptr), 0);
  EXPECT_EQ(zelGetBlockTextRectParams(h.handle(block), &p, nullptr), 1);
}

TEST_F(EditorTest, FontTextsRoundTripAndBadOnesChangeNothing) {
  testhost::FontDesc d;
  d.face = "A;b%c";
  d.height = -13;
  d.italic = true;
  d.colour = 0x123456;
  FontRecord f = testhost::makeFontRecord(d);
  // The text is allocated and freed with zelFree. Parsing it back rebuilds the record byte for
  // byte, including the ';' and '%' in the face.
  char* text = zelStructToFontText(&f, 0);
  ASSERT_NE(text, nullptr);
  FontRecord back = testhost::makeFontRecord(testhost::FontDesc());
  EXPECT_EQ(zelFontTextToStruct(text, 0, &back), 1);
  EXPECT_EQ(std::memcmp(&back, &f, sizeof f), 0);
  zelFree(text);

  // A text naming one key changes only that field. The face set earlier stays.
  EXPECT_EQ(zelFontTextToStruct("Weight=700", 0, &back), 1);
  EXPECT_EQ(testhost::fontDescOf(back).weight, 700);
  EXPECT_EQ(testhost::fontDescOf(back).face, "A;b%c");
  const std::string bad[] = {"Weight=heavy",      "Size=3",   "Italic=2",
                             "Height=1;Height=2", "Face=%zz", "Charset=256",
                             "Face=" + std::string(64, 'x')};
  // Each text here is refused with 0 and leaves the record byte for byte as it was.
  for (const std::string& t : bad) {
    FontRecord before = back;
    EXPECT_EQ(zelFontTextToStruct(t.c_str(), 0, &back), 0) << t;
    EXPECT_EQ(std::memcmp(&before, &back, sizeof back), 0) << t;
  }
}

TEST_F(EditorTest, BackupNamesReplaceTheLastExtension) {
  struct Case {
    const char* path;
    const char* name;
  };
  const Case cases[] = {{"/m/Block1.mdl", "/m/Block1.res"},
                        {"/m/Block1", "/m/Block1.res"},
                        {"/m.d/Block1", "/m.d/Block1.res"},
                        {"/m/a.b.mdl", "/m/a.b.res"}};
  for (const Case& c : cases) {
    // In mode 4, the part after the last dot of the last name is replaced, or ".res" is appended
    // when that name has no dot. A dot in a folder name does not count.
    char* n = zelTransformFileName(c.path, 4, ".res", 0);
    ASSERT_NE(n, nullptr);
    EXPECT_STREQ(n, c.name);
    zelFree(n);
  }
  testhost::failTransformFileName(1);
  // failTransformFileName(1) makes this one call return null with no error. The mode-3 call below
  // also returns null, but leaves the single error.
  EXPECT_EQ(zelTransformFileName("/m/x.mdl", 4, ".res", 0), nullptr);
  EXPECT_EQ(zelTransformFileName("/m/x.mdl", 3, ".res", 0), nullptr);
  EXPECT_EQ(h.takeErrors().size(), 1u);  // mode 3 is not served
}

TEST_F(EditorTest, HintsAndIconsOnlyInTheirCalls) {
  h.recordEvents();
  // Mode 18 takes the hint, so the icon drawn in the same call is the error.
  h.call(block, 18);
  std::string hint;
  EXPECT_TRUE(testhost::hintText(block, &hint));
  EXPECT_EQ(hint, "hint");
  EXPECT_EQ(h.takeErrors().size(), 1u);  // the icon outside a draw call
  // Mode 151 takes the icon, and the hint becomes the error.
  h.call(block, 151);
  EXPECT_EQ(h.takeErrors().size(), 1u);  // the hint outside a hint call
  // Both draws are logged, including the one reported as an error.
  EXPECT_EQ(h.events("zelXGDrawStdIcon").size(), 2u);
  int32_t w = 0, hgt = 0;
  // Icon 27 is 16 wide until setStdIconUnknown, after which the query returns 0.
  EXPECT_EQ(zelXGGetStdIconSize(27, &w, &hgt), 1);
  EXPECT_EQ(w, 16);
  testhost::setStdIconUnknown(27);
  EXPECT_EQ(zelXGGetStdIconSize(27, &w, &hgt), 0);
}

}  // namespace
