#pragma once
// A JSON document read for the runner: the library builds it without
// recursion, and this reader refuses a document nested deeper than the
// runner walks safely or holding a key twice in one object, and turns every
// parse error, a number a double cannot hold among them, into a message
// with its line and column.
#include <string>

#include <nlohmann/json.hpp>

namespace w38run {

// False with *place ("line L, column C") and *what when the text is not a
// JSON document, or is nested deeper than maxNesting arrays and objects;
// with *place the path of the key ("blocks[0].inputs.r") when an object
// holds a key twice.
bool readJsonDocument(const std::string& text, int maxNesting, nlohmann::json* doc,
                      std::string* place, std::string* what);

}  // namespace w38run
