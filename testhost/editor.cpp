// The editor's view of the scheme: block text rectangles and fonts, system
// windows, edit mode and selection, pop-up hints and standard icons.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>

#include "testhost/host_internal.h"
#include "testhost/objects.h"
#include "testhost/editor.h"
#include "testhost/scheme.h"
#include "testhost/process_state.h"

namespace testhost {

namespace {

// Offsets of the stand-in's font body (behind the size field).
const size_t kFontHeight = 4, kFontWeight = 8, kFontItalic = 12,
             kFontUnderline = 13, kFontStrikeOut = 14, kFontCharset = 15,
             kFontColour = 16, kFontFace = 20, kFontFaceSize = 64;

// Per-block state, made on first lookup by viewOf with TextRect's defaults and kept until the
// editor state is reset.
struct BlockView {
  TextRect rect;
  // The text lent by the last read; a fresh block at every set, so that a
  // library keeping it beyond the next set reads freed memory.
  std::unique_ptr<char[]> lent;
  // Counts only zelSetBlockTextRectParams calls; setTextRect from a test leaves it unchanged.
  int32_t sets = 0;
  // Consulted only by zelGetBlockTextRectParams and armed by failTextRectRead.
  FailKnob readFail;
  // Stays false until zelSetHintText runs for this block, so an empty hint can be told from no
  // hint.
  bool hasHint = false;
  std::string hint;
};

// Process-wide editor state, replaced as a whole by resetEditorState.
struct EditorState {
  std::map<ZelHandle, BlockView> blocks;
  bool editMode = false;
  // setSelected keeps this free of duplicates, in order of addition.
  std::vector<ZelHandle> selection;
  // Each system at most once, in order of first opening.
  std::vector<ZelHandle> openWindows;
  ZelHandle scrolledTo = nullptr;
  std::map<int32_t, std::pair<int32_t, int32_t>> iconSizes;  // (0, 0): unknown
};

EditorState& editor() {
  return processState<EditorState>();
}

void resetEditorState() { editor() = EditorState(); }

// Registers the reset with the process state hooks during static initialization; the flag exists
// only so that the call runs.
[[maybe_unused]] const bool kRegistered = registerStateHooks(&resetEditorState, nullptr);

// map operator[] makes a default view for an unknown handle, so every caller gets one. The lent
// copy is made lazily, so a never-set block still lends its default text: an empty string with its
// NUL.
BlockView& viewOf(ZelHandle block) {
  BlockView& v = editor().blocks[block];
  if (!v.lent) {
    v.lent.reset(new char[v.rect.text.size() + 1]);
    std::memcpy(v.lent.get(), v.rect.text.c_str(), v.rect.text.size() + 1);
  }
  return v;
}

// Called after every change of rect.text so the lent pointer matches it; the previous buffer is
// freed here.
void relend(BlockView& v) {
  v.lent.reset(new char[v.rect.text.size() + 1]);
  std::memcpy(v.lent.get(), v.rect.text.c_str(), v.rect.text.size() + 1);
}

// memcpy reads and writes at the record's byte offsets without unaligned access, in native byte
// order.
void put32(uint8_t* p, int32_t v) { std::memcpy(p, &v, 4); }
int32_t get32(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// Escapes only the two characters the font text uses as syntax, e.g. "A;B%" becomes "A%3BB%25", so
// parseFontText can split on ';'.
std::string escapeFace(const std::string& face) {
  std::string out;
  for (char c : face) {
    if (c == '%')
      out += "%25";
    else if (c == ';')
      out += "%3B";
    else
      out += c;
  }
  return out;
}

// Accepts only the exact upper-case escapes: "%3b", any other escape, or a '%' with fewer than two
// characters after it answers false.
bool unescapeFace(const std::string& in, std::string* out) {
  out->clear();
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '%') {
      *out += in[i];
      continue;
    }
    if (in.compare(i, 3, "%25") == 0)
      *out += '%';
    else if (in.compare(i, 3, "%3B") == 0)
      *out += ';';
    else
      return false;
    // Skips the two escape characters; the loop's ++i passes the third.
    i += 2;
  }
  return true;
}

// strtoll accepts leading white space and a sign, but the end check rejects trailing characters
// such as "12 ". Values outside int32, including those strtoll clamps, fail the bounds test.
bool parseInt(const std::string& s, int32_t* v) {
  if (s.empty()) return false;
  char* end = nullptr;
  long long n = std::strtoll(s.c_str(), &end, 10);
  if (*end || n < INT32_MIN || n > INT32_MAX) return false;
  *v = static_cast<int32_t>(n);
  return true;
}

// Only the exact texts "0" and "1" are accepted.
bool parseFlag(const std::string& s, bool* v) {
  if (s != "0" && s != "1") return false;
  *v = s == "1";
  return true;
}

// Reads a font text over desc; false (desc unchanged) when it is not one.
bool parseFontText(const std::string& text, FontDesc* desc) {
  // Works on a copy so a failure part-way leaves desc unchanged.
  FontDesc d = *desc;
  std::set<std::string> seen;
  size_t pos = 0;
  // The `<=` lets the item after the last ';' be read. An empty item is allowed only at the very
  // end: "" and "Height=1;" parse, the latter setting Height only, while ";Height=1" and
  // "a=1;;b=2" answer false.
  while (pos <= text.size()) {
    size_t semi = text.find(';', pos);
    if (semi == std::string::npos) semi = text.size();
    std::string item = text.substr(pos, semi - pos);
    pos = semi + 1;
    if (item.empty()) {
      if (semi == text.size()) break;
      return false;
    }
    size_t eq = item.find('=');
    if (eq == std::string::npos) return false;
    std::string key = item.substr(0, eq), value = item.substr(eq + 1);
    // A key given twice, e.g. "Height=1;Height=2", fails even when the values are equal.
    if (!seen.insert(key).second) return false;
    bool ok;
    if (key == "Face") {
      // The name must leave room for its NUL in the 64-byte field, so 63 bytes is the longest
      // accepted.
      ok = unescapeFace(value, &d.face) && d.face.size() < kFontFaceSize &&
           d.face.find('\0') == std::string::npos;
    } else if (key == "Height") {
      ok = parseInt(value, &d.height);
    } else if (key == "Weight") {
      ok = parseInt(value, &d.weight);
    } else if (key == "Italic") {
      ok = parseFlag(value, &d.italic);
    } else if (key == "Underline") {
      ok = parseFlag(value, &d.underline);
    } else if (key == "StrikeOut") {
      ok = parseFlag(value, &d.strikeOut);
    } else if (key == "Charset") {
      // Charset is a single byte in the record, hence the 0..255 range.
      ok = parseInt(value, &d.charset) && d.charset >= 0 && d.charset <= 255;
    } else if (key == "Color") {
      ok = parseInt(value, &d.colour);
    } else {
      ok = false;
    }
    if (!ok) return false;
  }
  *desc = d;
  return true;
}

}  // namespace

// ---- test API -------------------------------------------------------------------

FontRecord makeFontRecord(const FontDesc& desc) {
  // Zeroing first leaves the unused bytes zero and terminates the face, since at most 63 of its 64
  // bytes are copied.
  FontRecord f;
  std::memset(&f, 0, sizeof f);
  f.size = static_cast<int32_t>(sizeof f);
  uint8_t* p = reinterpret_cast<uint8_t*>(&f);
  put32(p + kFontHeight, desc.height);
  put32(p + kFontWeight, desc.weight);
  p[kFontItalic] = desc.italic;
  p[kFontUnderline] = desc.underline;
  p[kFontStrikeOut] = desc.strikeOut;
  // A charset outside 0..255 set directly in a FontDesc keeps only its low byte here;
  // parseFontText never produces one.
  p[kFontCharset] = static_cast<uint8_t>(desc.charset);
  put32(p + kFontColour, desc.colour);
  std::memcpy(p + kFontFace, desc.face.data(),
              std::min(desc.face.size(), kFontFaceSize - 1));
  return f;
}

FontDesc fontDescOf(const FontRecord& font) {
  FontDesc d;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(&font);
  d.height = get32(p + kFontHeight);
  d.weight = get32(p + kFontWeight);
  d.italic = p[kFontItalic] != 0;
  d.underline = p[kFontUnderline] != 0;
  d.strikeOut = p[kFontStrikeOut] != 0;
  d.charset = p[kFontCharset];
  d.colour = get32(p + kFontColour);
  const char* face = reinterpret_cast<const char*>(p + kFontFace);
  // strnlen bounds the read to 63 bytes, so a face field without a NUL yields its first 63 bytes.
  d.face.assign(face, strnlen(face, kFontFaceSize - 1));
  return d;
}

// Writes all eight keys in a fixed order, so reading the result back with parseFontText sets every
// field.
std::string fontText(const FontDesc& d) {
  return "Face=" + escapeFace(d.face) + ";Height=" + std::to_string(d.height) +
         ";Weight=" + std::to_string(d.weight) + ";Italic=" + (d.italic ? "1" : "0") +
         ";Underline=" + (d.underline ? "1" : "0") + ";StrikeOut=" +
         (d.strikeOut ? "1" : "0") + ";Charset=" + std::to_string(d.charset) +
         ";Color=" + std::to_string(d.colour);
}

// Fields not set here stay value-initialized by params{}.
TextRect::TextRect() {
  params.frameWidth = 1;
  params.fillColour = 0xffffff;
}

// A null block is ignored; sets is not incremented.
void setTextRect(Block* block, const TextRect& rect) {
  if (!block) return;
  BlockView& v = viewOf(block->handle);
  v.rect = rect;
  relend(v);
}

TextRect textRect(Block* block) {
  return block ? viewOf(block->handle).rect : TextRect();
}

int32_t textRectSets(Block* block) { return block ? viewOf(block->handle).sets : 0; }

void failTextRectRead(Block* block, int32_t nth) {
  // With nth 0 every read fails; otherwise only the nth read from now.
  if (block) viewOf(block->handle).readFail = FailKnob{nth == 0, nth};
}

void setEditMode(bool on) { editor().editMode = on; }
bool editMode() { return editor().editMode; }

std::vector<ZelHandle> selectedBlocks() { return editor().selection; }

// Adding a block already selected, or removing one that is not, does nothing.
void setSelected(Block* block, bool selected) {
  if (!block) return;
  std::vector<ZelHandle>& sel = editor().selection;
  auto it = std::find(sel.begin(), sel.end(), block->handle);
  if (selected && it == sel.end()) sel.push_back(block->handle);
  if (!selected && it != sel.end()) sel.erase(it);
}

std::vector<ZelHandle> openWindows() { return editor().openWindows; }
ZelHandle scrolledTo() { return editor().scrolledTo; }

bool hintText(Block* block, std::string* text) {
  if (!block) return false;
  // Uses find instead of viewOf, so asking does not create a view.
  auto it = editor().blocks.find(block->handle);
  if (it == editor().blocks.end() || !it->second.hasHint) return false;
  if (text) *text = it->second.hint;
  return true;
}

void setStdIconSize(int32_t icon, int32_t width, int32_t height) {
  editor().iconSizes[icon] = {width, height};
}

void setStdIconUnknown(int32_t icon) { editor().iconSizes[icon] = {0, 0}; }

}  // namespace testhost

using namespace testhost;

extern "C" int32_t ZELCALL zelGetBlockTextRectParams(ZelHandle block, TextRectParams* params,
                                                     FontRecord* font) {
  return serviceBody<int32_t>(0, [&]() -> int32_t {
    Event e = serviceCall(kSvc_zelGetBlockTextRectParams, block);
    // The sizes are recorded before any check, so a rejected call still shows what it was given.
    e.n1 = params ? params->size : 0;
    e.n2 = font ? font->size : -1;
    int32_t answer = 0;
    if (!checkBlock(block, e)) {
    } else if (!params) {
      serviceFault(e, "no record");
    } else {
      BlockView& v = viewOf(block);
      // A read that fires leaves both records untouched and answers 0.
      if (!v.readFail.fires()) {
        TextRectParams r = v.rect.params;
        // The caller's size is kept, and only as many bytes as it covers are copied, capped at the
        // host's record size; a negative size copies nothing.
        r.size = params->size;
        // Lends the block's own buffer, which stays valid until the next set replaces it.
        r.text = v.rect.hasText ? v.lent.get() : nullptr;
        size_t n = params->size < 0 ? 0 : std::min<size_t>(params->size, sizeof r);
        std::memcpy(params, &r, n);
        if (font) {
          FontRecord f = makeFontRecord(v.rect.font);
          // The font follows the same rule: the caller's size stays, and the copy is bounded by
          // both sizes.
          f.size = font->size;
          size_t m = font->size < 0 ? 0 : std::min<size_t>(font->size, sizeof f);
          std::memcpy(font, &f, m);
        }
        answer = 1;
      }
    }
    e.n3 = answer;
    logEvent(e);
    return answer;
  });
}

extern "C" int32_t ZELCALL zelSetBlockTextRectParams(ZelHandle block,
                                                     const TextRectParams* params,
                                                     const FontRecord* font, int32_t flag) {
  return serviceBody<int32_t>(0, [&]() -> int32_t {
    Event e = serviceCall(kSvc_zelSetBlockTextRectParams, block);
    e.n1 = flag;
    e.n2 = font != nullptr;
    // The text is logged only when the caller's size covers the text field, so bytes beyond a
    // short record are never read as a pointer.
    e.n3 = params ? params->size : 0;
    if (params && params->size >= static_cast<int32_t>(offsetof(TextRectParams, text) +
                                                        sizeof params->text) &&
        params->text) {
      e.text = params->text;
      e.hasText = true;
    }
    // Logged before the block check, so rejected calls still appear.
    logEvent(e);
    if (!checkBlock(block, e)) return 0;
    if (!params) {
      serviceFault(e, "no record");
      return 0;
    }
    BlockView& v = viewOf(block);
    // Starting from the stored params and the current lent text means fields beyond params->size
    // keep their values; a size ending before text keeps the old text.
    TextRectParams r = v.rect.params;
    r.text = v.rect.hasText ? v.lent.get() : nullptr;
    size_t n = params->size < 0 ? 0 : std::min<size_t>(params->size, sizeof r);
    std::memcpy(&r, params, n);
    // size and text are not kept in the stored params; the text lives in rect.text.
    r.size = 0;
    // The text is copied into the string before relend frees the lent buffer it may point into.
    std::string text = r.text ? std::string(r.text) : std::string();
    bool hasText = r.text != nullptr;
    r.text = nullptr;
    v.rect.params = r;
    v.rect.hasText = hasText;
    v.rect.text = text;
    if (font) {
      // Bytes the caller's size does not cover keep the block's current font values; the size
      // field copied from the caller is ignored by fontDescOf.
      FontRecord f = makeFontRecord(v.rect.font);
      size_t m = font->size < 0 ? 0 : std::min<size_t>(font->size, sizeof f);
      std::memcpy(&f, font, m);
      v.rect.font = fontDescOf(f);
    }
    // Relends even when the text is unchanged, so each set frees any pointer lent before it.
    relend(v);
    ++v.sets;
    return 1;
  });
}

extern "C" char* ZELCALL zelStructToFontText(const FontRecord* font, int32_t flag) {
  return serviceBody<char*>(nullptr, [&]() -> char* {
    Event e = serviceCall(kSvc_zelStructToFontText);
    e.n1 = flag;
    char* result = nullptr;
    if (!font) {
      serviceFault(e, "no font record");
    } else {
      std::string text = fontText(fontDescOf(*font));
      // The same text is returned through newText and recorded in the event.
      result = newText(text, serviceOf(e));
      e.text = text;
      e.hasText = true;
    }
    logEvent(e);
    return result;
  });
}

extern "C" int32_t ZELCALL zelFontTextToStruct(const char* text, int32_t flag,
                                               FontRecord* font) {
  return serviceBody<int32_t>(0, [&]() -> int32_t {
    Event e = serviceCall(kSvc_zelFontTextToStruct);
    e.hasText = text != nullptr;
    if (text) e.text = text;
    int32_t answer = 0;
    if (!font) {
      serviceFault(e, "no font record");
    } else if (text) {
      // Starts from the record's current values, so keys left out keep them.
      FontDesc d = fontDescOf(*font);
      if (parseFontText(text, &d)) {
        // The caller's size field is put back over the one makeFontRecord writes.
        int32_t size = font->size;
        *font = makeFontRecord(d);
        font->size = size;
        answer = 1;
      }
    }
    e.n1 = answer;
    e.n2 = flag;
    logEvent(e);
    return answer;
  });
}

extern "C" int32_t ZELCALL zelSystemInEditMode(void) {
  return serviceBody<int32_t>(0, [&]() -> int32_t {
    Event e = serviceCall(kSvc_zelSystemInEditMode);
    e.n1 = editor().editMode ? 1 : 0;
    logEvent(e);
    return e.n1;
  });
}

extern "C" int32_t ZELCALL zelSelectAll(ZelHandle system, int32_t a, int32_t b) {
  return serviceBody<int32_t>(0, [&]() -> int32_t {
    Event e = serviceCall(kSvc_zelSelectAll);
    e.n1 = a;
    e.n2 = b;
    logEvent(e);
    if (!scheme().isSystem(system)) {
      serviceFault(e, "not a system");
      return 0;
    }
    if (a != 0 || b != 0) {
      serviceFault(e, "only (system, 0, 0) is served");
      return 0;
    }
    std::vector<ZelHandle>& sel = editor().selection;
    // Removes only selected blocks that findBlock still resolves and whose system is this one; any
    // other handle stays selected.
    sel.erase(std::remove_if(sel.begin(), sel.end(),
                             [system](ZelHandle h) {
                               Block* b = findBlock(h);
                               return b && scheme().systemOf(b) == system;
                             }),
              sel.end());
    return 1;
  });
}

extern "C" int32_t ZELCALL zelOpenSystemWindow(ZelHandle system) {
  return serviceBody<int32_t>(0, [&]() -> int32_t {
    Event e = serviceCall(kSvc_zelOpenSystemWindow);
    logEvent(e);
    if (!scheme().isSystem(system)) {
      serviceFault(e, "not a system");
      return 0;
    }
    std::vector<ZelHandle>& open = editor().openWindows;
    // Opening a window again keeps its first position.
    if (std::find(open.begin(), open.end(), system) == open.end()) open.push_back(system);
    return 1;
  });
}

extern "C" int32_t ZELCALL zelScrollWindowToBlock(ZelHandle block) {
  return serviceBody<int32_t>(0, [&]() -> int32_t {
    // The call is logged before the block is checked.
    logEvent(serviceCall(kSvc_zelScrollWindowToBlock, block));
    Block* b = checkBlock(block, "zelScrollWindowToBlock");
    if (!b) return 0;
    ZelHandle system = scheme().systemOf(b);
    const std::vector<ZelHandle>& open = editor().openWindows;
    // A block with no system can never be scrolled to.
    if (!system || std::find(open.begin(), open.end(), system) == open.end()) {
      hostFault("zelScrollWindowToBlock: the window of the block's system is not open");
      return 0;
    }
    editor().scrolledTo = block;
    return 1;
  });
}

extern "C" int32_t ZELCALL zelSelectBlock(ZelHandle block, int32_t a, int32_t b) {
  return serviceBody<int32_t>(0, [&]() -> int32_t {
    Event e = serviceCall(kSvc_zelSelectBlock, block);
    e.n1 = a;
    e.n2 = b;
    logEvent(e);
    Block* blk = checkBlock(block, e);
    if (!blk) return 0;
    // b is only logged; any non-zero a selects the block.
    setSelected(blk, a != 0);
    return 1;
  });
}

extern "C" void ZELCALL zelSetHintText(const char* text) {
  serviceBody([&] {
    Event e = serviceCall(kSvc_zelSetHintText);
    e.hasText = text != nullptr;
    if (text) e.text = text;
    logEvent(e);
    Frame* f = innermost();
    // The hint goes to the block of the innermost frame, which must be a mode-18 call.
    if (!f || f->mode != 18) {
      hostFault("zelSetHintText outside a pop-up hint call (mode 18)");
      return;
    }
    BlockView& v = viewOf(f->block->handle);
    v.hasHint = true;
    // A null text still counts as a hint, stored as empty.
    v.hint = text ? text : "";
  });
}

extern "C" int32_t ZELCALL zelXGGetStdIconSize(int32_t icon, int32_t* width,
                                               int32_t* height) {
  return serviceBody<int32_t>(0, [&]() -> int32_t {
    Event e = serviceCall(kSvc_zelXGGetStdIconSize);
    e.n1 = icon;
    // An icon never set answers 16 x 16.
    int32_t w = 16, h = 16;
    auto it = editor().iconSizes.find(icon);
    if (it != editor().iconSizes.end()) {
      w = it->second.first;
      h = it->second.second;
    }
    // Any non-positive dimension counts as unknown, including the (0, 0) that setStdIconUnknown
    // stores; n2 and n3 then stay unset in the event.
    bool known = w > 0 && h > 0;
    if (known) {
      e.n2 = w;
      e.n3 = h;
    }
    logEvent(e);
    // Null pointers fault even for an unknown icon, after the call is logged.
    if (!width || !height) {
      serviceFault(e, "no size pointers");
      return 0;
    }
    if (!known) return 0;
    *width = w;
    *height = h;
    return 1;
  });
}

extern "C" int32_t ZELCALL zelXGDrawStdIcon(int32_t x, int32_t y, int32_t icon) {
  return serviceBody<int32_t>(0, [&]() -> int32_t {
    Event e = serviceCall(kSvc_zelXGDrawStdIcon);
    e.n1 = x;
    e.n2 = y;
    e.n3 = icon;
    logEvent(e);
    Frame* f = innermost();
    // The only check is for a mode-151 call; nothing is recorded beyond the event.
    if (!f || f->mode != 151) {
      hostFault("zelXGDrawStdIcon outside a draw call (mode 151)");
      return 0;
    }
    return 1;
  });
}
