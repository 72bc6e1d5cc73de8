// Reading the plain values of a scheme: object keys, integers, numbers,
// the inputs of a block as its variables' layouts take them, and the
// settings as a block's own list types them (tools/scheme_internal.h).
#include <cmath>

#include "testhost/paths.h"
#include "tools/message_text.h"
#include "tools/models.h"
#include "tools/scheme_internal.h"

namespace w38run {
namespace schemeread {

namespace {

// The range of an integer cell of the letter, as the host stores it.
void integerRange(char letter, double* lo, double* hi) {
  switch (letter) {
    case 'H': *lo = -32768.0; *hi = 32767.0; break;
    case 'I': *lo = -2147483648.0; *hi = 2147483647.0; break;
    default: *lo = 0.0; *hi = 255.0; break;  // one-byte cells
  }
}

// Booleans stand for the one-byte cells (signals, logicals), not for the
// integers proper.
bool takesBoolean(char letter) { return letter != 'H' && letter != 'I'; }

std::string kindName(char letter) {
  if (letter == 'D') return "a number or null";
  double lo, hi;
  integerRange(letter, &lo, &hi);
  return integerKind(lo, hi, takesBoolean(letter));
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
  if (!integerOf(v, lo, hi, takesBoolean(elemLetter), &i)) return false;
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

}  // namespace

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
      return c.fail(keyPlace(place, it.key()), "unknown key (expected " + joinKeys(keys) + ")");
  }
  return true;
}

std::string keyPlace(const std::string& place, const std::string& key) {
  return (place.empty() ? "" : place + ".") + escaped(key);
}

std::string shown(const json& v) {
  // A text as JSON writes it when it is plain, else as escaped() quotes it
  // (JSON leaves DEL and the C1 controls as they are).
  const std::string dump = v.dump(-1, ' ', false, json::error_handler_t::replace);
  std::string text = v.is_string() && !plainText(v.get<std::string>())
                         ? escaped(v.get<std::string>())
                         : escaped(dump);
  if (text.size() > 40) {
    // Cut before a character, not inside one.
    size_t cut = 37;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xc0) == 0x80) --cut;
    text = text.substr(0, cut) + "...";
  }
  return text;
}

std::string knownModels() {
  std::string known;
  for (const testhost::BlockTypeInfo& t : testhost::builtinBlockTypes())
    known += (known.empty() ? "" : ", ") + t.name;
  return known;
}

bool isIntegerLetter(char letter) {
  return letter == 'S' || letter == 'C' || letter == 'L' || letter == 'H' || letter == 'I';
}

bool integerOf(const json& v, double lo, double hi, bool booleans, int32_t* out) {
  double d;
  if (v.is_boolean() && booleans)
    d = v.get<bool>() ? 1.0 : 0.0;
  else if (v.is_number())
    d = v.get<double>();
  else
    return false;
  if (!(d >= lo && d <= hi) || std::floor(d) != d) return false;
  *out = static_cast<int32_t>(d);
  return true;
}

std::string integerKind(double lo, double hi, bool booleans) {
  return "an integer from " + std::to_string(static_cast<int64_t>(lo)) + " to " +
         std::to_string(static_cast<int64_t>(hi)) + (booleans ? " or a boolean" : "");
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

namespace {
// A variable the block does not use (--describe does not list it) is none
// of the scheme's either.
bool offered(const std::string& model, const std::string& var) {
  return !var.empty() && varRole(model, var).role != "unused";
}
}  // namespace

int TypeView::find(const std::string& name) const {
  for (size_t i = 0; i < type->varNames.size() && i < vars.size(); ++i)
    if (type->varNames[i] == name && offered(type->name, name)) return static_cast<int>(i);
  return -1;
}

std::string TypeView::noVariable(const std::string& name) const {
  std::string known;
  for (const std::string& v : type->varNames)
    if (offered(type->name, v)) known += (known.empty() ? "" : ", ") + v;
  return type->name + " has no variable " + quotedName(name) + " (variables: " + known + ")";
}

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
    if (!integerOf(v, lo, hi, takesBoolean(l.letter), &out->integer))
      return c.fail(place, name + " takes " + kindName(l.letter) + ", not " + shown(v));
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
                      "an element of " + name + " takes " + kindName(l.elemLetter) + ", not " +
                          shown(v[r][k]));
    }
  }
  if (out->rows > 0 && out->cols == 0) out->rows = 0;  // rows without elements hold nothing
  return true;
}

}  // namespace schemeread

double hugeDouble() { return testhost::host().hugeDouble(); }

bool settingValue(const SettingValue& value, testhost::SetupValue* setting, std::string* why) {
  switch (setting->kind) {
    case testhost::SetupValue::Int: {
      // As the integer variables: a whole number; a boolean only for a
      // switch, as for the one-byte logicals.
      const double lo = -2147483648.0, hi = 2147483647.0;
      const bool number = value.type == SettingValue::Number ||
                          (value.type == SettingValue::Boolean && value.booleans);
      int32_t n = 0;
      if (!number || !schemeread::integerOf(schemeread::json(value.number), lo, hi, false, &n)) {
        *why = "takes " + schemeread::integerKind(lo, hi, value.booleans) + ", not " + value.shown;
        return false;
      }
      setting->intValue = n;
      return true;
    }
    case testhost::SetupValue::Double:
      if (value.type == SettingValue::Null) {
        setting->doubleValue = hugeDouble();
        return true;
      }
      if (value.type != SettingValue::Number) {
        *why = "takes a number or null, not " + value.shown;
        return false;
      }
      setting->doubleValue = value.number;
      return true;
    case testhost::SetupValue::Text:
      if (value.type != SettingValue::Text) {
        *why = "takes a text, not " + value.shown;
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
