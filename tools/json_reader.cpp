// Reading a JSON document without the recursion and the exceptions of the
// library's own entry points (tools/json_reader.h).
#include "tools/json_reader.h"

#include <set>
#include <vector>

#include "tools/message_text.h"

namespace w38run {

using nlohmann::json;

namespace {

// Empties the arrays and objects of v, innermost first: what each clear()
// destroys holds no elements, so that nothing allocates.
void releaseElements(json& v) noexcept {
  if (json::array_t* elements = v.get_ptr<json::array_t*>()) {
    for (json& e : *elements) releaseElements(e);
    elements->clear();
  } else if (json::object_t* members = v.get_ptr<json::object_t*>()) {
    for (auto& m : *members) releaseElements(m.second);
    members->clear();
  }
}

}  // namespace

// Line and column (1-based, columns in bytes) of a byte offset.
std::string textPosition(const std::string& text, size_t byte) {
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

namespace {


// Builds the document as the library's own parser does, but refuses a
// nesting deeper than kMaxNesting (the document would be walked
// recursively) and a key given twice in one object (the library would keep
// the last silently), and keeps what a parse error says and where.
class SchemeSax {
 public:
  SchemeSax(json* doc, int maxNesting) : dom_(*doc, false), maxNesting_(maxNesting) {}
  bool null() { return value() && dom_.null(); }
  bool boolean(bool v) { return value() && dom_.boolean(v); }
  bool number_integer(json::number_integer_t v) { return value() && dom_.number_integer(v); }
  bool number_unsigned(json::number_unsigned_t v) { return value() && dom_.number_unsigned(v); }
  bool number_float(json::number_float_t v, const json::string_t& s) {
    return value() && dom_.number_float(v, s);
  }
  bool string(json::string_t& v) { return value() && dom_.string(v); }
  bool binary(json::binary_t& v) { return value() && dom_.binary(v); }
  bool key(json::string_t& k) {
    Frame& object = frames_.back();
    if (!object.keys.insert(k).second) {
      duplicate = true;
      duplicatePlace = placeOfKey(k);
      return false;
    }
    object.key = k;
    return dom_.key(k);
  }
  bool start_object(std::size_t n) { return open(false) && dom_.start_object(n); }
  bool end_object() {
    close();
    return dom_.end_object();
  }
  bool start_array(std::size_t n) { return open(true) && dom_.start_array(n); }
  bool end_array() {
    close();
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
  bool duplicate = false;
  std::string duplicatePlace;  // "blocks[0].inputs.r"
  std::size_t byte = 0;
  std::string lastToken, what;
  int id = 0;

 private:
  // An open array or object: the elements met so far, or the keys and the
  // one whose value is being read.
  struct Frame {
    bool array = false;
    std::size_t count = 0;
    std::set<std::string> keys;
    std::string key;
  };
  // A value begins: in an array it is the next element.
  bool value() {
    if (!frames_.empty() && frames_.back().array) ++frames_.back().count;
    return true;
  }
  bool open(bool array) {
    value();
    if (static_cast<int>(frames_.size()) >= maxNesting_) {
      tooDeep = true;
      return false;
    }
    Frame frame;
    frame.array = array;
    frames_.push_back(std::move(frame));
    return true;
  }
  void close() {
    if (!frames_.empty()) frames_.pop_back();
  }
  // The path of key k of the innermost object, as the scheme's places go.
  std::string placeOfKey(const std::string& k) const {
    std::string place;
    for (std::size_t i = 0; i + 1 < frames_.size(); ++i) {
      if (frames_[i].array)
        place += "[" + std::to_string(frames_[i].count - 1) + "]";
      else
        place += (place.empty() ? "" : ".") + escaped(frames_[i].key);
    }
    return place + (place.empty() ? "" : ".") + escaped(k);
  }
  nlohmann::detail::json_sax_dom_parser<json> dom_;
  int maxNesting_;
  std::vector<Frame> frames_;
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

JsonDocument::~JsonDocument() { releaseElements(value); }

bool readJsonDocument(const std::string& text, int maxNesting, JsonDocument* doc,
                      std::string* place, std::string* what) {
  // The library's lexer takes a NUL byte for the end of the input and
  // would ignore what follows it: no JSON text holds one.
  const size_t nul = text.find('\0');
  if (nul != std::string::npos) {
    *place = textPosition(text, nul);
    *what = "a NUL byte, which no JSON text holds (is the file UTF-16, or no text?)";
    return false;
  }
  SchemeSax sax(&doc->value, maxNesting);
  if (json::sax_parse(text, &sax) && !sax.failed && !sax.tooDeep) return true;
  if (sax.duplicate) {
    *place = sax.duplicatePlace;
    *what = "the key is given twice in one object";
  } else if (sax.tooDeep) {
    *place = textPosition(text, tooDeepAt(text, maxNesting));
    *what = "nested deeper than " + std::to_string(maxNesting) + " arrays and objects";
  } else if (sax.id == 406) {
    // A number literal the lexer read but a double cannot hold (1e999).
    const size_t at = sax.byte >= sax.lastToken.size() ? sax.byte - sax.lastToken.size() : 0;
    *place = textPosition(text, at);
    *what = "the number " + escaped(sax.lastToken) + " is beyond what a double holds";
  } else {
    // The library's message ends with what it expected; the place is ours.
    // The token it last read is the document's own text: escaped, as is
    // anything else of the message that is not plain.
    *what = sax.what;
    const size_t colon = what->find("syntax error");
    if (colon != std::string::npos) *what = what->substr(colon);
    const std::string lastRead = "last read: '" + sax.lastToken + "'";
    const size_t token = what->rfind(lastRead);
    if (token != std::string::npos)
      what->replace(token, lastRead.size(), "last read: '" + escaped(sax.lastToken) + "'");
    *what = "not valid JSON: " + escaped(*what);
    *place = textPosition(text, sax.byte > 0 ? sax.byte - 1 : 0);
  }
  return false;
}


}  // namespace w38run
