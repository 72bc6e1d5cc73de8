// The runner's scheme files: any text is read as a scheme; a scheme that
// reads runs in the stand-in with its step count capped. Invariant: a clear
// error (one line that names the file) or a finished run, never an abort, a
// crash or a sanitizer report; and nothing printed holds a control
// character or a byte that is not UTF-8, whatever the scheme's text.
//
// The harness uses the runner only through parseScheme and runScheme. It
// keeps each run small, as a fuzz run must be: at most kStepCap steps on the
// fake clock, the settings that multiply a step's work lowered, and no grid
// of more than kGridPoints points per parameter. Texts nested beyond the
// reader's limit and numbers beyond the double range must come back as
// errors like any other.
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>

#include "fuzz/harness.h"
#include "tools/message_text.h"
#include "tools/runner.h"
#include "tools/scheme_file.h"

namespace {

using w38fuzz::fail;

const int64_t kStepCap = 200;
const double kGridPoints = 1e4;

// Lowers the numeric settings that multiply a step's work to their bounds.
void capSettings(w38run::BlockSpec& b) {
  for (w38run::SettingValue& s : b.settings) {
    double bound = 0.0;
    if (w38fuzz::stepWorkCap(s.name, &bound) && s.type == w38run::SettingValue::Number &&
        !(s.number <= bound))
      s.number = bound;
  }
}

double input(const w38run::BlockSpec& b, const std::string& name) {
  for (const w38run::VarValue& v : b.inputs)
    if (v.name == name) return v.letter == 'D' ? v.number : v.integer;
  return 0.0;
}

// The grid points of a maximised parameter the inputs ask for.
bool smallGrids(const w38run::BlockSpec& b) {
  for (const char* p : {"y", "gamma"}) {
    const double span = input(b, std::string(p) + "_max") - input(b, std::string(p) + "_min");
    const double step = input(b, std::string(p) + "_step");
    if (step != 0.0 && !(std::fabs(span / step) <= kGridPoints)) return false;
  }
  return true;
}

std::string folderOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

// Every line of the printed text is plain (tools/message_text.h).
bool plainLines(const std::string& text) {
  for (size_t begin = 0; begin <= text.size();) {
    size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    if (!w38run::plainText(text.substr(begin, end - begin))) return false;
    begin = end + 1;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  w38fuzz::loadDeliverables();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  w38fuzz::beginInput();
  // Faults the host sees in a run are the runner's to report (exit code 3).
  testhost::host().setFailureHook(nullptr);
  w38run::SchemeSpec scheme;
  std::string error;
  const std::string file = "fuzz.json";
  if (!w38run::parseScheme(file, text, &scheme, &error)) {
    if (w38fuzz::showing()) std::fprintf(stderr, "%s\n", error.c_str());
    if (error.compare(0, file.size() + 2, file + ": ") != 0 || !w38run::plainText(error))
      fail("an unclear scheme error: " + error);
    w38fuzz::endInput();
    return 0;
  }
  bool small = true;
  for (w38run::BlockSpec& b : scheme.blocks) {
    capSettings(b);
    small = small && smallGrids(b);
  }
  if (small) {
    scheme.run.maxSteps = std::min(scheme.run.maxSteps, kStepCap);
    if (scheme.run.clockStepMs == 0) scheme.run.clockStepMs = 1;
    w38run::RunOptions options;
    for (const std::string& type : w38fuzz::deliverableTypes())
      options.libDirs.push_back(folderOf(w38fuzz::deliverablePath(type)));
    std::ostringstream out, err;
    const int code = w38run::runScheme(scheme, options, out, err);
    if (w38fuzz::showing())
      std::fprintf(stderr, "exit %d\n%s%s", code, out.str().c_str(), err.str().c_str());
    if (code == w38run::kExitHostFault) fail("the host saw a fault in a run:\n" + err.str());
    if (!plainLines(out.str()) || !plainLines(err.str()))
      fail("a run printed a control character:\n" + out.str() + err.str());
    // A scheme the runner refuses while running names the file; the ends
    // of a calculation (a block stopped it, no result, the step limit) are
    // the blocks' and carry their own messages.
    if (code == w38run::kExitSchemeError && err.str().find(file + ": ") == std::string::npos)
      fail("a run refused the scheme without naming it:\n" + err.str());
    if (code < w38run::kExitOk || code > w38run::kExitStepLimit || code == w38run::kExitUsage)
      fail("a run ended with an unknown exit code " + std::to_string(code));
  }
  w38fuzz::endInput();
  return 0;
}
