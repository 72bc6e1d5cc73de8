#pragma once
// User text in the runner's messages: names, keys, values, paths and the
// blocks' own texts go through escaped() before they are printed, so that a
// message stays one line and sends the terminal nothing but text. A plain
// text is shown as it stands, so that ordinary names read as written.
#include <string>

namespace w38run {

// Valid UTF-8 without control characters: none of C0 (U+0000-U+001F), DEL
// and C1 (U+0080-U+009F, e.g. CSI U+009B), nor the line and paragraph
// separators (U+2028, U+2029) and bidirectional controls (U+202A-U+202E,
// U+2066-U+2069), which break or reorder what a terminal shows.
bool plainText(const std::string& text);

// The text as it stands when plain; otherwise in double quotes, with '"',
// '\' and every control character as a JSON escape ("\n", "\u001b",
// "\u009b", "\u202e") and every byte that is not UTF-8 as "\xNN".
std::string escaped(const std::string& text);

// 'text' for a plain text; the escaped form, in its own double quotes,
// otherwise.
std::string quotedName(const std::string& text);

// A text of several lines: each line escaped on its own, joined by
// separator, so that the line breaks keep their layout.
std::string escapedLines(const std::string& text, const std::string& separator);

}  // namespace w38run
