// The stand-in host's saved-text words: any text read word by word comes to
// its end (every word moves on; the end stays the end), and every sequence
// of words, numbers, texts and line ends that a block writes while it is
// saved reads back exactly (a double bit for bit, a NaN as a NaN of its
// sign).
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/harness.h"
#include "testhost/exports.h"

namespace {

using w38fuzz::fail;

// One thing the writer block writes; kind picks the zelWrite call in WriterEntry and which fields
// it uses: name for all but LineEnd, i for Int, d for Double, s for String.
struct Item {
  enum Kind { Word, Int, Double, String, LineEnd } kind = Word;
  std::string name;  // the word, or the name of a value
  int32_t i = 0;
  double d = 0.0;
  std::string s;
};

// The script WriterEntry writes, set by roundTrip only around saveText, so a call at any other
// time writes nothing.
const std::vector<Item>* toWrite = nullptr;

// Writes only in mode 53 and only while toWrite is set; the first item passes 0 as the second
// argument of zelWriteBlockDataText, later ones pass 1.
extern "C" int32_t ZELEXPORTCALL WriterEntry(int32_t mode, BlockData*, void*) {
  if (mode != 53 || !toWrite) return 0;
  bool first = true;
  for (const Item& it : *toWrite) {
    switch (it.kind) {
      case Item::Word: zelWriteBlockDataText(it.name.c_str(), first ? 0 : 1); break;
      case Item::Int: zelWriteWordValueText(it.name.c_str(), it.i); break;
      case Item::Double: zelWriteWordDoubleText(it.name.c_str(), it.d); break;
      case Item::String: zelWriteWordStringText(it.name.c_str(), it.s.c_str()); break;
      case Item::LineEnd: zelWriteBlockDataText(nullptr, 1); break;
    }
    first = false;
  }
  return 0;
}

struct Word {
  std::string text;
  char stop;
};

// Reads one word at *pos, moves *pos past it and returns it with its stop; stop starts as 'x', so
// a reader that leaves it unset fails as a wrong stop in readToTheEnd.
Word next(const char** pos) {
  char stop = 'x';
  const char* w = zelGetTextWord(*pos, pos, &stop, 0);
  if (!w) fail("zelGetTextWord gave null");
  return {w, stop};
}

// Any text: every call moves on until the end, and the end stays put.
void readToTheEnd(const std::string& input) {
  const char* text = input.c_str();
  // strlen stops at the first NUL, so bytes after an embedded NUL are never read.
  const char* end = text + std::strlen(text);
  const char* pos = text;
  for (size_t calls = 0;; ++calls) {
    // Each call must move on by at least one byte, so a text of n bytes allows n + 2 calls; a
    // further call fails.
    if (calls > static_cast<size_t>(end - text) + 1) fail("the reader does not come to the end");
    const char* before = pos;
    const Word w = next(&pos);
    if (pos < before || pos > end) fail("the reader left the text");
    // A stop of 0 marks the end: pos must sit on the NUL and the word must be empty.
    if (w.stop == 0) {
      if (pos != end || !w.text.empty()) fail("the end of the text is not at its NUL");
      break;
    }
    if (pos == before) fail("a word that does not move on");
    if (w.stop != ' ' && w.stop != '\n') fail("a stop that is neither a blank nor a line end");
  }
  const Word again = next(&pos);
  if (again.stop != 0 || pos != end) fail("the end does not stay the end");
}

std::vector<Item> script(w38fuzz::Bytes& in) {
  std::vector<Item> items;
  // At most 64 items, ending early when the bytes run out; below(5) covers the five kinds in enum
  // order.
  while (!in.empty() && items.size() < 64) {
    Item it;
    it.kind = static_cast<Item::Kind>(in.below(5));
    if (it.kind != Item::LineEnd) it.name = in.text(24);
    if (it.kind == Item::Int) it.i = in.int32();
    if (it.kind == Item::Double) it.d = in.real();
    if (it.kind == Item::String) it.s = in.text(48);
    items.push_back(it);
  }
  return items;
}

bool sameDouble(double a, double b) {
  // A NaN compares only by its sign; any other double compares bit for bit, so 0.0 and -0.0
  // differ.
  if (std::isnan(a)) return std::isnan(b) && std::signbit(a) == std::signbit(b);
  return std::memcmp(&a, &b, sizeof a) == 0;
}

void roundTrip(const std::vector<Item>& items) {
  static const testhost::BlockTypeInfo type = {"writer", "{S}", {"s"}};
  testhost::Host& h = testhost::host();
  testhost::Block* b = h.createBlock(&WriterEntry, type);
  toWrite = &items;
  const std::string text = h.saveText(b);
  toWrite = nullptr;
  const char* pos = text.c_str();
  // Both text and stop must match; an Int named "n" holding 5 reads back as "n" then "5", each
  // stopped by a blank.
  auto expect = [&](const std::string& want, char stop, const char* what) {
    const Word w = next(&pos);
    if (w.text != want || w.stop != stop)
      fail(std::string("read back ") + what + " '" + w.text + "' for '" + want + "' in: " + text);
    return w;
  };
  for (const Item& it : items) {
    if (it.kind == Item::LineEnd) {
      expect("", '\n', "a line end");
      continue;
    }
    expect(it.name, ' ', "a word");
    switch (it.kind) {
      case Item::Int: expect(std::to_string(it.i), ' ', "an integer"); break;
      case Item::String: expect(it.s, ' ', "a text"); break;
      case Item::Double: {
        // A double's text is checked only by what strtod makes of it, not by its spelling.
        const Word w = next(&pos);
        if (w.stop != ' ' || !sameDouble(std::strtod(w.text.c_str(), nullptr), it.d))
          fail("read back the double '" + w.text + "' in: " + text);
        break;
      }
      default: break;
    }
  }
  // After the last item the reader must be at the end.
  expect("", 0, "the end");
  h.destroyBlock(b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  w38fuzz::beginInput();
  // The same bytes serve twice: as raw text up to the first NUL, then as the script's choices.
  readToTheEnd(std::string(reinterpret_cast<const char*>(data), size));
  w38fuzz::Bytes in(data, size);
  roundTrip(script(in));
  w38fuzz::endInput();
  return 0;
}
