// Reading a JSON document without the recursion and the exceptions of the
// library's own entry points (tools/json_reader.h).
#include "tools/json_reader.h"

namespace w38run {

using nlohmann::json;

namespace {

// Line and column (1-based) of a byte offset, for parse errors.
std::string position(const std::string& text, size_t byte) {
  size_t line = 1, col = 1;
  for (size_t i = 0; i < byte && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      col = 1;
    } else {
      ++col;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(col);
}


// Builds the document as the library's own parser does, but refuses a
// nesting deeper than kMaxNesting (the document would be walked
// recursively) and keeps what a parse error says and where.
class SchemeSax {
 public:
  SchemeSax(json* doc, int maxNesting) : dom_(*doc, false), maxNesting_(maxNesting) {}
  bool null() { return dom_.null(); }
  bool boolean(bool v) { return dom_.boolean(v); }
  bool number_integer(json::number_integer_t v) { return dom_.number_integer(v); }
  bool number_unsigned(json::number_unsigned_t v) { return dom_.number_unsigned(v); }
  bool number_float(json::number_float_t v, const json::string_t& s) {
    return dom_.number_float(v, s);
  }
  bool string(json::string_t& v) { return dom_.string(v); }
  bool binary(json::binary_t& v) { return dom_.binary(v); }
  bool key(json::string_t& k) { return dom_.key(k); }
  bool start_object(std::size_t n) { return deeper() && dom_.start_object(n); }
  bool end_object() {
    --depth_;
    return dom_.end_object();
  }
  bool start_array(std::size_t n) { return deeper() && dom_.start_array(n); }
  bool end_array() {
    --depth_;
    return dom_.end_array();
  }
  bool parse_error(std::size_t position, const std::string& token,
                   const nlohmann::detail::exception& e) {
    failed = true;
    byte = position;
    lastToken = token;
    what = e.what();
    id = e.id;
    return false;
  }

  bool failed = false;
  bool tooDeep = false;
  std::size_t byte = 0;
  std::string lastToken, what;
  int id = 0;

 private:
  bool deeper() {
    if (++depth_ <= maxNesting_) return true;
    tooDeep = true;
    return false;
  }
  nlohmann::detail::json_sax_dom_parser<json> dom_;
  int maxNesting_;
  int depth_ = 0;
};

// The byte at which the text's nesting first goes deeper than the limit.
size_t tooDeepAt(const std::string& text, int maxNesting) {
  int depth = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char ch = text[i];
    if (inString) {
      if (ch == '\\')
        ++i;
      else if (ch == '"')
        inString = false;
    } else if (ch == '"') {
      inString = true;
    } else if (ch == '[' || ch == '{') {
      if (++depth > maxNesting) return i;
    } else if (ch == ']' || ch == '}') {
      --depth;
    }
  }
  return text.size();
}

}  // namespace

bool readJsonDocument(const std::string& text, int maxNesting, json* doc, std::string* place,
                      std::string* what) {
  SchemeSax sax(doc, maxNesting);
  if (json::sax_parse(text, &sax) && !sax.failed && !sax.tooDeep) return true;
  if (sax.tooDeep) {
    *place = position(text, tooDeepAt(text, maxNesting));
    *what = "nested deeper than " + std::to_string(maxNesting) + " arrays and objects";
  } else if (sax.id == 406) {
    // A number literal the lexer read but a double cannot hold (1e999).
    const size_t at = sax.byte >= sax.lastToken.size() ? sax.byte - sax.lastToken.size() : 0;
    *place = position(text, at);
    *what = "the number " + sax.lastToken + " is beyond what a double holds";
  } else {
    // The library's message ends with what it expected; the place is ours.
    *what = sax.what;
    const size_t colon = what->find("syntax error");
    if (colon != std::string::npos) *what = what->substr(colon);
    *what = "not valid JSON: " + *what;
    *place = position(text, sax.byte > 0 ? sax.byte - 1 : 0);
  }
  return false;
}


}  // namespace w38run
