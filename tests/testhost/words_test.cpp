// The saved-text word format: what the writers put into the block being
// saved comes back from zelGetTextWord word for word, with line ends and the
// end of the text reported through the stop character.
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>

#include "testhost/exports.h"
#include "testhost/gtest/host_test.h"
#include "tests/testhost/test_block.h"

namespace testhost {
namespace {

struct Item {
  enum Kind { Word, Int, Double, String, LineEnd } kind;
  std::string name;  // the word, or the name of a value
  int32_t i = 0;
  double d = 0.0;
  std::string s;
};

Item W(std::string w) { return {Item::Word, std::move(w), 0, 0.0, ""}; }
Item I(std::string n, int32_t v) { return {Item::Int, std::move(n), v, 0.0, ""}; }
Item D(std::string n, double v) { return {Item::Double, std::move(n), 0, v, ""}; }
Item S(std::string n, std::string v) { return {Item::String, std::move(n), 0, 0.0, std::move(v)}; }
Item LF() { return {Item::LineEnd, "", 0, 0.0, ""}; }

void WriteAll(const std::vector<Item>& items) {
  bool first = true;
  for (const Item& it : items) {
    switch (it.kind) {
      case Item::Word: zelWriteBlockDataText(it.name.c_str(), first ? 0 : 1); break;
      case Item::Int: zelWriteWordValueText(it.name.c_str(), it.i); break;
      case Item::Double: zelWriteWordDoubleText(it.name.c_str(), it.d); break;
      case Item::String: zelWriteWordStringText(it.name.c_str(), it.s.c_str()); break;
      case Item::LineEnd: zelWriteBlockDataText(nullptr, 1); break;
    }
    first = false;
  }
}

struct Read {
  std::string word;
  char stop;
};

Read Next(const char** pos) {
  char stop = 'x';
  const char* w = zelGetTextWord(*pos, pos, &stop, 0);
  return {w, stop};
}

class WordsTest : public HostTest {
 protected:
  // Saves a block that writes items, then reads the text back.
  std::string Save(const std::vector<Item>& items) {
    ScopedBehaviour behave([&](int32_t mode, BlockData*, void*) {
      if (mode == 53) WriteAll(items);
      return 0;
    });
    Block* b = h.createBlock(TestEntry, SmallType());
    return h.saveText(b);
  }
};

TEST_F(WordsTest, EveryValueComesBackExactly) {
  const double huge = h.hugeDouble();
  const std::vector<Item> items = {
      W("zelbmodsetupparameters"), W("begin"),
      I("i0", 0), I("ineg", -17), I("imin", INT_MIN), I("imax", INT_MAX),
      D("d0", 0.0), D("dneg0", -0.0), D("tenth", 0.1), D("third", 1.0 / 3.0),
      D("max", DBL_MAX), D("denorm", 4.9406564584124654e-324), D("huge", huge),
      D("inf", INFINITY), D("minf", -INFINITY), D("nan", std::nan("")),
      S("empty", ""), S("blanks", "  two  blanks "), S("quotes", "say \"end\""),
      S("lines", "a\nb\r\nc\n"), S("tab", "x\ty"), S("slash", "C:\\dir\\"),
      S("cp1251", "\xcf\xf0\xe8\xec\xe5\xf0"), S("controls", "\x01\x1f\x7f"),
      S("keyword", "end"), W("end"), LF(),
      S("w38_model", "model text\nline 2"),
  };
  std::string text = Save(items);
  const char* pos = text.c_str();
  for (const Item& it : items) {
    SCOPED_TRACE(it.name);
    if (it.kind == Item::LineEnd) {
      Read r = Next(&pos);
      EXPECT_EQ(r.word, "");
      EXPECT_EQ(r.stop, '\n');
      continue;
    }
    Read first = Next(&pos);
    EXPECT_EQ(first.word, it.name);
    EXPECT_EQ(first.stop, ' ');
    if (it.kind == Item::Word) continue;
    Read value = Next(&pos);
    switch (it.kind) {
      case Item::Int: EXPECT_EQ(std::atoi(value.word.c_str()), it.i); break;
      case Item::Double: {
        double back = std::strtod(value.word.c_str(), nullptr);
        if (std::isnan(it.d)) {
          EXPECT_TRUE(std::isnan(back));
        } else {
          EXPECT_EQ(std::memcmp(&back, &it.d, sizeof back), 0) << value.word;
        }
        break;
      }
      case Item::String: EXPECT_EQ(value.word, it.s); break;
      default: break;
    }
  }
  // The end of the text: the empty word with stop 0, and the position stays
  // at the end however often it is asked.
  for (int k = 0; k < 2; ++k) {
    Read end = Next(&pos);
    EXPECT_EQ(end.word, "");
    EXPECT_EQ(end.stop, 0);
    EXPECT_EQ(pos, text.c_str() + text.size());
  }
}

TEST_F(WordsTest, WordsAndLineEndsWithoutValues) {
  // A text written by hand, as a test feeds mode 51: blanks, tabs and CR
  // separate words; each LF is a word of its own; next points behind a word.
  const std::string text = "  one\ttwo\r\n\nthree \"four five\"";
  struct Expect {
    const char* word;
    char stop;
    size_t next;
  };
  const Expect expected[] = {{"one", ' ', 5},   {"two", ' ', 9},          {"", '\n', 11},
                             {"", '\n', 12},     {"three", ' ', 17},       {"four five", ' ', 29},
                             {"", 0, 29}};
  const char* pos = text.c_str();
  for (const Expect& e : expected) {
    SCOPED_TRACE(e.word);
    Read r = Next(&pos);
    EXPECT_EQ(r.word, e.word);
    EXPECT_EQ(r.stop, e.stop);
    EXPECT_EQ(static_cast<size_t>(pos - text.c_str()), e.next);
  }
  // No stop pointer, no next pointer: the word alone.
  EXPECT_STREQ(zelGetTextWord("alone rest", nullptr, nullptr, 1), "alone");
}

TEST_F(WordsTest, AWordWrittenWithBlanksStaysOneWord) {
  std::string text = Save({W("zelbmodsetupparameters"), W("two words"), W(""), I("odd name", 5)});
  const char* pos = text.c_str();
  EXPECT_EQ(Next(&pos).word, "zelbmodsetupparameters");
  EXPECT_EQ(Next(&pos).word, "two words");
  EXPECT_EQ(Next(&pos).word, "");  // an empty word written is an empty word read
  EXPECT_EQ(Next(&pos).word, "odd name");
  EXPECT_EQ(Next(&pos).word, "5");
  EXPECT_EQ(Next(&pos).stop, 0);
}

TEST_F(WordsTest, WritersActOnlyOnTheBlockBeingSaved) {
  // Outside any call, and inside a call of another mode, a writer is a fault
  // and writes nothing.
  zelWriteBlockDataText("stray", 0);
  ScopedBehaviour behave([](int32_t mode, BlockData*, void*) {
    zelWriteWordValueText("in_mode", mode);
    return 0;
  });
  Block* b = h.createBlock(TestEntry, SmallType());
  h.call(b, 2);
  EXPECT_EQ(h.takeErrors().size(), 2u);
  EXPECT_EQ(h.saveText(b), "in_mode 53");
  EXPECT_EQ(h.savedText(b), "in_mode 53");
}

TEST_F(WordsTest, NestedSavesWriteIntoTheirOwnBlocks) {
  Block* outer = nullptr;
  Block* inner = nullptr;
  ScopedBehaviour behave([&](int32_t mode, BlockData* data, void*) {
    if (mode != 53) return 0;
    if (data == h.blockData(outer)) {
      zelWriteBlockDataText("outer_before", 0);
      EXPECT_EQ(h.saveText(inner), "inner");
      zelWriteBlockDataText("outer_after", 1);
    } else {
      EXPECT_EQ(h.callDepth(), 2u);
      EXPECT_EQ(h.innermostBlock(), inner);
      zelWriteBlockDataText("inner", 0);
    }
    return 0;
  });
  outer = h.createBlock(TestEntry, SmallType());
  inner = h.createBlock(TestEntry, SmallType());
  EXPECT_EQ(h.saveText(outer), "outer_before outer_after");
  EXPECT_EQ(h.callDepth(), 0u);
}

}  // namespace
}  // namespace testhost
