#pragma once
// The runner: loads the deliverables a scheme file names into the stand-in
// host, builds the scheme, applies the settings and inputs, runs the
// calculation as the host does and reports what the blocks computed.
#include <iosfwd>
#include <string>
#include <vector>

#include "tools/scheme_file.h"

namespace w38run {

struct RunOptions {
  std::vector<std::string> libDirs;  // searched for "<deliverable>.so" before the runner's folder
  std::string jsonPath;              // every variable of every block at the end ("" none)
  std::string csvDir;                // every matrix output as CSV ("" none)
  bool progressBar = false;          // drawn on err while a search runs
};

// Exit codes.
enum : int {
  kExitOk = 0,
  kExitSchemeError = 1,  // the scheme file, a deliverable or a setting is wrong
  kExitHostFault = 3,    // a block did something the host does not accept
  kExitOutputError = 4,  // --json or --csv could not be written
};

// Runs a checked scheme; results on out, progress, messages and errors on err.
int runScheme(const SchemeSpec& scheme, const RunOptions& options, std::ostream& out,
              std::ostream& err);

// The command line (w38-run SCHEME [--lib-dir DIR]... [--json FILE] [--csv DIR]).
int runnerMain(int argc, char** argv, std::ostream& out, std::ostream& err);

}  // namespace w38run
