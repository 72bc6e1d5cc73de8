#pragma once
// Where the runner's writes to a path land, and the outputs refused before
// a run: those that would take the place of one of the run's inputs, of
// another output or of the file stdout or stderr goes to, and those that
// can be known unwritable (a folder as --json, a part of a path that is no
// folder, a table's name taken by something that is no file). Paths are
// compared as the writes will reach them: every symbolic link followed,
// also one whose target does not exist yet.
#include <string>

#include "tools/runner.h"

namespace w38run {

// The absolute path a write to path reaches: each component's symbolic
// link followed in turn (one that names nothing yet too: a write through
// it makes its target), "." and ".." taken as the system takes them;
// false with *error an errno: ELOOP after more links than the system
// follows, ENOTDIR when a part of the path that exists is no folder, or
// what lstat answered.
bool landingPath(const std::string& path, std::string* landing, int* error);

// One file: by identity when both exist, else by the paths their writes
// reach.
bool sameFile(const std::string& a, const std::string& b);

// Every --json and --csv output of the run may be written: false with
// *error naming the option, the path and why not.
bool checkOutputs(const SchemeSpec& scheme, const RunOptions& options, std::string* error);

}  // namespace w38run
