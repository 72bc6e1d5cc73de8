// JSON streamed into an output file (tools/json_writer.h).
#include "tools/json_writer.h"

#include <charconv>
#include <cstring>

#include <nlohmann/json.hpp>

namespace w38run {

char* shortestNumber(char* p, double v) { return std::to_chars(p, p + 32, v).ptr; }

void JsonWriter::element() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (levels_.empty()) return;
  Level& level = levels_.back();
  if (level.line) {
    if (!level.empty) out_.append(", ", 2);
  } else {
    out_.append(level.empty ? "\n" : ",\n", level.empty ? 1 : 2);
    for (size_t i = 0; i < levels_.size(); ++i) out_.append("  ", 2);
  }
  level.empty = false;
}

void JsonWriter::begin(char open, bool line) {
  element();
  out_.put(open);
  levels_.push_back(Level{line, true});
}

void JsonWriter::end(char close) {
  const Level level = levels_.back();
  levels_.pop_back();
  if (!level.empty && !level.line) {
    out_.put('\n');
    for (size_t i = 0; i < levels_.size(); ++i) out_.append("  ", 2);
  }
  out_.put(close);
}

void JsonWriter::beginObject() { begin('{', false); }
void JsonWriter::endObject() { end('}'); }
void JsonWriter::beginArray() { begin('[', false); }
void JsonWriter::beginLine() { begin('[', true); }
void JsonWriter::endArray() { end(']'); }

void JsonWriter::key(const std::string& name) {
  text(name);
  out_.append(": ", 2);
  afterKey_ = true;
}

void JsonWriter::text(const std::string& value) {
  element();
  // Plain ASCII (names, keys, "nan") stands as it is, and nearly every
  // text of a document is such; any other text takes the library's own
  // escaping, so that it reads as it always has.
  bool plain = true;
  for (const char c : value) plain = plain && c >= 0x20 && c < 0x7f && c != '"' && c != '\\';
  if (!plain) {
    out_.append(nlohmann::json(value).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    return;
  }
  out_.put('"');
  out_.append(value);
  out_.put('"');
}

void JsonWriter::number(double value) {
  element();
  char* const start = out_.room(34);
  char* end = shortestNumber(start, value);
  // "4" would read as an integer.
  if (!std::memchr(start, '.', static_cast<size_t>(end - start)) &&
      !std::memchr(start, 'e', static_cast<size_t>(end - start))) {
    *end++ = '.';
    *end++ = '0';
  }
  out_.commit(end);
}

void JsonWriter::integer(int64_t value) {
  element();
  char* const start = out_.room(24);
  out_.commit(std::to_chars(start, start + 24, value).ptr);
}

void JsonWriter::null() {
  element();
  out_.append("null", 4);
}

}  // namespace w38run
