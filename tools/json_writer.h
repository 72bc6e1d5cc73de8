#pragma once
// A JSON document written into an output file as it is made, never whole
// in memory. The layout is that of nlohmann's dump with an indent of two
// spaces (each element on a line of its own, "{}" and "[]" when empty),
// except that an array begun with beginLine stands on one line
// ("[1.0, 2.0]"). A text is escaped as that dump escapes it with invalid
// UTF-8 replaced: each ill-formed sequence becomes U+FFFD, control
// characters "\n", "\t" ... or "\u00XX". A double is written in the
// shortest form that reads back as the same double, a whole one with ".0"
// ("4.0", as the dump writes it), so that a reader that tells integers from
// doubles sees a double. The caller writes a well-formed document: a key
// before every value of an object, none elsewhere, finite numbers only.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/output_file.h"

namespace w38run {

class JsonWriter {
 public:
  explicit JsonWriter(StagedFile& out) : out_(out) {}

  void beginObject();
  void endObject();
  void beginArray();
  void beginLine();  // an array whose elements stand on one line
  void endArray();
  void key(const std::string& name);
  void text(const std::string& value);
  void number(double value);
  void integer(int64_t value);
  void null();
  // A key and its value.
  void member(const std::string& name, const std::string& value) {
    key(name);
    text(value);
  }
  void member(const std::string& name, int64_t value) {
    key(name);
    integer(value);
  }

 private:
  struct Level {
    bool line = false;   // the elements on one line
    bool empty = true;   // no element yet
  };
  void element();
  void begin(char open, bool line);
  void end(char close);

  StagedFile& out_;
  std::vector<Level> levels_;
  bool afterKey_ = false;
};

// The shortest text that reads back as the finite double v (std::to_chars),
// written from p, which has room for 32 bytes; the end of the text.
char* shortestNumber(char* p, double v);

}  // namespace w38run
