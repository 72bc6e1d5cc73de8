// The block's saved data text: the word writers (during a mode-53 call,
// into the text of the block being saved) and the word reader.
//
// Word format of the stand-in host:
// - Words are separated by one blank. A word goes in bare when it is
//   non-empty and holds no blank, tab, CR, LF, other control byte or double
//   quote; otherwise it is quoted (below). Bytes 0x80..0xff pass as they are.
// - A line end is one LF. zelWriteBlockDataText(null, flag) writes it.
// - A name and value: zelWriteWordValueText(name, v) writes `name v` with v
//   in decimal (%d); zelWriteWordDoubleText writes `name v` with v as %.17g,
//   which reads back (strtod) as the same double, the huge double, infinities
//   and NaN included (a NaN keeps its sign, not its payload);
//   zelWriteWordStringText writes `name "text"`, always quoted.
// - Quoted: `"` + the bytes, with `\\` for a backslash, `\"` for a quote,
//   `\n` `\r` `\t` for LF, CR and tab, `\xHH` for the other control bytes
//   and DEL, + `"`. A saved text thus never holds a LF inside a value, and
//   every text comes back whole.
// - The first word opens the text; the flag of zelWriteBlockDataText does
//   not change the form (a separator is put wherever one is needed).
//
// zelGetTextWord(from, &next, &stop, flag) skips blanks, tabs and CR, then:
// - end of the text: the empty word, *stop = 0, *next at the terminating NUL;
// - LF: the empty word, *stop = LF, *next behind the LF (a line end is a
//   word of its own);
// - `"`: the decoded text up to the closing quote, *next behind it;
// - otherwise the bytes up to the next blank, tab, CR, LF or NUL, *next at
//   that byte.
// For a word (bare or quoted) *stop is a blank. So stop tells a word from a
// line end (LF) and the end of the text (0), as a loader walking lines
// needs. The word is the host's: valid until the next call.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "testhost/host_internal.h"

using namespace testhost;

namespace {

bool needsQuotes(const char* w) {
  if (!*w) return true;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(w); *p; ++p)
    if (*p <= 0x20 || *p == '"' || *p == 0x7f) return true;
  return false;
}

void appendQuoted(std::string& out, const char* text) {
  out += '"';
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
    switch (*p) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (*p < 0x20 || *p == 0x7f) {
          char hex[5];
          std::snprintf(hex, sizeof hex, "\\x%02x", *p);
          out += hex;
        } else {
          out += static_cast<char>(*p);
        }
    }
  }
  out += '"';
}

void appendWord(std::string& out, const char* word) {
  if (needsQuotes(word))
    appendQuoted(out, word);
  else
    out += word;
}

void separate(std::string& out) {
  if (!out.empty() && out.back() != '\n') out += ' ';
}

// The text of the block being saved, or null (and a fault) outside mode 53.
std::string* savedText(const char* service) {
  Frame* f = innermost();
  if (!f || f->mode != 53) {
    hostFault(std::string(service) + " outside the saving of a block (mode 53)");
    return nullptr;
  }
  return &f->saved;
}

void logWrite(const Event& e, const char* name, const std::string& value, int32_t n1) {
  logCall(e, name, value.c_str(), n1);
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes a quoted word starting behind its opening quote; returns the
// position behind the closing quote (at the NUL when it is missing).
const char* decodeQuoted(const char* p, std::string& out) {
  while (*p && *p != '"') {
    if (*p != '\\') {
      out += *p++;
      continue;
    }
    ++p;
    switch (*p) {
      case 0: return p;
      case 'n': out += '\n'; ++p; break;
      case 'r': out += '\r'; ++p; break;
      case 't': out += '\t'; ++p; break;
      case 'x': {
        int hi = hexDigit(p[1]);
        int lo = hi >= 0 ? hexDigit(p[2]) : -1;
        if (lo >= 0) {
          out += static_cast<char>(hi * 16 + lo);
          p += 3;
        } else {
          out += 'x';
          ++p;
        }
        break;
      }
      default: out += *p++; break;
    }
  }
  return *p == '"' ? p + 1 : p;
}

}  // namespace

extern "C" void ZELCALL zelWriteBlockDataText(const char* word, int32_t flag) {
  serviceBody([&] {
    Event e = serviceCall(kSvc_zelWriteBlockDataText);
    logWrite(e, word, std::string(), flag);
    std::string* out = savedText(serviceOf(e));
    if (!out) return;
    if (!word) {
      *out += '\n';
      return;
    }
    separate(*out);
    appendWord(*out, word);
  });
}

extern "C" void ZELCALL zelWriteWordValueText(const char* name, int32_t value) {
  serviceBody([&] {
    Event e = serviceCall(kSvc_zelWriteWordValueText);
    std::string v = std::to_string(value);
    logWrite(e, name, v, value);
    std::string* out = savedText(serviceOf(e));
    if (!out) return;
    separate(*out);
    appendWord(*out, name ? name : "");
    *out += ' ';
    *out += v;
  });
}

extern "C" void ZELCALL zelWriteWordDoubleText(const char* name, double value) {
  serviceBody([&] {
    Event e = serviceCall(kSvc_zelWriteWordDoubleText);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17g", value);
    logWrite(e, name, buf, 0);
    std::string* out = savedText(serviceOf(e));
    if (!out) return;
    separate(*out);
    appendWord(*out, name ? name : "");
    *out += ' ';
    *out += buf;
  });
}

extern "C" void ZELCALL zelWriteWordStringText(const char* name, const char* text) {
  serviceBody([&] {
    Event e = serviceCall(kSvc_zelWriteWordStringText);
    logWrite(e, name, text ? text : "", text != nullptr);
    std::string* out = savedText(serviceOf(e));
    if (!out) return;
    separate(*out);
    appendWord(*out, name ? name : "");
    *out += ' ';
    appendQuoted(*out, text ? text : "");
  });
}

extern "C" const char* ZELCALL zelGetTextWord(const char* from, const char** next,
                                              char* stop, int32_t flag) {
  return serviceBody<const char*>("", [&]() -> const char* {
    noteCall(kSvc_zelGetTextWord);
    HostState& s = state();
    std::string word;
    char stopChar = ' ';
    const char* p = from ? from : "";
    while (*p == ' ' || *p == '\t' || *p == '\r') ++p;
    if (*p == 0) {
      stopChar = 0;
    } else if (*p == '\n') {
      stopChar = '\n';
      ++p;
    } else if (*p == '"') {
      p = decodeQuoted(p + 1, word);
    } else {
      const char* start = p;
      while (*p && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') ++p;
      word.assign(start, p);
    }
    if (next) *next = from ? p : from;
    if (stop) *stop = stopChar;
    // A fresh block per word, the previous one released: a library that keeps
    // a word beyond the next call reads freed memory, which the sanitizers see.
    // Without memory the word is lost: the empty answer would read as a
    // setting left out, so the run is short of memory (counted).
    char* w = static_cast<char*>(standInAlloc(word.size() + 1));
    if (!w) return "";
    std::memcpy(w, word.data(), word.size());
    w[word.size()] = 0;
    standInFree(s.lastWord);
    s.lastWord = w;
    return w;
  });
}
