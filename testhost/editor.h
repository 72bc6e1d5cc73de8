#pragma once
// What the stand-in host's editor shows of a scheme: the text rectangle and
// font of every block, the system windows with the edit mode and the
// selection, the pop-up hint of a block and the standard icons drawn over
// block pictures. Reset with the host at every test. Every service below
// logs its effect as an event of its own name.
//
// Text rectangle. Each block has one, made on first use with the defaults
// below. zelGetBlockTextRectParams(block, params, font) copies the fields
// that params->size covers (and, with a font record, the bytes that its size
// covers; the size fields stay the caller's) and lends the rectangle's text
// until the next set; it answers 1, or 0 when failTextRectRead fires (the
// records are then untouched). zelSetBlockTextRectParams(block, params,
// font, flag) takes the fields its sizes cover and copies the text.
//   events zelGetBlockTextRectParams: n1 = params size, n2 = font size (-1
//     without a font record), n3 = the answer;
//   zelSetBlockTextRectParams: text = the text (hasText false for null),
//     n1 = flag, n2 = 1 with a font record, n3 = params size.
//
// Fonts. The stand-in's font record holds, behind its size field:
//   4 height (int32), 8 weight (int32), 12 italic, 13 underline,
//   14 strike-out, 15 charset (bytes), 16 colour (int32), 20 face name (64
//   bytes, NUL-terminated), the rest zero.
// zelStructToFontText writes it as
//   Face=<name>;Height=<n>;Weight=<n>;Italic=<0|1>;Underline=<0|1>;
//   StrikeOut=<0|1>;Charset=<n>;Color=<n>
// ("%" and ";" in the name as %25 and %3B). zelFontTextToStruct reads such a
// text, any subset of the keys in any order: the keys given are set, the
// others keep the record's values; an unknown key, a repeated key, a bad
// number or a name longer than 63 bytes leaves the record as it was and
// answers 0. Both log the text (zelFontTextToStruct: n1 = its answer).
//
// Windows and selection. zelSystemInEditMode answers the edit mode (off
// unless set; event n1 = the answer). zelOpenSystemWindow(system) opens the
// system's window; zelScrollWindowToBlock(block) needs the window of the
// block's system open (a host fault otherwise); zelSelectAll(system, 0, 0)
// clears the selection of that system's blocks (other arguments are not
// served: a host fault); zelSelectBlock(block, a, b) adds the block to the
// selection when a != 0 and removes it otherwise (event n1 = a, n2 = b).
//
// zelSetHintText(text) sets the hint of the block whose pop-up hint is being
// asked for: only inside a mode-18 call (a host fault otherwise).
// zelXGGetStdIconSize(icon, &w, &h) answers 1 and the icon's size (16 x 16
// unless set) or 0 for an icon made unknown (event n1 = icon, n2 = w,
// n3 = h); zelXGDrawStdIcon(x, y, icon) draws only inside a mode-151 call
// (event n1 = x, n2 = y, n3 = icon).
#include <cstdint>
#include <string>
#include <vector>

#include "hostapi/records.h"
#include "testhost/testhost.h"

namespace testhost {

// ---- text rectangles and fonts ---------------------------------------------
struct FontDesc {
  std::string face = "Arial";
  int32_t height = 10;
  int32_t weight = 400;
  bool italic = false;
  bool underline = false;
  bool strikeOut = false;
  int32_t charset = 204;
  int32_t colour = 0;
};
FontRecord makeFontRecord(const FontDesc& desc);  // size field 296
FontDesc fontDescOf(const FontRecord& font);
// The text zelStructToFontText makes of the font.
std::string fontText(const FontDesc& desc);

// A block's rectangle as the host keeps it. params.size and params.text are
// not used: the text is `text` (none while hasText is false).
struct TextRect {
  TextRectParams params{};
  bool hasText = false;
  std::string text;
  FontDesc font;
  // Defaults: centred both ways, no frame (width 1, colour 0), no fill
  // (colour 0xffffff), the other ints 0, no text, the default font.
  TextRect();
};
void setTextRect(Block* block, const TextRect& rect);
TextRect textRect(Block* block);
// Calls of zelSetBlockTextRectParams for the block.
int32_t textRectSets(Block* block);
// zelGetBlockTextRectParams answers 0 for the block: every call (nth 0) or
// only the nth call from now.
void failTextRectRead(Block* block, int32_t nth = 0);

// ---- windows and selection ---------------------------------------------------
void setEditMode(bool on);
bool editMode();
// The selection in the order blocks were added to it.
std::vector<ZelHandle> selectedBlocks();
void setSelected(Block* block, bool selected);
// Systems whose window was opened, in order of first opening.
std::vector<ZelHandle> openWindows();
// The block of the last zelScrollWindowToBlock, or null.
ZelHandle scrolledTo();

// ---- hints and icons -----------------------------------------------------------
// The last hint set for the block (false when none was set).
bool hintText(Block* block, std::string* text);
void setStdIconSize(int32_t icon, int32_t width, int32_t height);
void setStdIconUnknown(int32_t icon);

}  // namespace testhost
