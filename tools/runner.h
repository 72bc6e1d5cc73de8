#pragma once
// The runner: loads the deliverables a scheme file names into the stand-in
// host, builds the scheme, applies the settings, inputs and parameters,
// runs the calculation as a block-diagram host does and reports what the
// blocks computed.
#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

#include "tools/scheme_file.h"

namespace w38run {

struct RunOptions {
  std::vector<std::string> libDirs;  // searched for "<deliverable>.so" before the runner's folder
  std::string jsonPath;              // every variable of every block at the end ("" none)
  std::string csvDir;                // every matrix as CSV ("" none)
  // Where they land, worked out once before the run by planOutputs
  // (tools/output_paths.h): absolute, every link followed. The writes go
  // there; messages name jsonPath and csvDir as the user gave them. Each
  // table --csv may write lands in csvLanding, or on the file a link there
  // names: by its file name.
  std::string jsonLanding;
  std::string csvLanding;
  std::map<std::string, std::string> csvTableLandings;
  bool progressBar = false;          // drawn on err while a search runs
  // The language file the blocks' texts come from ("" none: the blocks'
  // built-in Russian texts), named in messages, and its text as read and
  // checked once (readLanguage, tools/runner_internal.h): the run gives the
  // blocks this text, it does not read the file again. runnerMain gives the
  // shipped English file.
  std::string languageFile;
  std::string languageText;
  // When non-zero, the scheme's step limit is lowered to this (fuzzing).
  int64_t stepCap = 0;
};

// Exit codes. When more than one applies, the first of 3, 4, 5, 7, 6 does.
enum : int {
  kExitOk = 0,           // every block finished with a result
  kExitSchemeError = 1,  // the scheme file, a deliverable, a setting or an option is wrong
  kExitUsage = 2,        // the command line is wrong
  kExitHostFault = 3,    // a block did something the host does not accept
  kExitOutputError = 4,  // --json, --csv, stdout or the stand-in's folder could not be written
  kExitStopped = 5,      // a block stopped the calculation (out of memory, internal error)
  kExitNoResult = 6,     // a block finished without a result (invalid range, no value) or never finished
  kExitStepLimit = 7,    // the step limit came before the scheme rested (work left, or copies that change)
  // Plus the signal: 129 SIGHUP, 130 SIGINT, 131 SIGQUIT, 143 SIGTERM
  // (tools/interrupt.h).
  kExitInterrupted = 128,
};

// Runs a checked scheme; results on out, progress, messages and errors on err.
int runScheme(const SchemeSpec& scheme, const RunOptions& options, std::ostream& out,
              std::ostream& err);

// Lists a deliverable's variables (name, kind, role, value after creation),
// its settings with their defaults and the parameters it takes by transfer.
int describeModel(const std::string& model, const RunOptions& options, std::ostream& out,
                  std::ostream& err);

// The English language file shipped with the runner ("" when not found).
std::string shippedLanguageFile();

// What the runner prints on stderr, last, with kExitStopped, when it ran
// out of memory anywhere before its outputs took their places (the earlier
// ones are then as they were).
extern const char kOutOfMemoryLine[];
// And how the line begins when memory ran out once they had (releasing the
// libraries, at the end): each of them is this run's, whole; it goes on
// with the exit code the --json file carries when that is not 5.
extern const char kOutOfMemoryAfterResults[];

// The command line: w38-run SCHEME [--lib-dir DIR]... [--json FILE]
// [--csv DIR] [--language FILE|none], or w38-run --describe MODEL.
int runnerMain(int argc, char** argv, std::ostream& out, std::ostream& err);

}  // namespace w38run
