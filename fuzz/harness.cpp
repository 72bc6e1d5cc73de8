/*
 * Implements the shared fuzz harness: the deliverable libraries are loaded once into a
 * process-wide map, and each input then runs between beginInput and endInput. While an input runs,
 * a host fault goes to fail, whose abort() makes libFuzzer keep the input. The block helpers
 * (prepareModelFiles, newBlock, setSmallRanges, capStepWork, run) assume the host was reset by
 * beginInput and the libraries were loaded by loadDeliverables. Bytes turns the raw input into
 * integers, doubles and texts, and gives zeros once the input is used up.
 */
#include "fuzz/harness.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "testhost/exports.h"
#include "testhost/paths.h"
#include "testhost/models.h"
#include "testhost/scheme.h"
#include "testhost/tool.h"

namespace w38fuzz {

namespace {

void onHostFault(const char* message) { fail(std::string("host fault: ") + message); }

// A function-local static, so the map exists when LLVMFuzzerInitialize first uses it, and it
// outlives every input.
std::map<std::string, testhost::Library*>& loaded() {
  static std::map<std::string, testhost::Library*> libraries;
  return libraries;
}

}  // namespace

const std::vector<std::string>& deliverableTypes() {
  static const std::vector<std::string> types = {"argmax4-model", "argmax5-model", "argmax2-model",
                                                 "simplecalc4-model", "simplecalc5-model"};
  return types;
}

std::string deliverablePath(const std::string& type) {
  if (type == "argmax4-model") return W38_FUZZ_ARGMAX4_MODEL;
  if (type == "argmax5-model") return W38_FUZZ_ARGMAX5_MODEL;
  if (type == "argmax2-model") return W38_FUZZ_ARGMAX2_MODEL;
  if (type == "simplecalc4-model") return W38_FUZZ_SIMPLECALC4_MODEL;
  if (type == "simplecalc5-model") return W38_FUZZ_SIMPLECALC5_MODEL;
  // fail is [[noreturn]], so no value has to follow it.
  fail("no deliverable of type " + type);
}

void loadDeliverables() {
  testhost::Host& h = testhost::host();
  for (const std::string& type : deliverableTypes()) {
    testhost::Library* lib = h.loadLibrary(deliverablePath(type));
    if (!lib) fail("cannot load " + type + ": " + h.lastLoadError());
    loaded()[type] = lib;
  }
  // From here on the libraries belong to no input.
  h.reset();
}

testhost::Library* deliverable(const std::string& type) {
  // operator[] inserts a null entry for an unknown type, which then ends in fail.
  testhost::Library* lib = loaded()[type];
  if (!lib) fail("the deliverable " + type + " is not loaded (loadDeliverables)");
  return lib;
}

void beginInput() {
  testhost::Host& h = testhost::host();
  // The hook is off while the host is reset and the clock set, and comes on only for the input's
  // own work.
  h.setFailureHook(nullptr);
  h.beginTest();
  h.setClock(0);
  h.setFailureHook(&onHostFault);
}

void endInput() {
  testhost::Host& h = testhost::host();
  // The hook goes off before endTest, so every leftover problem is gathered into one report
  // instead of stopping at the first.
  h.setFailureHook(nullptr);
  const std::vector<std::string> problems = h.endTest();
  if (problems.empty()) return;
  std::string all;
  for (const std::string& p : problems) all += "\n  " + p;
  fail("the input left problems:" + all);
}

bool showing() {
  // The environment is read once per process.
  static const bool on = std::getenv("W38FUZZ_SHOW") != nullptr;
  return on;
}

void fail(const std::string& what) {
  std::fprintf(stderr, "\n==w38fuzz== %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

void prepareModelFiles() {
  const struct {
    const char* path;
    const char* kind;
  } templates[] = {{"$ZELINCLUDE$\\ZelW38Mk2\\OkvW38Mk2ArgMax.mdl", "ArgMax"},
                   {"$ZELINCLUDE$\\ZelW38Mk2\\OkvW38Mk2SimpleCalc.mdl", "SimpleCalc"}};
  for (const auto& t : templates) {
    std::string full;
    if (!testhost::resolveFullPath(t.path, nullptr, &full) ||
        !testhost::writeFile(full, testhost::toolTemplateText(t.kind, "template body\n")))
      fail(std::string("cannot write the template ") + t.path);
  }
  testhost::setModelModule(1, "module text", nullptr);
  testhost::standInTool().install();
}

std::string modelText(const std::string& type, const std::string& functionText) {
  // Types that begin with "argmax" get the ArgMax tool text with "y,gamma" and 0; the rest, e.g.
  // "simplecalc4-model", get SimpleCalc with "" and -1.
  const bool argMax = type.compare(0, 6, "argmax") == 0;
  return testhost::toolModelText(argMax ? "ArgMax" : "SimpleCalc", type + ".mdl",
                                 argMax ? "y,gamma" : "", argMax ? 0 : -1, functionText,
                                 "model body\n");
}

testhost::Block* newBlock(const std::string& type, const std::string& name,
                          std::string* modelPath) {
  testhost::Host& h = testhost::host();
  testhost::Block* b = h.createBlock(deliverable(type), *testhost::builtinBlockType(type));
  if (h.initBlock(b) != 0) fail(type + " refused its own variable list");
  testhost::scheme().setName(b, name);
  // Only blocks that have this variable get it set.
  if (h.varIndex(b, "FuncInputsChanged") >= 0) h.setVar(b, "FuncInputsChanged", 1);
  const std::string path = testhost::writeBlockModel(b, "$ZELINCLUDE$\\Models\\" + name + ".mdl",
                                                     modelText(type, "F\nTown\nX\n|own"));
  if (path.empty()) fail("cannot write the model file of " + name);
  if (modelPath) *modelPath = path;
  return b;
}

void setSmallRanges(testhost::Block* b) {
  testhost::Host& h = testhost::host();
  const struct {
    const char* name;
    double value;
  } values[] = {{"y_min", 0},     {"y_max", 2},     {"y_step", 0.5},
                {"gamma_min", 0}, {"gamma_max", 1}, {"gamma_step", 0.25},
                {"gamma", 0.5},   {"r", 1},         {"lambda", 1}};
  // Variables a block lacks are skipped, so one table serves both kinds.
  for (const auto& v : values)
    if (h.varIndex(b, v.name) >= 0) h.setVar(b, v.name, v.value);
}

// For an unknown setting the result is false and *bound stays untouched.
bool stepWorkCap(const std::string& setting, double* bound) {
  static const struct {
    const char* name;
    double bound;
  } caps[] = {{"tactcount_setup", 200},
              {"DfCycles_setup", 8},
              {"Tab_DfCycles_setup", 8},
              {"ChunkSizeMb_setup", 4},
              {"StartCycles_setup", 4}};
  for (const auto& c : caps) {
    if (setting == c.name) {
      *bound = c.bound;
      return true;
    }
  }
  return false;
}

void capStepWork(testhost::Block* b) {
  testhost::Host& h = testhost::host();
  const std::string saved = h.saveText(b);
  std::string frame;
  const char* pos = saved.c_str();
  std::string last, name;
  // The saved text is walked word by word: a word after "var" is a setting name, and the next word
  // is its value. For example, "var DfCycles_setup 20" adds " var DfCycles_setup 8". A value that
  // parses as NaN also fails the <= test and is capped.
  for (;;) {
    char stop = 0;
    const std::string word = zelGetTextWord(pos, &pos, &stop, 0);
    if (stop == 0) break;
    double bound = 0.0;
    if (last == "var") {
      name = word;
    } else if (!name.empty()) {
      if (stepWorkCap(name, &bound) && !(std::strtod(word.c_str(), nullptr) <= bound))
        frame += " var " + name + " " + std::to_string(static_cast<int>(bound));
      name.clear();
    }
    last = word;
  }
  // Only the capped settings are loaded back; the others keep their values.
  if (!frame.empty()) h.loadText(b, "zelbmodsetupparameters begin" + frame + " end");
}

int run(testhost::Block* b, int maxSteps) {
  testhost::Host& h = testhost::host();
  // Mode 10 starts the calculation. Start is then cleared before each mode 2 step, so the block
  // must set it again to ask for another step.
  h.call(b, 10);
  int steps = 0;
  while (steps < maxSteps && h.getVar(b, "Start") != 0) {
    h.setVar(b, "Start", 0);
    h.call(b, 2);
    ++steps;
  }
  return steps;
}

uint32_t Bytes::below(uint32_t n) {
  // n <= 1 reads nothing. Otherwise one byte is read for n up to 256, two up to 65536, four above.
  // For n = 1000 with bytes 0x12 0x34 the value is 4660 % 1000 = 660.
  if (n <= 1) return 0;
  uint32_t v = byte();
  if (n > 0x100) v = v << 8 | byte();
  if (n > 0x10000) v = v << 16 | uint32_t(byte()) << 8 | byte();
  return v % n;
}

int32_t Bytes::int32() {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = v << 8 | byte();
  return static_cast<int32_t>(v);
}

double Bytes::real() {
  // Mostly small values that make sense as data, sometimes any bit pattern.
  const uint8_t how = byte();
  // For 192 of 256 selector values, int32 % 20001 lies in -20000..20000, so the result lies in
  // -200.00..200.00; e.g. 12345 gives 123.45.
  if (how < 0xC0) return (static_cast<int32_t>(int32()) % 20001) / 100.0;
  uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits = bits << 8 | byte();
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

std::string Bytes::text(size_t max, bool noNul) {
  // The length comes from below(max + 1), so it is one byte when max < 256; the text is shorter
  // when the input ends first.
  size_t n = below(static_cast<uint32_t>(max + 1));
  std::string out;
  while (n-- && !empty()) {
    char c = static_cast<char>(byte());
    if (c == 0 && noNul) break;
    out += c;
  }
  return out;
}

std::string Bytes::rest() {
  // All remaining bytes are taken, and every later read gives zeros.
  std::string out(reinterpret_cast<const char*>(p_), left());
  p_ = end_;
  return out;
}

}  // namespace w38fuzz
