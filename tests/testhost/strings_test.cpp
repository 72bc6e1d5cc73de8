// The string services: every result a new text of the host allocator.
#include <climits>
#include <string>

#include "testhost/exports.h"
#include "testhost/gtest/host_test.h"

namespace testhost {
namespace {

class StringsTest : public HostTest {
 protected:
  // Takes a new text: checks it is the caller's, returns it, frees it.
  std::string Take(char* text) {
    EXPECT_TRUE(text == nullptr || h.isLiveBlock(text));
    std::string s = text ? text : "<null>";
    zelFree(text);
    return s;
  }
};

TEST_F(StringsTest, CopyJoinAndNumbers) {
  EXPECT_EQ(Take(zelDynStrCopy("abc")), "abc");
  EXPECT_EQ(Take(zelDynStrCopy(nullptr)), "");
  EXPECT_EQ(Take(zelDynStrCat("$ZEL$\\Lang\\", "ru", 0)), "$ZEL$\\Lang\\ru");
  EXPECT_EQ(Take(zelDynStrCat("value", nullptr, 1)), "value");
  EXPECT_EQ(Take(zelDynStrCat(nullptr, nullptr, 1)), "");
  EXPECT_EQ(Take(zelDynStrCat("\xcf\xf0", "\xe8", 0)), "\xcf\xf0\xe8");
  EXPECT_EQ(Take(zelItoA(0, 10, 0)), "0");
  EXPECT_EQ(Take(zelItoA(-12, 10, 0)), "-12");
  EXPECT_EQ(Take(zelItoA(INT_MIN, 10, 0)), "-2147483648");
  EXPECT_EQ(Take(zelItoA(255, 16, 0)), "ff");
  EXPECT_EQ(Take(zelDtoA(0.25, 6, 0)), "0.25");
  EXPECT_EQ(Take(zelDtoA(1.0 / 3.0, 3, 0)), "0.333");
}

TEST_F(StringsTest, AppendInPlace) {
  char* text = nullptr;
  zelAddToDynStr(&text, "FuncIn=", 1);
  zelAddToDynStr(&text, "17", 1);
  zelAddToDynStr(&text, nullptr, 1);
  EXPECT_EQ(Take(text), "FuncIn=17");
  // Appending to a text the host did not hand out is a fault and changes
  // nothing.
  char own[] = "own";
  char* p = own;
  zelAddToDynStr(&p, "x", 1);
  EXPECT_EQ(p, own);
  EXPECT_STREQ(own, "own");
  EXPECT_EQ(h.takeErrors().size(), 1u);
}

TEST_F(StringsTest, ReplaceEveryOccurrence) {
  struct Case {
    const char* text;
    std::vector<const char*> finds, replaces;
    const char* expected;
  };
  const Case cases[] = {
      {"Error:\n%NAME", {"%NAME"}, {"C:\\t.mdl"}, "Error:\nC:\\t.mdl"},
      {"%A and %A", {"%A"}, {"x"}, "x and x"},
      {"aaa", {"aa"}, {"b"}, "ba"},              // left to right, no overlaps
      {"ab", {"a"}, {"aa"}, "aab"},              // the replacement is not searched again
      {"a", {"a", "b"}, {"b", "c"}, "c"},        // later pairs see earlier results
      {"none here", {"%NAME"}, {"x"}, "none here"},
      {"keep", {""}, {"x"}, "keep"},            // an empty find replaces nothing
      {"gone", {"gone"}, {nullptr}, ""},        // a null replacement is the empty text
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<char*> f, r;
    for (const char* s : c.finds) f.push_back(const_cast<char*>(s));
    for (const char* s : c.replaces) r.push_back(const_cast<char*>(s));
    EXPECT_EQ(Take(zelStringReplace(c.text, f.data(), r.data(), int32_t(f.size()), 0)), c.expected);
  }
  EXPECT_EQ(Take(zelStringReplace(nullptr, nullptr, nullptr, 0, 0)), "");
}

}  // namespace
}  // namespace testhost
