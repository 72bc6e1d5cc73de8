// Reading and checking the runner's scheme file (tools/scheme_file.h).
#include "tools/scheme_file.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "semiauto/transfer_records.h"
#include "testhost/testhost.h"
#include "testhost/paths.h"
#include "tools/json_reader.h"
#include "tools/models.h"

namespace w38run {

using nlohmann::json;

namespace {

// The first problem found; every check returns false once it is set.
class Checker {
 public:
  explicit Checker(const std::string& file) : file_(file) {}
  bool fail(const std::string& place, const std::string& what) {
    if (error_.empty()) error_ = file_ + ": " + (place.empty() ? "" : place + ": ") + what;
    return false;
  }
  const std::string& error() const { return error_; }

 private:
  std::string file_;
  std::string error_;
};

std::string joinKeys(const std::vector<const char*>& keys) {
  std::string out;
  for (const char* k : keys) out += std::string(out.empty() ? "" : ", ") + k;
  return out;
}

bool onlyKeys(Checker& c, const json& object, const std::string& place,
              const std::vector<const char*>& keys) {
  for (auto it = object.begin(); it != object.end(); ++it) {
    bool known = false;
    for (const char* k : keys) known = known || it.key() == k;
    if (!known)
      return c.fail(place.empty() ? it.key() : place + "." + it.key(),
                    "unknown key (expected " + joinKeys(keys) + ")");
  }
  return true;
}

// Names of blocks become parts of file names and connection ends: letters,
// digits, '_' and '-' only.
bool plainName(const std::string& name) {
  if (name.empty() || name.size() > 64) return false;
  for (char ch : name) {
    const bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
                    (ch >= '0' && ch <= '9') || ch == '_' || ch == '-';
    if (!ok) return false;
  }
  return true;
}

bool isIntegerLetter(char letter) {
  return letter == 'S' || letter == 'C' || letter == 'L' || letter == 'H' || letter == 'I';
}

// The range of an integer cell of the letter, as the host stores it.
void integerRange(char letter, double* lo, double* hi) {
  switch (letter) {
    case 'H': *lo = -32768.0; *hi = 32767.0; break;
    case 'I': *lo = -2147483648.0; *hi = 2147483647.0; break;
    default: *lo = 0.0; *hi = 255.0; break;  // one-byte cells
  }
}

const char* kindName(char letter) {
  switch (letter) {
    case 'D': return "a number or null";
    case 'H': return "an integer from -32768 to 32767 or a boolean";
    case 'I': return "a 32-bit integer or a boolean";
    default: return "an integer from 0 to 255 or a boolean";
  }
}

// A JSON integer (or boolean, or integral float) within [lo, hi].
bool integerOf(const json& v, double lo, double hi, int32_t* out) {
  double d;
  if (v.is_boolean())
    d = v.get<bool>() ? 1.0 : 0.0;
  else if (v.is_number())
    d = v.get<double>();
  else
    return false;
  if (!(d >= lo && d <= hi) || std::floor(d) != d) return false;
  *out = static_cast<int32_t>(d);
  return true;
}

bool doubleOf(const json& v, double* out) {
  if (v.is_null()) {
    *out = hugeDouble();
    return true;
  }
  if (!v.is_number()) return false;
  *out = v.get<double>();
  return true;
}

// One element of a matrix in its stored form.
bool element(const json& v, char elemLetter, std::vector<uint8_t>* bytes) {
  if (elemLetter == 'D') {
    double d;
    if (!doubleOf(v, &d)) return false;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&d);
    bytes->insert(bytes->end(), p, p + sizeof d);
    return true;
  }
  double lo, hi;
  integerRange(elemLetter, &lo, &hi);
  int32_t i;
  if (!integerOf(v, lo, hi, &i)) return false;
  if (elemLetter == 'H') {
    const int16_t h = static_cast<int16_t>(i);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&h);
    bytes->insert(bytes->end(), p, p + 2);
  } else if (elemLetter == 'I') {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&i);
    bytes->insert(bytes->end(), p, p + 4);
  } else {
    bytes->push_back(static_cast<uint8_t>(i));
  }
  return true;
}

struct TypeView {
  const testhost::BlockTypeInfo* type = nullptr;
  std::vector<testhost::VarLayout> vars;
  int find(const std::string& name) const {
    for (size_t i = 0; i < type->varNames.size() && i < vars.size(); ++i)
      if (!name.empty() && type->varNames[i] == name) return static_cast<int>(i);
    return -1;
  }
  // "<model> has no variable 'x' (variables: ...)", as the settings error
  // lists the settings.
  std::string noVariable(const std::string& name) const {
    std::string known;
    for (const std::string& v : type->varNames)
      if (!v.empty() && v[0] != '_') known += (known.empty() ? "" : ", ") + v;
    return type->name + " has no variable '" + name + "' (variables: " + known + ")";
  }
};

bool readInput(Checker& c, const TypeView& t, const std::string& place, const std::string& name,
               const json& v, VarValue* out) {
  const int index = t.find(name);
  if (index < 0) return c.fail(place, t.noVariable(name));
  const testhost::VarLayout& l = t.vars[index];
  out->place = place;
  out->name = name;
  out->letter = l.letter;
  out->elemLetter = l.elemLetter;
  if (l.letter == 'D') {
    if (!doubleOf(v, &out->number)) return c.fail(place, name + " takes a number or null");
    return true;
  }
  if (isIntegerLetter(l.letter)) {
    double lo, hi;
    integerRange(l.letter, &lo, &hi);
    if (!integerOf(v, lo, hi, &out->integer))
      return c.fail(place, name + " takes " + kindName(l.letter));
    return true;
  }
  // A matrix: an array of rows of equal length.
  const std::string shape = name + " takes a matrix: an array of rows, each an array of " +
                            (l.elemLetter == 'D' ? "numbers or nulls" : "integers");
  if (!v.is_array()) return c.fail(place, shape);
  out->rows = static_cast<int32_t>(v.size());
  for (size_t r = 0; r < v.size(); ++r) {
    const std::string rowPlace = place + "[" + std::to_string(r) + "]";
    if (!v[r].is_array()) return c.fail(rowPlace, shape);
    if (r == 0) out->cols = static_cast<int32_t>(v[r].size());
    if (static_cast<int32_t>(v[r].size()) != out->cols)
      return c.fail(rowPlace, "row " + std::to_string(r) + " has " + std::to_string(v[r].size()) +
                                  " elements, row 0 has " + std::to_string(out->cols));
    for (size_t k = 0; k < v[r].size(); ++k) {
      if (!element(v[r][k], l.elemLetter, &out->bytes))
        return c.fail(rowPlace + "[" + std::to_string(k) + "]",
                      std::string("an element of ") + name + " takes " + kindName(l.elemLetter));
    }
  }
  if (out->rows > 0 && out->cols == 0) out->rows = 0;  // rows without elements hold nothing
  return true;
}

bool readBlock(Checker& c, const json& b, const std::string& place,
               const std::set<std::string>& deliverables, std::set<std::string>* names,
               BlockSpec* out) {
  if (!b.is_object()) return c.fail(place, "a block is an object with name and model");
  if (!onlyKeys(c, b, place, {"name", "model", "description", "settings", "inputs", "parameters"}))
    return false;
  out->place = place;
  if (!b.contains("name") || !b["name"].is_string())
    return c.fail(place + ".name", "every block needs a name (a text)");
  out->name = b["name"].get<std::string>();
  if (!plainName(out->name))
    return c.fail(place + ".name", "'" + out->name +
                                       "' is not a plain name (letters, digits, '_' and '-', at "
                                       "most 64)");
  if (!names->insert(out->name).second)
    return c.fail(place + ".name", "a second block named '" + out->name + "'");
  if (!b.contains("model") || !b["model"].is_string())
    return c.fail(place + ".model", "every block needs a model (a text)");
  out->model = b["model"].get<std::string>();
  TypeView t;
  t.type = testhost::builtinBlockType(out->model);
  if (!t.type) return c.fail(place + ".model", "no model '" + out->model + "'");
  if (!deliverables.count(out->model))
    return c.fail(place + ".model", out->model + " is not among the deliverables");
  testhost::parseSignature(t.type->signature, &t.vars, nullptr);
  if (b.contains("description") && !b["description"].is_string())
    return c.fail(place + ".description", "a description is a text");
  if (b.contains("inputs")) {
    const json& in = b["inputs"];
    if (!in.is_object()) return c.fail(place + ".inputs", "inputs are an object of variable values");
    for (auto it = in.begin(); it != in.end(); ++it) {
      VarValue v;
      if (!readInput(c, t, place + ".inputs." + it.key(), it.key(), it.value(), &v)) return false;
      out->inputs.push_back(v);
    }
  }
  if (b.contains("settings")) {
    const json& s = b["settings"];
    if (!s.is_object()) return c.fail(place + ".settings", "settings are an object of values");
    for (auto it = s.begin(); it != s.end(); ++it) {
      SettingValue v;
      v.place = place + ".settings." + it.key();
      v.name = it.key();
      const json& value = it.value();
      if (value.is_null()) {
        v.type = SettingValue::Null;
      } else if (value.is_boolean()) {
        v.type = SettingValue::Boolean;
        v.number = value.get<bool>() ? 1.0 : 0.0;
      } else if (value.is_number()) {
        v.type = SettingValue::Number;
        v.number = value.get<double>();
      } else if (value.is_string()) {
        v.type = SettingValue::Text;
        v.text = value.get<std::string>();
      } else {
        return c.fail(v.place, "a setting is a number, a boolean, a text or null");
      }
      out->settings.push_back(v);
    }
  }
  if (b.contains("parameters")) {
    const json& ps = b["parameters"];
    const std::string where = place + ".parameters";
    const std::vector<TransferParam>& known = transferParams(out->model);
    std::string names;
    for (const TransferParam& p : known) names += (names.empty() ? "" : ", ") + p.name;
    if (!ps.is_object())
      return c.fail(where, "parameters are an object: {\"name\": {\"kind\": value}}");
    for (auto it = ps.begin(); it != ps.end(); ++it) {
      const std::string pPlace = where + "." + it.key();
      const TransferParam* param = nullptr;
      for (const TransferParam& p : known)
        if (p.name == it.key()) param = &p;
      if (!param)
        return c.fail(pPlace, out->model + " takes no parameter '" + it.key() +
                                  "' by transfer (parameters: " + names + ")");
      std::string kinds;
      for (int k : param->kinds) kinds += (kinds.empty() ? "" : ", ") + paramKindWord(k);
      if (!it.value().is_object())
        return c.fail(pPlace, "a parameter is an object of kinds and values (kinds: " + kinds + ")");
      for (auto k = it.value().begin(); k != it.value().end(); ++k) {
        ParameterValue v;
        v.place = pPlace + "." + k.key();
        v.name = it.key();
        v.kind = paramKindOf(k.key());
        bool registered = false;
        for (int kind : param->kinds) registered = registered || kind == v.kind;
        if (!registered)
          return c.fail(v.place, it.key() + " is not taken as '" + k.key() + "' (kinds: " + kinds + ")");
        if (param->matrix)
          return c.fail(v.place, it.key() + " is a matrix: give it in inputs or by a connection");
        if (!doubleOf(k.value(), &v.value)) return c.fail(v.place, "a parameter value is a number or null");
        out->parameters.push_back(v);
      }
    }
  }
  return true;
}

// "block.variable" or "block.variable[i]".
bool readEnd(Checker& c, const json& v, const std::string& place, const SchemeSpec& scheme,
             size_t* block, std::string* end, TypeView* t, int* var, int64_t* element) {
  if (!v.is_string()) return c.fail(place, "a connection end is a text \"block.variable\"");
  const std::string text = v.get<std::string>();
  const size_t dot = text.find('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == text.size())
    return c.fail(place, "'" + text + "' is not \"block.variable\"");
  const std::string name = text.substr(0, dot);
  *end = text.substr(dot + 1);
  bool found = false;
  for (size_t i = 0; i < scheme.blocks.size(); ++i) {
    if (scheme.blocks[i].name == name) {
      *block = i;
      found = true;
    }
  }
  if (!found) return c.fail(place, "no block '" + name + "'");
  t->type = testhost::builtinBlockType(scheme.blocks[*block].model);
  testhost::parseSignature(t->type->signature, &t->vars, nullptr);
  std::string varName = *end;
  *element = -1;
  const size_t open = end->find('[');
  if (open != std::string::npos) {
    varName = end->substr(0, open);
    const std::string rest = end->substr(open + 1);
    char* stop = nullptr;
    const long index = std::strtol(rest.c_str(), &stop, 10);
    if (rest.empty() || stop == rest.c_str() || index < 0 || index > 0x7fffffff ||
        std::strcmp(stop, "]") != 0)
      return c.fail(place, "'" + *end + "' is not \"variable\" or \"variable[index]\"");
    *element = index;
  }
  *var = t->find(varName);
  if (*var < 0) return c.fail(place, t->noVariable(varName));
  if (*element >= 0 && t->vars[*var].letter != 'M')
    return c.fail(place, varName + " is not a matrix: it has no elements");
  return true;
}

// 'D' double, 'I' integer, 'M' + element letter for whole matrices.
std::string kindOf(const testhost::VarLayout& l, int64_t element) {
  if (element >= 0) return l.elemLetter == 'D' ? "D" : "I";
  if (l.letter == 'M') return std::string("M") + l.elemLetter;
  return l.letter == 'D' ? "D" : "I";
}

bool readConnection(Checker& c, const json& v, const std::string& place, const SchemeSpec& scheme,
                    ConnectionSpec* out) {
  if (!v.is_object()) return c.fail(place, "a connection is an object with from and to");
  if (!onlyKeys(c, v, place, {"from", "to", "signal"})) return false;
  out->place = place;
  if (!v.contains("from")) return c.fail(place + ".from", "missing");
  if (!v.contains("to")) return c.fail(place + ".to", "missing");
  TypeView ft, tt;
  int fv, tv;
  if (!readEnd(c, v["from"], place + ".from", scheme, &out->from, &out->fromEnd, &ft, &fv,
               &out->fromElement) ||
      !readEnd(c, v["to"], place + ".to", scheme, &out->to, &out->toEnd, &tt, &tv, &out->toElement))
    return false;
  if (kindOf(ft.vars[fv], out->fromElement) != kindOf(tt.vars[tv], out->toElement))
    return c.fail(place, out->fromEnd + " and " + out->toEnd + " hold different kinds of values");
  out->toVar = tt.type->varNames[tv];
  out->fromVar = ft.type->varNames[fv];
  // Without a signal of its own the copy raises the one the destination
  // watches for that input, so that the block notices the new value.
  const testhost::VarLayout& dl = tt.vars[tv];
  out->signal = defaultSignal(tt.type->name, out->toVar, out->toElement >= 0 ? dl.elemLetter : dl.letter);
  if (v.contains("signal") && (v["signal"].is_null() || v["signal"] == "")) {
    out->signal.clear();
  } else if (v.contains("signal")) {
    if (!v["signal"].is_string()) return c.fail(place + ".signal", "a signal is a variable name");
    out->signal = v["signal"].get<std::string>();
    const int s = tt.find(out->signal);
    if (s < 0) return c.fail(place + ".signal", tt.noVariable(out->signal));
    if (!isIntegerLetter(tt.vars[s].letter))
      return c.fail(place + ".signal", out->signal + " is not a signal (an integer variable)");
  }
  return true;
}

bool readRun(Checker& c, const json& v, RunSpec* out) {
  if (!v.is_object()) return c.fail("run", "run options are an object");
  if (!onlyKeys(c, v, "run", {"max_steps", "policy", "clock_step_ms"})) return false;
  if (v.contains("max_steps")) {
    int32_t n;
    if (!integerOf(v["max_steps"], 1.0, 2147483647.0, &n))
      return c.fail("run.max_steps", "a step limit is a positive integer");
    out->maxSteps = n;
  }
  if (v.contains("policy")) {
    const json& p = v["policy"];
    const std::string name = p.is_string() ? p.get<std::string>() : std::string();
    if (name == "start")
      out->policy = testhost::StepPolicy::Changes;
    else if (name == "every")
      out->policy = testhost::StepPolicy::EveryBlock;
    else
      return c.fail("run.policy",
                    "a policy is \"start\" (blocks whose Start is set or whose inputs changed) "
                    "or \"every\" (every block at every step)");
  }
  if (v.contains("clock_step_ms")) {
    int32_t ms;
    if (!integerOf(v["clock_step_ms"], 0.0, 2147483647.0, &ms))
      return c.fail("run.clock_step_ms", "a clock step is a non-negative integer of milliseconds");
    out->clockStepMs = static_cast<uint32_t>(ms);
  }
  return true;
}

bool parseDocument(Checker& c, const std::string& text, json* doc) {
  std::string place, what;
  return readJsonDocument(text, kMaxNesting, doc, &place, &what) || c.fail(place, what);
}

// A value shown in a message: short, whatever it holds.
std::string shown(const json& v) {
  std::string text = v.dump(-1, ' ', false, json::error_handler_t::replace);
  if (text.size() > 40) text = text.substr(0, 37) + "...";
  return text;
}

// An element end of a matrix whose size the scheme fixes (given in inputs
// and fed by no connection of the whole matrix) must name an element it has.
bool checkElementEnd(Checker& c, const SchemeSpec& scheme, const ConnectionSpec& conn,
                     bool source) {
  const int64_t element = source ? conn.fromElement : conn.toElement;
  if (element < 0) return true;
  const size_t block = source ? conn.from : conn.to;
  const std::string& var = source ? conn.fromVar : conn.toVar;
  for (const ConnectionSpec& other : scheme.connections)
    if (other.to == block && other.toVar == var && other.toElement < 0) return true;
  for (const VarValue& v : scheme.blocks[block].inputs) {
    if (v.name != var) continue;
    const int64_t held = static_cast<int64_t>(v.rows) * v.cols;
    if (element < held) return true;
    return c.fail(conn.place + (source ? ".from" : ".to"),
                  "element " + std::to_string(element) + " of " + var + " is beyond its end: " +
                      "the inputs give it " + std::to_string(v.rows) + " x " +
                      std::to_string(v.cols) + " elements (numbered row by row from 0)");
  }
  return true;
}

void checkScheme(Checker& c, const json& doc, SchemeSpec* scheme) {
  if (!doc.is_object()) {
    c.fail("", "a scheme is a JSON object with deliverables and blocks");
    return;
  }
  if (!onlyKeys(c, doc, "", {"description", "deliverables", "blocks", "connections", "run"}))
    return;
  auto member = [&doc](const char* key) -> const json* {
    auto it = doc.find(key);
    return it == doc.end() ? nullptr : &*it;
  };
  if (const json* d = member("description")) {
    if (!d->is_string()) {
      c.fail("description", "a description is a text");
      return;
    }
    scheme->description = d->get<std::string>();
  }
  std::set<std::string> deliverables;
  const json* d = member("deliverables");
  if (!d || !d->is_array() || d->empty()) {
    c.fail("deliverables", "a list of the deliverables to load, e.g. [\"argmax4-model\"]");
    return;
  }
  for (size_t i = 0; i < d->size(); ++i) {
    const std::string place = "deliverables[" + std::to_string(i) + "]";
    const json& entry = (*d)[i];
    const std::string name = entry.is_string() ? entry.get<std::string>() : std::string();
    if (!testhost::builtinBlockType(name)) {
      std::string known;
      for (const testhost::BlockTypeInfo& t : testhost::builtinBlockTypes())
        known += (known.empty() ? "" : ", ") + t.name;
      c.fail(place, "no deliverable '" + (entry.is_string() ? name : shown(entry)) + "' (known: " +
                        known + ")");
      return;
    }
    if (!deliverables.insert(name).second) {
      c.fail(place, name + " is listed twice");
      return;
    }
    scheme->deliverables.push_back(name);
  }
  const json* b = member("blocks");
  if (!b || !b->is_array() || b->empty()) {
    c.fail("blocks", "a list of blocks");
    return;
  }
  std::set<std::string> names;
  for (size_t i = 0; i < b->size(); ++i) {
    BlockSpec spec;
    if (!readBlock(c, (*b)[i], "blocks[" + std::to_string(i) + "]", deliverables, &names, &spec))
      return;
    scheme->blocks.push_back(std::move(spec));
  }
  if (const json* cs = member("connections")) {
    if (!cs->is_array()) {
      c.fail("connections", "a list of connections");
      return;
    }
    for (size_t i = 0; i < cs->size(); ++i) {
      ConnectionSpec spec;
      if (!readConnection(c, (*cs)[i], "connections[" + std::to_string(i) + "]", *scheme, &spec))
        return;
      scheme->connections.push_back(std::move(spec));
    }
    for (const ConnectionSpec& conn : scheme->connections)
      if (!checkElementEnd(c, *scheme, conn, true) || !checkElementEnd(c, *scheme, conn, false))
        return;
  }
  // A block does not take by transfer a value that a connection feeds it.
  for (size_t i = 0; i < scheme->blocks.size(); ++i) {
    for (const ParameterValue& p : scheme->blocks[i].parameters) {
      const char* const suffix[] = {"", "", "_min", "_max", "_step", ""};
      if (p.kind == ParamKind::Value || p.kind == ParamKind::EndStep) continue;
      const std::string var = p.name + suffix[p.kind];
      for (const ConnectionSpec& conn : scheme->connections) {
        if (conn.to == i && conn.toVar == var) {
          c.fail(p.place, var + " is fed by " + conn.place + ": the block takes no transfer of it");
          return;
        }
      }
    }
  }
  if (const json* r = member("run")) readRun(c, *r, &scheme->run);
}
}  // namespace

double hugeDouble() { return testhost::host().hugeDouble(); }

bool parseScheme(const std::string& file, const std::string& text, SchemeSpec* scheme,
                 std::string* error) {
  Checker c(file);
  *scheme = SchemeSpec();
  scheme->file = file;
  json doc;
  try {
    if (!parseDocument(c, text, &doc)) {
      *error = c.error();
      return false;
    }
    checkScheme(c, doc, scheme);
  } catch (const std::exception& e) {
    // Nothing above throws on a document it accepted; a library fault or a
    // lack of memory still ends as a message, not as an abort.
    c.fail("", std::string("cannot be read: ") + e.what());
  }
  if (!c.error().empty()) {
    *error = c.error();
    return false;
  }
  return true;
}

bool readSchemeFile(const std::string& path, SchemeSpec* scheme, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = path + ": cannot be read";
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  return parseScheme(path, text.str(), scheme, error);
}

bool settingValue(const SettingValue& value, testhost::SetupValue* setting, std::string* why) {
  const bool number = value.type == SettingValue::Number || value.type == SettingValue::Boolean;
  switch (setting->kind) {
    case testhost::SetupValue::Int:
      if (!number || !(value.number >= -2147483648.0 && value.number <= 2147483647.0) ||
          std::floor(value.number) != value.number) {
        *why = "takes an integer or a boolean";
        return false;
      }
      setting->intValue = static_cast<int32_t>(value.number);
      return true;
    case testhost::SetupValue::Double:
      if (value.type == SettingValue::Null) {
        setting->doubleValue = hugeDouble();
        return true;
      }
      if (value.type != SettingValue::Number) {
        *why = "takes a number or null";
        return false;
      }
      setting->doubleValue = value.number;
      return true;
    case testhost::SetupValue::Text:
      if (value.type != SettingValue::Text) {
        *why = "takes a text";
        return false;
      }
      if (!testhost::utf8ToCp1251(value.text, &setting->text) ||
          setting->text.find('\0') != std::string::npos) {
        *why = "holds characters that cp1251 cannot show";
        return false;
      }
      return true;
  }
  return false;
}

}  // namespace w38run
