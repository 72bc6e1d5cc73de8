// Owned texts and growable arrays over the host allocator.
#include <climits>
#include <cstring>
#include <type_traits>

#include "library/values.h"
#include "tests/library/library_fixture.h"

namespace library_test {
namespace {

using ValuesTest = LibraryTest;

// Only the text has a copy; a copied array would free its block twice.
static_assert(std::is_copy_constructible<W38_String>::value, "text copy");
// These arrays are passed around with Swap instead, which exchanges their blocks so that only one
// object ever holds each one.
static_assert(!std::is_copy_constructible<W38_StringArray>::value, "texts");
static_assert(!std::is_copy_constructible<W38_IntArray>::value, "ints");
static_assert(!std::is_copy_constructible<W38_DblArray>::value, "doubles");

// A default text holds null, yet Text() still yields an empty C string. Assign("") drops back to
// null, while AssignPrefix with length 0 allocates an owned empty text, so the two leave different
// states in text.
TEST_F(ValuesTest, StringHoldsOwnedTexts) {
  W38_String s;
  EXPECT_STREQ(s.Text(), "");
  EXPECT_EQ(s.text, nullptr);
  {
    // A copy always owns a text, also of the empty text.
    W38_String copy(s);
    ASSERT_NE(copy.text, nullptr);
    EXPECT_TRUE(h.isLiveBlock(copy.text));
    EXPECT_STREQ(copy.text, "");
  }
  s.Assign("abc");
  EXPECT_STREQ(s.Text(), "abc");
  EXPECT_TRUE(h.isLiveBlock(s.text));
  s.Assign("");
  EXPECT_EQ(s.text, nullptr);
  s.AssignPrefix("abc", 0);
  ASSERT_NE(s.text, nullptr);
  EXPECT_STREQ(s.text, "");
  // A prefix length past the end stops at the terminator: 5 on "abc" copies "abc".
  s.AssignPrefix("abc", 5);
  EXPECT_STREQ(s.Text(), "abc");
  s.AssignPrefix("abc", 2);
  EXPECT_STREQ(s.Text(), "ab");
  // SetInt replaces the text and AppendInt adds digits with no separator, so -42 then 7 gives
  // "-427".
  s.SetInt(-42);
  EXPECT_STREQ(s.Text(), "-42");
  s.AppendInt(7);
  EXPECT_STREQ(s.Text(), "-427");
  W38_String other;
  other.Assign("x");
  s.Swap(&other);
  EXPECT_STREQ(s.Text(), "x");
  EXPECT_STREQ(other.Text(), "-427");
  // Swapping with null leaves the text as it was.
  s.Swap(nullptr);
  EXPECT_STREQ(s.Text(), "x");
}

// On an empty string, Text() returns a writable buffer that is restored to empty on each call, so
// the 'Z' written through it does not show on the next call.
TEST_F(ValuesTest, EmptyTextIsResetEveryTime) {
  W38_String s;
  char* shared = const_cast<char*>(s.Text());
  shared[0] = 'Z';  // a careless caller
  EXPECT_STREQ(s.Text(), "");
}

// When the allocation fails, Assign does not keep "old". It leaves null, and AssignPrefix does the
// same.
TEST_F(ValuesTest, FailedAllocationLeavesTheEmptyText) {
  W38_String s;
  s.Assign("old");
  h.failNthAllocation(1);
  s.Assign("new");
  EXPECT_EQ(s.text, nullptr);
  h.failNthAllocation(1);
  s.AssignPrefix("new", 2);
  EXPECT_EQ(s.text, nullptr);
}

// Null, empty text, and text made only of space, tab, CR and LF all count as blank.
TEST_F(ValuesTest, IsBlank) {
  struct Case {
    const char* text;
    bool blank;
  } cases[] = {{nullptr, true}, {"", true}, {" \t\r\n", true}, {" a", false}};
  for (const Case& c : cases) {
    W38_String s;
    s.Assign(c.text);
    EXPECT_EQ(s.IsBlank(), c.blank) << (c.text ? c.text : "(null)");
  }
}

// The template is followed by a null-terminated list of find/replace pairs. Each pair is applied
// in turn to the result of the pairs before it, and the replacement text is copied literally.
TEST_F(ValuesTest, SubstituteAppliesPairsInOrder) {
  W38_String s;
  s.Assign("old");
  s.SubstituteArgs("Template:\n%NAME", "%NAME", "$ZEL$\\a.mdl", nullptr);
  EXPECT_STREQ(s.Text(), "Template:\n$ZEL$\\a.mdl");
  // A replacement can itself be matched by a later find.
  s.SubstituteArgs("a", "a", "b", "b", "c", nullptr);
  EXPECT_STREQ(s.Text(), "c");
  // Without pairs it is a plain copy.
  s.SubstituteArgs("plain", nullptr);
  EXPECT_STREQ(s.Text(), "plain");
  s.SubstituteArgs(nullptr, "x", "y", nullptr);
  EXPECT_STREQ(s.Text(), "");
}

// Text is split on LF, and one CR before each LF is dropped. A line that is truly empty becomes an
// element with null text, while a line that was only "\r" becomes an owned empty text. So "\r\n"
// gives "" followed by a null element.
TEST_F(ValuesTest, SetLines) {
  struct Case {
    const char* text;
    std::vector<const char*> lines;  // null: the element holds no text
  } cases[] = {
      {"a\r\nb", {"a", "b"}},
      {"one\r\ntwo\r\n", {"one", "two", nullptr}},
      {"a\n\nb", {"a", nullptr, "b"}},
      {"a\r\r\nb", {"a\r", "b"}},  // only one trailing CR goes
      {"\r\n", {"", nullptr}},
      {"", {}},
      {nullptr, {}},
  };
  for (const Case& c : cases) {
    W38_StringArray a;
    a.SetLines(c.text);
    // ASSERT stops the case before the loop below could index past the array.
    ASSERT_EQ(a.count, static_cast<int>(c.lines.size()))
        << (c.text ? c.text : "(null)");
    for (int k = 0; k < a.count; ++k) {
      if (c.lines[k]) {
        EXPECT_STREQ(a.items[k]->text, c.lines[k]) << k;
      } else {
        EXPECT_EQ(a.items[k]->text, nullptr) << k;
      }
    }
  }
}

TEST_F(ValuesTest, StringArrayComparisons) {
  W38_StringArray a;
  a.SetLines("x\n\ny");  // x, (empty), y
  // IndexOf treats null and "" alike, so both find the null-text element at 1.
  EXPECT_EQ(a.IndexOf("y"), 2);
  EXPECT_EQ(a.IndexOf(""), 1);
  EXPECT_EQ(a.IndexOf(nullptr), 1);
  EXPECT_EQ(a.IndexOf("z"), -1);
  W38_StringArray b;
  b.SetLines("x\n\ny");
  EXPECT_TRUE(a.Equals(&b));
  b.items[1]->Assign("q");
  EXPECT_FALSE(a.Equals(&b));
  EXPECT_FALSE(a.Equals(nullptr));

  // EqualsList needs equal counts and equal texts, with null matching "". DiffersFrom skips the
  // array's empty elements and ignores extra list entries. It reports a difference only when a
  // non-empty element mismatches its list text or has none.
  struct Case {
    std::vector<const char*> texts;
    bool equalsList, differsFrom;
  } cases[] = {
      {{"x", "", "y"}, true, false},
      {{"x", nullptr, "y"}, true, false},
      {{"x", "q", "y"}, false, false},  // an empty element is skipped
      {{"x", "", "z"}, false, true},
      {{"x", ""}, false, true},         // y has no counterpart
      {{"x", "", "y", "w"}, false, false},
  };
  for (Case& c : cases) {
    EXPECT_EQ(a.EqualsList(c.texts.data(), static_cast<int>(c.texts.size())),
              c.equalsList);
    EXPECT_EQ(a.DiffersFrom(c.texts.data(), static_cast<int>(c.texts.size())),
              c.differsFrom);
  }
}

// EnsureIndex grows the count to index + 1 with null-text elements and keeps the existing ones. An
// index that cannot be allocated leaves the array as it was.
TEST_F(ValuesTest, EnsureIndexKeepsTheArrayWhenElementsCannotBeMade) {
  W38_StringArray a;
  a.SetLines("a\nb");
  a.EnsureIndex(1);
  EXPECT_EQ(a.count, 2);
  a.EnsureIndex(3);
  ASSERT_EQ(a.count, 4);
  EXPECT_STREQ(a.items[1]->Text(), "b");
  EXPECT_EQ(a.items[3]->text, nullptr);
  a.EnsureIndex(INT_MAX);
  EXPECT_EQ(a.count, 4);
}

// Capacity starts at 10 on the first Append and doubles to 20 on the 11th. SetAt past the count
// raises the count to index + 1, so index 25 gives count 26 and capacity 36. An index within
// capacity grows nothing.
TEST_F(ValuesTest, IntArrayGrowth) {
  W38_IntArray a;
  a.Append(0);
  EXPECT_EQ(a.capacity, 10);
  for (int k = 1; k < 11; ++k) a.Append(k);
  EXPECT_EQ(a.capacity, 20);
  EXPECT_EQ(a.count, 11);
  for (int k = 0; k < 11; ++k) EXPECT_EQ(a.items[k], k);
  a.SetAt(25, 99);
  EXPECT_EQ(a.capacity, 36);
  EXPECT_EQ(a.count, 26);
  EXPECT_EQ(a.items[25], 99);
  EXPECT_EQ(a.items[10], 10);
  a.SetAt(30, 5);  // within capacity
  EXPECT_EQ(a.capacity, 36);
  EXPECT_EQ(a.count, 31);
  a.SetAt(3, -3);
  EXPECT_EQ(a.items[3], -3);
  EXPECT_EQ(a.count, 31);

  // A failed growth stores nothing and keeps the array.
  W38_IntArray b;
  for (int k = 0; k < 10; ++k) b.Append(k);
  h.failNthAllocation(1);
  b.Append(10);
  EXPECT_EQ(b.count, 10);
  EXPECT_EQ(b.capacity, 10);
  EXPECT_EQ(b.items[9], 9);
  // The request for this size is beyond what the allocator takes, so it is refused and the count
  // stays 10.
  b.SetAt(INT_MAX - 5, 1);  // a size the host allocator cannot take
  EXPECT_EQ(b.count, 10);
}

// Join replaces the old text with comma-separated values, or with empty text for an empty array.
// AddUnique skips a value that is already present.
TEST_F(ValuesTest, IntArrayListOperations) {
  W38_IntArray a;
  W38_String out;
  out.Assign("stale");
  a.Join(&out);
  EXPECT_STREQ(out.Text(), "");
  a.AddUnique(4);
  a.AddUnique(-1);
  a.AddUnique(4);
  a.Append(7);
  a.Join(&out);
  EXPECT_STREQ(out.Text(), "4,-1,7");
  a.RemoveAt(0);
  a.Join(&out);
  EXPECT_STREQ(out.Text(), "-1,7");
  a.RemoveAt(1);
  a.RemoveAt(0);
  EXPECT_EQ(a.count, 0);
  EXPECT_EQ(a.items, nullptr);  // emptied arrays are cleared
  // Fill allocates exactly the requested capacity, and a failed Fill leaves the array empty with
  // capacity 0.
  a.Fill(3, 8);
  EXPECT_EQ(a.capacity, 3);
  EXPECT_EQ(a.IndexOf(8), 0);
  h.failNthAllocation(1);
  a.Fill(5, 1);
  EXPECT_EQ(a.count, 0);
  EXPECT_EQ(a.capacity, 0);
}

// SetCount keeps the block when shrinking but allocates a fresh one for an equal count. Zero and
// negative counts both free the block, leaving count 0.
TEST_F(ValuesTest, DblArraySetCount) {
  W38_DblArray a;
  ASSERT_TRUE(a.SetCount(8));
  for (int k = 0; k < 8; ++k) a.data[k] = k;
  double* block = a.data;
  ASSERT_TRUE(a.SetCount(5));  // shrinking keeps the block and the values
  EXPECT_EQ(a.data, block);
  EXPECT_EQ(a.count, 5);
  EXPECT_EQ(a.data[4], 4);
  uint64_t before = h.allocationCount();
  ASSERT_TRUE(a.SetCount(5));  // the same count: a fresh block
  EXPECT_EQ(h.allocationCount(), before + 1);
  EXPECT_TRUE(a.SetCount(0));
  EXPECT_EQ(a.data, nullptr);
  EXPECT_TRUE(a.SetCount(-1));
  EXPECT_EQ(a.count, 0);

  h.failNthAllocation(1);
  EXPECT_FALSE(a.SetCount(3));
  EXPECT_EQ(a.data, nullptr);
  EXPECT_EQ(a.count, 0);
  // n x 8 beyond the allocator's int size fails without a wrapped request.
  before = h.allocationCount();
  // INT_MAX / 4 values at 8 bytes each overflow int, so the count is refused before any allocation
  // request is made.
  EXPECT_FALSE(a.SetCount(INT_MAX / 4));
  EXPECT_EQ(h.allocationCount(), before);
  EXPECT_EQ(a.count, 0);
}

// CopyValues copies only the source's 3 values and leaves b's remaining elements untouched. Swap
// exchanges data and count but not prevCount.
TEST_F(ValuesTest, DblArraySwapAndCopy) {
  W38_DblArray a, b;
  ASSERT_TRUE(a.SetCount(3));
  ASSERT_TRUE(b.SetCount(5));
  for (int k = 0; k < 3; ++k) a.data[k] = 10 + k;
  for (int k = 0; k < 5; ++k) b.data[k] = -1;
  b.CopyValues(&a);
  EXPECT_EQ(std::vector<double>(b.data, b.data + 5),
            (std::vector<double>{10, 11, 12, -1, -1}));
  a.prevCount = 1;
  b.prevCount = 2;
  a.Swap(&b);
  EXPECT_EQ(a.count, 5);
  EXPECT_EQ(b.count, 3);
  EXPECT_EQ(a.prevCount, 1);  // stays with its object
  EXPECT_EQ(b.prevCount, 2);
}

}  // namespace
}  // namespace library_test
