// Reading and checking the runner's scheme file as a whole: the document,
// its top-level keys, the deliverables and the run options; the blocks and
// connections are read by their own files (tools/scheme_file.h,
// tools/scheme_internal.h).
#include <new>

#include "tools/input_file.h"
#include "tools/json_reader.h"
#include "tools/message_text.h"
#include "tools/process.h"
#include "tools/scheme_internal.h"

namespace w38run {

namespace {

using schemeread::Checker;
using schemeread::json;

// Each option is optional; one left out keeps its RunSpec default, because parseScheme resets the
// scheme before reading.
bool readRun(Checker& c, const json& v, RunSpec* out) {
  if (!v.is_object()) return c.fail("run", "run options are an object");
  if (!schemeread::onlyKeys(c, v, "run", {"max_steps", "policy", "clock_step_ms"})) return false;
  if (v.contains("max_steps")) {
    int32_t n;
    // kMaxStepLimit is the int32_t maximum, so n holds any accepted value; the least is 1, so zero
    // steps is refused.
    const double most = static_cast<double>(kMaxStepLimit);
    if (!schemeread::integerOf(v["max_steps"], 1.0, most, false, &n))
      return c.fail("run.max_steps", "a step limit is " + schemeread::integerKind(1.0, most, false) +
                                         ", not " + schemeread::shown(v["max_steps"]));
    out->maxSteps = n;
  }
  if (v.contains("policy")) {
    const json& p = v["policy"];
    // A value that is not a text becomes an empty name, matches neither word and is refused with
    // its shown value. "start" selects StepPolicy::Changes, not a policy of its own name.
    const std::string name = p.is_string() ? p.get<std::string>() : std::string();
    if (name == "start")
      out->policy = testhost::StepPolicy::Changes;
    else if (name == "every")
      out->policy = testhost::StepPolicy::EveryBlock;
    else
      return c.fail("run.policy",
                    "a policy is \"start\" (blocks whose Start is set or whose inputs changed) "
                    "or \"every\" (every block at every step), not " + schemeread::shown(p));
  }
  if (v.contains("clock_step_ms")) {
    int32_t ms;
    // 0 is accepted and means the real clock, as RunSpec's default.
    if (!schemeread::integerOf(v["clock_step_ms"], 0.0, 2147483647.0, false, &ms))
      return c.fail("run.clock_step_ms", "a clock step is a number of milliseconds: " +
                                             schemeread::integerKind(0.0, 2147483647.0, false) +
                                             ", not " + schemeread::shown(v["clock_step_ms"]));
    // ms is at least 0 here, so the conversion to uint32_t keeps its value.
    out->clockStepMs = static_cast<uint32_t>(ms);
    // The test clock is the stand-in's; where the libraries read the
    // system's own, a run on it would be on the real clock unawares.
    if (ms != 0 && clockStepUnavailable())
      return c.fail("run.clock_step_ms", std::string(clockStepUnavailable()) +
                                             "; leave clock_step_ms out (or 0) to run on the real clock");
  }
  return true;
}

// readJsonDocument reports its own place and message; only on failure are they handed to the
// checker, whose result becomes this one.
bool parseDocument(Checker& c, const std::string& text, JsonDocument* doc) {
  std::string place, what;
  return readJsonDocument(text, kMaxNesting, doc, &place, &what) || c.fail(place, what);
}

bool readDeliverables(Checker& c, const json* d, std::set<std::string>* deliverables,
                      SchemeSpec* scheme) {
  // A missing key, a non-array and an empty array all fail with the same message.
  if (!d || !d->is_array() || d->empty())
    return c.fail("deliverables", "a list of the deliverables to load, e.g. [\"argmax4-model\"]");
  for (size_t i = 0; i < d->size(); ++i) {
    const std::string place = "deliverables[" + std::to_string(i) + "]";
    const json& entry = (*d)[i];
    const std::string name = entry.is_string() ? entry.get<std::string>() : std::string();
    // An entry that is not a text is shown as its JSON value in the message rather than as a name.
    if (!testhost::builtinBlockType(name))
      return c.fail(place, "no deliverable " +
                               (entry.is_string() ? quotedName(name)
                                                  : "'" + schemeread::shown(entry) + "'") +
                               " (known: " + schemeread::knownModels() + ")");
    // Duplicates are refused.
    if (!deliverables->insert(name).second) return c.fail(place, name + " is listed twice");
    // The set serves readBlock's membership test; the vector keeps the file's order for the
    // scheme.
    scheme->deliverables.push_back(name);
  }
  return true;
}

// Each failure is recorded in c and ends the reading; parseScheme judges the outcome from
// c.error(). Order matters: deliverables before blocks (models are checked against them), blocks
// before connections (ends are resolved by name against scheme->blocks), and checkAcross last.
void checkScheme(Checker& c, const json& doc, SchemeSpec* scheme) {
  if (!doc.is_object()) {
    c.fail("", "a scheme is a JSON object with deliverables and blocks");
    return;
  }
  if (!schemeread::onlyKeys(c, doc, "", {"description", "deliverables", "blocks", "connections", "run"}))
    return;
  // Gives null for an absent key, so each optional part is read only if present.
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
  if (!readDeliverables(c, member("deliverables"), &deliverables, scheme)) return;
  const json* b = member("blocks");
  if (!b || !b->is_array() || b->empty()) {
    c.fail("blocks", "a list of blocks");
    return;
  }
  std::set<std::string> names;
  for (size_t i = 0; i < b->size(); ++i) {
    BlockSpec spec;
    if (!schemeread::readBlock(c, (*b)[i], "blocks[" + std::to_string(i) + "]", deliverables,
                               &names, &spec))
      return;
    scheme->blocks.push_back(std::move(spec));
  }
  if (const json* cs = member("connections")) {
    if (!cs->is_array()) {
      c.fail("connections", "a list of connections");
      return;
    }
    // Each connection is checked against those pushed before it, so a clash between two feeds is
    // reported at the later one.
    for (size_t i = 0; i < cs->size(); ++i) {
      ConnectionSpec spec;
      if (!schemeread::readConnection(c, (*cs)[i], "connections[" + std::to_string(i) + "]",
                                      *scheme, &spec))
        return;
      scheme->connections.push_back(std::move(spec));
    }
  }
  // Cross checks run only once every block and connection has been read.
  if (!schemeread::checkAcross(c, *scheme)) return;
  // readRun's result is not tested: a failure is already recorded in c, and nothing follows it.
  if (const json* r = member("run")) readRun(c, *r, &scheme->run);
}

}  // namespace

bool parseScheme(const std::string& file, const std::string& text, SchemeSpec* scheme,
                 std::string* error) {
  // The checker carries the file name for every message. The scheme is reset next, so a reused
  // SchemeSpec keeps nothing from an earlier read.
  Checker c(file);
  *scheme = SchemeSpec();
  scheme->file = file;
  JsonDocument doc;
  // std::bad_alloc is rethrown to the caller; any other std::exception becomes a message at the
  // document's top place.
  try {
    if (!parseDocument(c, text, &doc)) {
      *error = c.error();
      return false;
    }
    checkScheme(c, doc.value, scheme);
  } catch (const std::bad_alloc&) {
    // The runner's lack of memory, not the file's fault: its top reports it.
    throw;
  } catch (const std::exception& e) {
    // Nothing above throws on a document it accepted; a library fault
    // still ends as a message, not as an abort.
    c.fail("", std::string("cannot be read: ") + e.what());
  }
  // Success is judged by the checker alone, since checkScheme returns nothing.
  if (!c.error().empty()) {
    *error = c.error();
    return false;
  }
  return true;
}

bool readSchemeFile(const std::string& path, SchemeSpec* scheme, std::string* error,
                    size_t maxBytes) {
  std::string text;
  // readInputFile bounds the text by maxBytes and sets *error itself on failure.
  if (!readInputFile(path, "scheme file", maxBytes, &text, error)) return false;
  return parseScheme(path, text, scheme, error);
}

}  // namespace w38run
