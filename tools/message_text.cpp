// User text in messages (tools/message_text.h).
#include "tools/message_text.h"

#include <cstdio>

namespace w38run {

namespace {

bool continuation(unsigned char ch, unsigned char lo = 0x80, unsigned char hi = 0xbf) {
  return ch >= lo && ch <= hi;
}

// The length of the well-formed UTF-8 sequence at text[i] (its code point
// in *code), or 0 when the byte there begins none: overlong forms,
// surrogates and code points beyond U+10FFFF are no UTF-8.
size_t sequenceAt(const std::string& text, size_t i, unsigned* code) {
  const auto at = [&text](size_t k) -> unsigned char {
    return k < text.size() ? static_cast<unsigned char>(text[k]) : 0;
  };
  const unsigned char b0 = at(i);
  if (b0 < 0x80) {
    *code = b0;
    return 1;
  }
  size_t length = 0;
  unsigned char lo = 0x80, hi = 0xbf;  // the bounds of the second byte
  if (b0 >= 0xc2 && b0 <= 0xdf) {
    length = 2;
  } else if (b0 >= 0xe0 && b0 <= 0xef) {
    length = 3;
    if (b0 == 0xe0) lo = 0xa0;
    if (b0 == 0xed) hi = 0x9f;
  } else if (b0 >= 0xf0 && b0 <= 0xf4) {
    length = 4;
    if (b0 == 0xf0) lo = 0x90;
    if (b0 == 0xf4) hi = 0x8f;
  } else {
    return 0;
  }
  if (!continuation(at(i + 1), lo, hi)) return 0;
  for (size_t k = 2; k < length; ++k)
    if (!continuation(at(i + k))) return 0;
  unsigned value = b0 & (0x7f >> length);
  for (size_t k = 1; k < length; ++k) value = (value << 6) | (at(i + k) & 0x3f);
  *code = value;
  return length;
}

// C0, DEL and C1 controls; and the code points that change what a terminal
// shows of the text around them: the line and paragraph separators (many
// readers break the line there) and the bidirectional embeddings,
// overrides and isolates (they reorder the characters shown).
bool control(unsigned code) {
  return code < 0x20 || (code >= 0x7f && code <= 0x9f) || (code >= 0x2028 && code <= 0x202e) ||
         (code >= 0x2066 && code <= 0x2069);
}

std::string hex(const char* format, unsigned value) {
  char buf[8];
  std::snprintf(buf, sizeof buf, format, value);
  return buf;
}

}  // namespace

bool plainText(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    unsigned code = 0;
    const size_t n = sequenceAt(text, i, &code);
    if (n == 0 || control(code)) return false;
    i += n;
  }
  return true;
}

std::string escaped(const std::string& text) {
  if (plainText(text)) return text;
  std::string out = "\"";
  for (size_t i = 0; i < text.size();) {
    unsigned code = 0;
    const size_t n = sequenceAt(text, i, &code);
    if (n == 0) {
      out += hex("\\x%02x", static_cast<unsigned char>(text[i]));
      ++i;
      continue;
    }
    switch (code) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (control(code))
          out += hex("\\u%04x", code);
        else
          out.append(text, i, n);
    }
    i += n;
  }
  return out + "\"";
}

std::string quotedName(const std::string& text) {
  return plainText(text) ? "'" + text + "'" : escaped(text);
}

std::string escapedLines(const std::string& text, const std::string& separator) {
  std::string out;
  size_t begin = 0;
  for (;;) {
    const size_t end = text.find('\n', begin);
    out += escaped(text.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
    if (end == std::string::npos) return out;
    out += separator;
    begin = end + 1;
  }
}

}  // namespace w38run
