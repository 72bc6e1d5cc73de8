// The setup-parameter text: the frame as written through the host's word
// writers, the round trip of every type through the stand-in's word format,
// and the reading rules for texts that were edited or written by others.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "framework/binding.h"
#include "framework/holders.h"
#include "framework/services.h"
#include "framework/setup_text.h"
#include "testhost/gtest/host_test.h"
#include "testhost/testhost.h"

namespace {

struct Params {
  int flag = 0;
  int count = 7;
  double ratio = 0.5;
  zelbmodSetupString text;
  int other = 11;
  long restOffset = -1;  // where the reader stopped, from the text's start
};

constexpr zelbmodSetupParam<Params> kTable[] = {
    zelbmodBoolParam("flag", &Params::flag),
    zelbmodIntParam("count", &Params::count),
    zelbmodDoubleParam("ratio", &Params::ratio),
    zelbmodStringParam("text", &Params::text),
    zelbmodIntParam("other", &Params::other),
};

Params* current = nullptr;

// A block served by the test executable that only saves and loads.
int32_t ZELEXPORTCALL SetupEntry(int32_t mode, BlockData*, void* ext) {
  if (mode == 53) zelbmodWriteSetup(*current, kTable);
  if (mode == 51) {
    const char* text = static_cast<const char*>(ext);
    current->restOffset = zelbmodReadSetup(*current, kTable, text) - text;
  }
  return 0;
}

class SetupTextTest : public testhost::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    ASSERT_TRUE(BindHostServices());
    current = &params;
    block = h.createBlock(&SetupEntry, testhost::BlockTypeInfo{"setup", "{S}", {"x"}});
  }
  void TearDown() override {
    // Free the held text before the host's leak check.
    if (params.text.text != nullptr) Services.zelFree(params.text.text);
    params.text.text = nullptr;
    current = nullptr;
    HostTest::TearDown();
  }
  void Load(const std::string& text) {
    std::vector<char> copy(text.begin(), text.end());
    copy.push_back('\0');
    h.call(block, 51, copy.data());
  }
  Params params;
  testhost::Block* block = nullptr;
};

TEST_F(SetupTextTest, WritesTheFrameWithEveryParameterInTableOrder) {
  h.recordEvents();
  params.flag = 3;
  params.text.Assign("a b");
  EXPECT_EQ(h.saveText(block),
            "zelbmodsetupparameters begin var flag 1 var count 7 var ratio 0.5 "
            "var text \"a b\" var other 11 end");
  // Only the keyword goes in with flag 0.
  const std::vector<testhost::Event> words = h.events("zelWriteBlockDataText");
  ASSERT_EQ(words.size(), 8u);
  EXPECT_EQ(words[0].text, "zelbmodsetupparameters");
  EXPECT_EQ(words[0].n1, 0);
  for (size_t k = 1; k < words.size(); ++k) EXPECT_EQ(words[k].n1, 1) << words[k].text;
}

TEST_F(SetupTextTest, EveryTypeSurvivesTheRoundTrip) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Row {
    int flag, count;
    double ratio;
    const char* text;
    int other;
  } rows[] = {
      {1, 0, 0.0, "", -1},
      {5, INT_MAX, h.hugeDouble(), "two words", INT_MIN},
      {0, -42, 0.1, "quote \" back\\slash\ttab\nline\rend", 123},
      {1, 1, -1e-300, "Целевая функция агента", 1},
      {0, 2, -inf, "\x01\x7f", 2},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    params.flag = r.flag;
    params.count = r.count;
    params.ratio = r.ratio;
    params.text.Assign(r.text);
    params.other = r.other;
    const std::string saved = h.saveText(block);
    params.flag = 0;
    params.count = params.other = 99;
    params.ratio = 9.5;
    params.text.Assign("sentinel");
    Load(saved);
    EXPECT_EQ(params.flag, r.flag != 0 ? 1 : 0);
    EXPECT_EQ(params.count, r.count);
    EXPECT_EQ(params.ratio, r.ratio);
    EXPECT_STREQ(params.text.Get(), r.text);
    EXPECT_EQ(params.other, r.other);
    EXPECT_EQ(params.restOffset, static_cast<long>(saved.size()));
  }
}

TEST_F(SetupTextTest, NullTextComesBackAsAnAllocatedEmptyText) {
  ASSERT_EQ(params.text.text, nullptr);
  const std::string saved = h.saveText(block);
  Load(saved);
  ASSERT_NE(params.text.text, nullptr);
  EXPECT_TRUE(h.isLiveBlock(params.text.text));
  EXPECT_STREQ(params.text.Get(), "");
}

// Where the reader stops: behind the first "end", at the end of the text,
// or at the very start when the text does not begin with the keyword.
enum class Stop { AfterFirstEnd, AtTextEnd, AtStart };

TEST_F(SetupTextTest, ReadingRules) {
  struct Case {
    const char* text;
    int flag, count, other;  // expected; the defaults are 1 (preset), 7, 11
    Stop stop;
  } cases[] = {
      // The first occurrence wins; a repeated name's value is read as a
      // keyword and skipped.
      {"zelbmodsetupparameters begin var count 3 var count 4 var other 5 end",
       1, 3, 5, Stop::AfterFirstEnd},
      // An unknown name followed by "end" ends the reading there.
      {"zelbmodsetupparameters begin var nosuch end var count 5 end",
       1, 7, 11, Stop::AfterFirstEnd},
      // ... and one followed by "var" goes on with the next name; names are
      // case-sensitive. "begin" is not needed.
      {"zelbmodsetupparameters var nosuch var Count 6 var count 6 end",
       1, 6, 11, Stop::AfterFirstEnd},
      {"zelbmodsetupparameters begin stray var other 8 begin end", 1, 7, 8,
       Stop::AfterFirstEnd},
      // A text that ends early keeps what was read ("tail" is then read as
      // a stray word of the frame).
      {"zelbmodsetupparameters begin var count 2", 1, 2, 11, Stop::AtTextEnd},
      // Bools: any non-zero decimal value is true, no digits is false.
      {"zelbmodsetupparameters var flag 2 end", 1, 7, 11, Stop::AfterFirstEnd},
      {"zelbmodsetupparameters var flag -1 end", 1, 7, 11, Stop::AfterFirstEnd},
      {"zelbmodsetupparameters var flag x end", 0, 7, 11, Stop::AfterFirstEnd},
      {"zelbmodsetupparameters var flag 0 end", 0, 7, 11, Stop::AfterFirstEnd},
      // Ints: leading digits count, none gives 0, and values beyond the int
      // range give its nearest end.
      {"zelbmodsetupparameters var count abc var other +12x end", 1, 0, 12,
       Stop::AfterFirstEnd},
      {"zelbmodsetupparameters var count 2147483647 var other -2147483648 end",
       1, INT_MAX, INT_MIN, Stop::AfterFirstEnd},
      {"zelbmodsetupparameters var count 2147483648 var other -2147483649 end",
       1, INT_MAX, INT_MIN, Stop::AfterFirstEnd},
      {"zelbmodsetupparameters var count 99999999999999999999999 var other "
       "-99999999999999999999999 end",
       1, INT_MAX, INT_MIN, Stop::AfterFirstEnd},
      // Not a setup text: nothing changes and the reader stops at the start.
      {"", 1, 7, 11, Stop::AtStart},
      {"begin var count 3 end", 1, 7, 11, Stop::AtStart},
      {"w38_model \"zelbmodsetupparameters\"", 1, 7, 11, Stop::AtStart},
      {"ZELBMODSETUPPARAMETERS var count 3 end", 1, 7, 11, Stop::AtStart},
      {"zelbmodsetupparameterz var count 3 end", 1, 7, 11, Stop::AtStart},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    params.flag = 1;
    params.count = 7;
    params.other = 11;
    const std::string text = std::string(c.text) + " tail";
    Load(text);
    EXPECT_EQ(params.flag, c.flag);
    EXPECT_EQ(params.count, c.count);
    EXPECT_EQ(params.other, c.other);
    long expected = 0;
    if (c.stop == Stop::AfterFirstEnd) {
      expected = static_cast<long>(text.find(" end") + 4);
    } else if (c.stop == Stop::AtTextEnd) {
      expected = static_cast<long>(text.size());
    }
    EXPECT_EQ(params.restOffset, expected);
  }
}

TEST_F(SetupTextTest, StringValueReplacesTheHeldText) {
  params.text.Assign("old");
  Load("zelbmodsetupparameters begin var text \"new value\" end");
  EXPECT_STREQ(params.text.Get(), "new value");
  EXPECT_TRUE(h.isLiveBlock(params.text.text));
}

TEST(SetupWordToInt, ConvertsLikeTheStandardConversionButSaturates) {
  struct Case {
    const char* word;
    int value;
  } cases[] = {
      {nullptr, 0},     {"", 0},          {"-", 0},           {" \t\n42", 42},
      {"-0", 0},        {"+7", 7},        {"12x3", 12},       {"x12", 0},
      {"- 1", 0},       {"2147483647", INT_MAX},              {"-2147483648", INT_MIN},
      {"2147483648", INT_MAX},            {"-2147483649", INT_MIN},
      {"000000000000000000000000000042", 42},
      {"18446744073709551617", INT_MAX},  {"-18446744073709551617", INT_MIN},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(zelbmodWordToInt(c.word), c.value) << (c.word ? c.word : "(null)");
  }
}

}  // namespace
