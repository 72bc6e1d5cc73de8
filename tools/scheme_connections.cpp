// Reading the connections of a scheme: the two ends, what they hold, and
// the signal a copy sets on the destination (tools/scheme_internal.h).
#include <charconv>
#include <initializer_list>

#include "tools/models.h"
#include "tools/scheme_internal.h"

namespace w38run {
namespace schemeread {

namespace {

// An element number as an end writes it: decimal digits without sign,
// spaces or leading zeros, at most 2147483647 (the host numbers elements
// with 32 bits). Read with 64 bits, so that every build reads it alike.
bool elementIndex(const std::string& digits, int64_t* index) {
  if (digits.empty() || (digits.size() > 1 && digits[0] == '0')) return false;
  for (char ch : digits)
    if (ch < '0' || ch > '9') return false;
  uint64_t n = 0;
  const std::from_chars_result r = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (r.ec != std::errc() || n > 0x7fffffff) return false;
  *index = static_cast<int64_t>(n);
  return true;
}

// "block.variable" or "block.variable[i]".
bool readEnd(Checker& c, const json& v, const std::string& place, const SchemeSpec& scheme,
             size_t* block, std::string* end, TypeView* t, int* var, int64_t* element) {
  if (!v.is_string()) return c.fail(place, "a connection end is a text \"block.variable\"");
  const std::string text = v.get<std::string>();
  const size_t dot = text.find('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == text.size())
    return c.fail(place, quotedName(text) + " is not \"block.variable\"");
  const std::string name = text.substr(0, dot);
  *end = text.substr(dot + 1);
  bool found = false;
  for (size_t i = 0; i < scheme.blocks.size(); ++i) {
    if (scheme.blocks[i].name == name) {
      *block = i;
      found = true;
    }
  }
  if (!found) {
    std::string known;
    for (const BlockSpec& b : scheme.blocks) known += (known.empty() ? "" : ", ") + b.name;
    return c.fail(place, "no block " + quotedName(name) + " (blocks: " + known + ")");
  }
  t->type = testhost::builtinBlockType(scheme.blocks[*block].model);
  testhost::parseSignature(t->type->signature, &t->vars, nullptr);
  std::string varName = *end;
  *element = -1;
  const size_t open = end->find('[');
  if (open != std::string::npos) {
    varName = end->substr(0, open);
    const bool closed = end->back() == ']';
    if (!closed || !elementIndex(end->substr(open + 1, end->size() - open - 2), element))
      return c.fail(place, quotedName(*end) +
                               " is not \"variable\" or \"variable[index]\" (an index is 0 to "
                               "2147483647 in digits, without sign, spaces or leading zeros)");
  }
  *var = t->find(varName);
  if (*var < 0) return c.fail(place, t->noVariable(varName));
  if (*element >= 0 && t->vars[*var].letter != 'M')
    return c.fail(place, varName + " is not a matrix: it has no elements");
  return true;
}

bool roleIn(const std::string& role, std::initializer_list<const char*> roles) {
  for (const char* r : roles)
    if (role == r) return true;
  return false;
}

// A copy goes from what the source block writes to what the destination
// reads: a copy into an output or a state is overwritten by its block or
// corrupts what the block keeps; one out of an input repeats a value the
// block never computed. Connection points (the function links between
// blocks) pair only with each other.
bool checkRoles(Checker& c, const std::string& place, const SchemeSpec& scheme,
                const ConnectionSpec& conn) {
  const BlockSpec& from = scheme.blocks[conn.from];
  const BlockSpec& to = scheme.blocks[conn.to];
  const std::string fromRole = varRole(from.model, conn.fromVar).role;
  const std::string toRole = varRole(to.model, conn.toVar).role;
  const std::string both = from.name + "." + escaped(conn.fromEnd) + " (" + fromRole + ") -> " +
                           to.name + "." + escaped(conn.toEnd) + " (" + toRole + "): ";
  const char* const point = "connection point";
  if (fromRole == point || toRole == point) {
    if (fromRole == toRole) return true;
    return c.fail(place, both + "a connection point is linked only to a connection point");
  }
  if (!roleIn(fromRole, {"output", "signal out", "signal in/out", "state"}))
    return c.fail(place, both + from.name + " does not write " + conn.fromVar +
                             "; a connection comes from an output, signal out, signal in/out or state");
  if (!roleIn(toRole, {"input", "signal in", "signal in/out"}))
    return c.fail(place, both + to.name + " does not read " + conn.toVar +
                             "; a connection goes to an input, signal in or signal in/out");
  return true;
}

// A destination takes one connection: two copies into one variable, or
// into one element and the whole matrix, overwrite each other at every
// step. Connection points are links between blocks, not values, and a
// block may have several.
bool checkOneFeed(Checker& c, const std::string& place, const SchemeSpec& scheme,
                  const ConnectionSpec& conn) {
  const BlockSpec& to = scheme.blocks[conn.to];
  if (varRole(to.model, conn.toVar).role == "connection point") return true;
  const std::string ends = scheme.blocks[conn.from].name + "." + escaped(conn.fromEnd) + " -> " +
                           to.name + "." + escaped(conn.toEnd) + ": ";
  const std::string whole = to.name + "." + conn.toVar;
  for (const ConnectionSpec& other : scheme.connections) {
    if (other.to != conn.to || other.toVar != conn.toVar) continue;
    const std::string by = " by " + other.place;
    if (other.toElement < 0 && conn.toElement < 0)
      return c.fail(place, ends + whole + " is already fed" + by +
                               "; a variable takes one connection");
    if (other.toElement == conn.toElement)
      return c.fail(place, ends + to.name + "." + escaped(conn.toEnd) + " is already fed" + by +
                               "; an element takes one connection");
    const std::string wholeRule = "; a matrix fed whole takes no other connection";
    if (other.toElement < 0)
      return c.fail(place, ends + to.name + "." + escaped(conn.toEnd) + " is already fed" + by +
                               ", into the whole of " + whole + wholeRule);
    if (conn.toElement < 0)
      return c.fail(place, ends + whole + " is already fed in part" + by + ", into " + to.name +
                               "." + escaped(other.toEnd) + wholeRule);
  }
  return true;
}

// A connection's signal writes its destination's variable too: a variable
// one connection feeds and another sets as its signal is written twice
// each step, and the block clears the signal it takes, so the copy sets it
// anew at every step. Connections may share a signal (two inputs both
// raising InputsUpdated).
bool checkSignalFeeds(Checker& c, const std::string& place, const SchemeSpec& scheme,
                      const ConnectionSpec& conn) {
  const std::string to = scheme.blocks[conn.to].name;
  const auto ends = [&scheme](const ConnectionSpec& k) {
    return scheme.blocks[k.from].name + "." + escaped(k.fromEnd) + " -> " +
           scheme.blocks[k.to].name + "." + escaped(k.toEnd);
  };
  const std::string rule = "; a variable a connection feeds is no other connection's signal";
  for (const ConnectionSpec& other : scheme.connections) {
    if (other.to != conn.to) continue;
    if (!other.signal.empty() && other.signal == conn.toVar)
      return c.fail(place, ends(conn) + ": " + to + "." + conn.toVar + " is the signal of " +
                               other.place + " (" + ends(other) + ")" + rule);
    if (!conn.signal.empty() && conn.signal == other.toVar)
      return c.fail(place, ends(conn) + ": its signal " + to + "." + conn.signal +
                               " is fed by " + other.place + " (" + ends(other) + ")" + rule);
  }
  return true;
}

// The signal a connection sets on its destination: a variable the block
// reads as a signal. Setting any other would write into what the block
// computes or keeps (its phase, its results).
bool checkSignal(Checker& c, const std::string& place, const BlockSpec& to, const TypeView& t,
                 const std::string& signal) {
  if (t.find(signal) < 0) return c.fail(place, t.noVariable(signal));
  const std::string role = varRole(to.model, signal).role;
  if (roleIn(role, {"signal in", "signal in/out"})) return true;
  std::string signals;
  for (const std::string& v : t.type->varNames)
    if (t.find(v) >= 0 && roleIn(varRole(to.model, v).role, {"signal in", "signal in/out"}))
      signals += (signals.empty() ? "" : ", ") + v;
  return c.fail(place, to.name + " does not read " + signal + " as a signal" +
                           (role.empty() ? std::string() : " (its role: " + role + ")") +
                           "; a connection's signal is a signal in or signal in/out of its "
                           "destination (" + to.name + ": " + signals + "), or \"\" for none");
}

// 'D' double, 'I' integer, 'M' + element letter for whole matrices.
std::string kindOf(const testhost::VarLayout& l, int64_t element) {
  if (element >= 0) return l.elemLetter == 'D' ? "D" : "I";
  if (l.letter == 'M') return std::string("M") + l.elemLetter;
  return l.letter == 'D' ? "D" : "I";
}

}  // namespace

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
  out->toVar = tt.type->varNames[tv];
  out->fromVar = ft.type->varNames[fv];
  if (!checkRoles(c, place, scheme, *out)) return false;
  if (kindOf(ft.vars[fv], out->fromElement) != kindOf(tt.vars[tv], out->toElement))
    return c.fail(place, escaped(out->fromEnd) + " and " + escaped(out->toEnd) +
                             " hold different kinds of values");
  if (!checkOneFeed(c, place, scheme, *out)) return false;
  // Without a signal of its own the copy raises the one the destination
  // watches for that input, so that the block notices the new value.
  const testhost::VarLayout& dl = tt.vars[tv];
  out->signal = defaultSignal(tt.type->name, out->toVar, out->toElement >= 0 ? dl.elemLetter : dl.letter);
  if (v.contains("signal") && (v["signal"].is_null() || v["signal"] == "")) {
    out->signal.clear();
  } else if (v.contains("signal")) {
    if (!v["signal"].is_string()) return c.fail(place + ".signal", "a signal is a variable name");
    out->signal = v["signal"].get<std::string>();
    if (!checkSignal(c, place + ".signal", scheme.blocks[out->to], tt, out->signal)) return false;
  }
  return checkSignalFeeds(c, place, scheme, *out);
}

}  // namespace schemeread
}  // namespace w38run
