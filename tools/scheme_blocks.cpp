// Reading the blocks of a scheme: name, model, inputs, settings and the
// parameters taken by transfer (tools/scheme_internal.h).
#include "semiauto/transfer_records.h"
#include "tools/models.h"
#include "tools/scheme_internal.h"

namespace w38run {
namespace schemeread {

namespace {

// Names of blocks become parts of file names and connection ends: letters,
// digits, '_' and '-' only.
bool plainName(const std::string& name) {
  // Empty names and names over 64 characters fail before the scan. For example, "pid-1" passes and
  // "pid.1" fails at the '.'. A dot would also split a connection end "block.variable" at the
  // wrong place, since the first '.' ends the block name.
  if (name.empty() || name.size() > 64) return false;
  for (char ch : name) {
    // Only ASCII ranges pass, so every byte of a multi-byte UTF-8 letter is refused.
    const bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
                    (ch >= '0' && ch <= '9') || ch == '_' || ch == '-';
    if (!ok) return false;
  }
  return true;
}

// The settings as plain values; their names and kinds are the block's, and
// checked once it exists.
bool readSettings(Checker& c, const json& s, const std::string& place, BlockSpec* out) {
  if (!s.is_object()) return c.fail(place, "settings are an object of values");
  // Every key is kept whatever its name; whether the block has such a setting is checked later, so
  // an unknown name passes here.
  for (auto it = s.begin(); it != s.end(); ++it) {
    SettingValue v;
    v.place = keyPlace(place, it.key());
    v.name = it.key();
    const json& value = it.value();
    v.shown = shown(value);
    // switchSetting is looked up by out->model, so the model must be read before the settings, as
    // readBlock does.
    v.booleans = switchSetting(out->model, v.name);
    if (value.is_null()) {
      v.type = SettingValue::Null;
    } else if (value.is_boolean()) {
      v.type = SettingValue::Boolean;
      // A boolean keeps its number too, e.g. true becomes 1.0, so a switch setting can be given as
      // true or 1.
      v.number = value.get<bool>() ? 1.0 : 0.0;
    } else if (value.is_number()) {
      v.type = SettingValue::Number;
      // Integers are read as doubles here too, e.g. 3 becomes 3.0.
      v.number = value.get<double>();
    } else if (value.is_string()) {
      v.type = SettingValue::Text;
      v.text = value.get<std::string>();
    } else {
      // Arrays and objects are refused; the first one ends the reading, and settings already
      // pushed stay in out.
      return c.fail(v.place, "a setting is a number, a boolean, a text or null");
    }
    out->settings.push_back(v);
  }
  return true;
}

// {"name": {"kind": value}} for the names and kinds the model registers.
bool readParameters(Checker& c, const json& ps, const std::string& where, BlockSpec* out) {
  // The registered names and kinds come from the model, so out->model must be set first; names is
  // joined only for messages, e.g. "x, y".
  const std::vector<TransferParam>& known = transferParams(out->model);
  std::string names;
  for (const TransferParam& p : known) names += (names.empty() ? "" : ", ") + p.name;
  if (!ps.is_object())
    return c.fail(where, "parameters are an object: {\"name\": {\"kind\": value}}");
  for (auto it = ps.begin(); it != ps.end(); ++it) {
    const std::string pPlace = keyPlace(where, it.key());
    const TransferParam* param = nullptr;
    // Linear search by name; if the registered list repeated a name, the last match would win.
    for (const TransferParam& p : known)
      if (p.name == it.key()) param = &p;
    if (!param)
      return c.fail(pPlace, out->model + " takes no parameter " + quotedName(it.key()) +
                                " by transfer (parameters: " + names + ")");
    std::string kinds;
    for (int k : param->kinds) kinds += (kinds.empty() ? "" : ", ") + paramKindWord(k);
    if (!it.value().is_object())
      return c.fail(pPlace, "a parameter is an object of kinds and values (kinds: " + kinds + ")");
    // Each kind under one parameter becomes its own ParameterValue carrying the parameter's name,
    // so a parameter given with two kinds yields two entries.
    for (auto k = it.value().begin(); k != it.value().end(); ++k) {
      ParameterValue v;
      v.place = keyPlace(pPlace, k.key());
      v.name = it.key();
      v.kind = paramKindOf(k.key());
      bool registered = false;
      // A kind is accepted only if it equals one of param->kinds, so a key that maps to no
      // registered kind fails here.
      for (int kind : param->kinds) registered = registered || kind == v.kind;
      if (!registered)
        return c.fail(v.place, it.key() + " is not taken as " + quotedName(k.key()) + " (kinds: " +
                                   kinds + ")");
      // A matrix parameter is refused even with a registered kind: its value comes only from
      // inputs or a connection.
      if (param->matrix)
        return c.fail(v.place, it.key() + " is a matrix: give it in inputs or by a connection");
      if (!doubleOf(k.value(), &v.value)) return c.fail(v.place, "a parameter value is a number or null");
      out->parameters.push_back(v);
    }
  }
  return true;
}

}  // namespace

// Fields are read in order (name, model, then the parts that need the model). out fills as it
// goes, so after a failure it holds a partial block.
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
    return c.fail(place + ".name", quotedName(out->name) +
                                       " is not a plain name (letters, digits, '_' and '-', at "
                                       "most 64)");
  // The name goes into the shared set before the model is checked, and duplicates are caught
  // against every block read before this one.
  if (!names->insert(out->name).second)
    return c.fail(place + ".name", "a second block named '" + out->name + "'");
  if (!b.contains("model") || !b["model"].is_string())
    return c.fail(place + ".model", "every block needs a model (a text)");
  out->model = b["model"].get<std::string>();
  TypeView t;
  // An unknown model gives a null type; the test comes before t.type is dereferenced when the
  // signature is parsed.
  t.type = testhost::builtinBlockType(out->model);
  if (!t.type)
    return c.fail(place + ".model",
                  "no model " + quotedName(out->model) + " (known: " + knownModels() + ")");
  // A known model must also be listed in the scheme's deliverables.
  if (!deliverables.count(out->model))
    return c.fail(place + ".model", out->model + " is not among the deliverables");
  // The signature's variable layouts fill t.vars, which readInput uses to check and convert each
  // input by its variable.
  testhost::parseSignature(t.type->signature, &t.vars, nullptr);
  if (b.contains("description") && !b["description"].is_string())
    return c.fail(place + ".description", "a description is a text");
  if (b.contains("inputs")) {
    const json& in = b["inputs"];
    if (!in.is_object()) return c.fail(place + ".inputs", "inputs are an object of variable values");
    for (auto it = in.begin(); it != in.end(); ++it) {
      VarValue v;
      if (!readInput(c, t, keyPlace(place + ".inputs", it.key()), it.key(), it.value(), &v))
        return false;
      out->inputs.push_back(v);
    }
  }
  // Settings and parameters come after the model is known, since both look things up by
  // out->model.
  if (b.contains("settings") && !readSettings(c, b["settings"], place + ".settings", out))
    return false;
  if (b.contains("parameters") && !readParameters(c, b["parameters"], place + ".parameters", out))
    return false;
  return true;
}

}  // namespace schemeread
}  // namespace w38run
