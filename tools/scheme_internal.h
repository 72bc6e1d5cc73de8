#pragma once
// The pieces of scheme reading that its files share (tools/scheme_*.cpp):
// the checker that keeps the first problem, the readers of plain values,
// a model's variables by name, and the readers of each part of a scheme.
// Every reader returns false once the checker holds a problem; the message
// is "<file>: <place>: <what>", the place as the scheme's own path
// ("blocks[0].inputs.r"). Every piece of the scheme's own text in a
// message (a key, a name, a value) is escaped (tools/message_text.h).
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "testhost/testhost.h"
#include "tools/message_text.h"
#include "tools/scheme_file.h"

namespace w38run {
namespace schemeread {

using nlohmann::json;

// The first problem found; every check returns false once it is set.
class Checker {
 public:
  explicit Checker(const std::string& file) : file_(escaped(file)) {}
  bool fail(const std::string& place, const std::string& what) {
    if (error_.empty()) error_ = file_ + ": " + (place.empty() ? "" : place + ": ") + what;
    return false;
  }
  const std::string& error() const { return error_; }

 private:
  std::string file_;
  std::string error_;
};

// ---- values (scheme_values.cpp) ---------------------------------------------
std::string joinKeys(const std::vector<const char*>& keys);
// The place of an object's key: "<place>.<key>", the key escaped.
std::string keyPlace(const std::string& place, const std::string& key);
// Every key of the object is one of keys.
bool onlyKeys(Checker& c, const json& object, const std::string& place,
              const std::vector<const char*>& keys);
// A value shown in a message: short and escaped, whatever it holds.
std::string shown(const json& v);
// The names of the deliverables the runner knows, for messages.
std::string knownModels();

bool isIntegerLetter(char letter);
// A JSON integer within [lo, hi], an integral number written as a float
// (1e6) too; a boolean (1 or 0) only where booleans is set. A fraction is
// no integer.
bool integerOf(const json& v, double lo, double hi, bool booleans, int32_t* out);
// "an integer from <lo> to <hi>[ or a boolean]", for messages.
std::string integerKind(double lo, double hi, bool booleans);
// A number, or null for the host's huge double.
bool doubleOf(const json& v, double* out);

// A model's variables with their layouts, found by name.
struct TypeView {
  const testhost::BlockTypeInfo* type = nullptr;
  std::vector<testhost::VarLayout> vars;
  int find(const std::string& name) const;
  // "<model> has no variable 'x' (variables: ...)", as the settings error
  // lists the settings.
  std::string noVariable(const std::string& name) const;
};

// One entry of "inputs", converted for the variable's layout.
bool readInput(Checker& c, const TypeView& t, const std::string& place, const std::string& name,
               const json& v, VarValue* out);

// ---- blocks (scheme_blocks.cpp) ---------------------------------------------
// One entry of "blocks"; names collects the block names met so far.
bool readBlock(Checker& c, const json& b, const std::string& place,
               const std::set<std::string>& deliverables, std::set<std::string>* names,
               BlockSpec* out);

// ---- connections (scheme_connections.cpp) -----------------------------------
// One entry of "connections", its ends among the blocks already read.
bool readConnection(Checker& c, const json& v, const std::string& place, const SchemeSpec& scheme,
                    ConnectionSpec* out);

// ---- across the scheme (scheme_checks.cpp) ----------------------------------
// What only the whole scheme shows: element ends beyond a matrix the inputs
// fix, transfer parameters of values that a connection feeds.
bool checkAcross(Checker& c, const SchemeSpec& scheme);

}  // namespace schemeread
}  // namespace w38run
