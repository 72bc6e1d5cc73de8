#pragma once
// A JSON document read for the runner: the library builds it without
// recursion, and this reader refuses a document nested deeper than the
// runner walks safely, holding a key twice in one object or a NUL byte
// (the library would end the text there), and turns every
// parse error, a number a double cannot hold among them, into a message
// with its line and column. A lack of memory while the document is built
// is std::bad_alloc (the runner's own lack of memory, not the file's).
#include <string>

#include <nlohmann/json.hpp>

namespace w38run {

// A document whose teardown allocates nothing. The library's own
// destructor gathers the elements of an array or object on a heap stack
// before freeing them; run while a lack of memory unwinds the reader, that
// allocation would end the runner. This one frees the elements leaves
// first (recursion as deep as the reader's bound on nesting), so that the
// library's destructor finds only empty arrays and objects.
class JsonDocument {
 public:
  JsonDocument() = default;
  ~JsonDocument();
  JsonDocument(const JsonDocument&) = delete;
  JsonDocument& operator=(const JsonDocument&) = delete;

  nlohmann::json value;
};

// "line L, column C" of the byte at offset byte of text (both from 1,
// columns counted in bytes), as every message about a place in a file says.
std::string textPosition(const std::string& text, size_t byte);

// False with *place ("line L, column C") and *what when the text is not a
// JSON document (a NUL byte anywhere among the reasons: the place is the
// first one's), or is nested deeper than maxNesting arrays and objects;
// with *place the path of the key ("blocks[0].inputs.r") when an object
// holds a key twice.
bool readJsonDocument(const std::string& text, int maxNesting, JsonDocument* doc,
                      std::string* place, std::string* what);

}  // namespace w38run
