#pragma once
// Where the runner's outputs land, worked out once before a run, and the
// outputs refused then: those that would take the place of one of the run's
// inputs, of another output or of the file stdout or stderr goes to, and
// those that can be known unwritable (a folder as --json, a part of a path
// that is no folder, a table's name taken by something that is no file, a
// folder the effective user may not write or on a read-only file system,
// tools/folder_access.h).
// A landing is the path as the system resolves it once the output's folders
// are made: every symbolic link followed, also one whose target does not
// exist yet, and a ".." after a part still to be made takes that part away.
// Every check and the write itself use the landing, so that no spelling of a
// path (".." through a missing folder, a link, "/.") reaches a place its
// plain spelling would be refused.
#include <string>

#include "tools/runner.h"

namespace w38run {

// Where a write to a path lands, and what was met on the way.
struct Landing {
  // Absolute, with no link and no "." or ".." in it: where the write goes
  // ("" when it cannot be worked out). A link the system follows to what no
  // path reaches (/dev/stdout on a pipe) stays as the place itself.
  std::string path;
  // An errno when it cannot be worked out: ELOOP after more links than the
  // system follows, ENOTDIR when a part that exists is no folder, or what
  // the system answered for a part of the path.
  int error = 0;
  std::string notFolder;     // with ENOTDIR: that part as the user spelled it (or the link that led there)
  std::string dangling;      // the first link met that names nothing yet, as spelled ("" none)
  std::string danglingText;  // and its text
  // The path ends in "/", "/." or "/..", which name a folder: that ending.
  std::string folderEnding;
  // With EINVAL: why a part of the path is no name of a file here.
  std::string badName;
};

// Where a write to the path, as the user gave it, lands.
Landing landingOf(const std::string& path);

// Works out where --json and --csv (and each of its tables) land into
// options->jsonLanding, csvLanding and csvTableLandings, and refuses every
// output that may not be written there: false with *error naming the
// option, the path as given and why not. Nothing is made or written.
bool planOutputs(const SchemeSpec& scheme, RunOptions* options, std::string* error);

}  // namespace w38run
