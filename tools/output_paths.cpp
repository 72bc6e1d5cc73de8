// Where the outputs land and which are refused before a run
// (tools/output_paths.h).
#include "tools/output_paths.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <iterator>
#include <utility>
#include <vector>

#include "tools/folder_access.h"
#include "tools/file_system.h"
#include "tools/message_text.h"
#include "tools/path_text.h"
#include "tools/report.h"
#include "tools/runner_internal.h"

namespace w38run {

namespace {

// As many links as the system follows in one path before it gives ELOOP.
constexpr int kMaxLinks = 40;

bool identity(const std::string& path, FileStatus* st) { return statusOf(path, st); }

// The path without the separator its root ends in ("" for "/", "C:" for
// "C:\"): what a landing is built on, one separator and part at a time.
std::string baseOf(const std::string& root) {
  return !root.empty() && isSeparator(root.back()) ? root.substr(0, root.size() - 1) : root;
}

// The position of the last separator of a path; npos for none.
size_t lastSeparator(const std::string& path) {
  for (size_t i = path.size(); i > 0; --i)
    if (isSeparator(path[i - 1])) return i - 1;
  return std::string::npos;
}


// One part of a path still to be walked, or the end of a link's text.
struct Part {
  std::string name;
  // How the user names it: the path as given up to this part, or the link
  // whose text it comes from.
  std::string shown;
  // The end of the text of the link at `link`, through which the system
  // finds `target`.
  bool linkEnd = false;
  std::string link;
  FileStatus target;
};

// The parts of a path after its root onto the stack, its first part on
// top; each shown as the path up to it, or all as *shown.
void pushParts(const std::string& path, const std::string* shown, std::vector<Part>* stack) {
  std::vector<Part> parts;
  size_t from = rootLength(path);
  while (from <= path.size()) {
    size_t to = from;
    while (to < path.size() && !isSeparator(path[to])) ++to;
    if (to > from) {
      parts.emplace_back();
      parts.back().name = path.substr(from, to - from);
      parts.back().shown = shown ? *shown : path.substr(0, to);
    }
    from = to + 1;
  }
  stack->insert(stack->end(), std::make_move_iterator(parts.rbegin()), std::make_move_iterator(parts.rend()));
}

// The "/", "/." or "/.." a path ends in, which makes it name a folder; ""
// when it ends in a name.
std::string folderEnding(const std::string& path) {
  size_t end = path.size();
  while (end > 0 && isSeparator(path[end - 1])) --end;
  if (end == 0) return path;
  const size_t slash = lastSeparator(path.substr(0, end));
  const size_t begin = slash == std::string::npos ? 0 : slash + 1;
  const std::string last = path.substr(begin, end - begin);
  if (last == "." || last == "..") return path.substr(slash == std::string::npos ? 0 : slash);
  return path.substr(end);
}

// "a folder", "a named pipe", ... for what a path is.
std::string kindOf(FileKind kind) {
  switch (kind) {
    case FileKind::Folder: return "a folder";
    case FileKind::Pipe: return "a named pipe";
    case FileKind::Device: return "a device";
    case FileKind::Socket: return "a socket";
    case FileKind::Regular: return "a file";
    default: return "no file";
  }
}

// Why a path's landing could not be worked out.
std::string unreachable(const Landing& landing) {
  // The system had no memory to follow the path: the runner is out of
  // memory (exit 5, runnerMain), not given a wrong path.
  if (landing.error == ENOMEM) throw std::bad_alloc();
  if (landing.error == ENOTDIR) return escaped(landing.notFolder) + " is not a folder";
  if (!landing.badName.empty()) return landing.badName;
  return std::strerror(landing.error);
}

// Two landings are one place: by identity when both exist, else when they
// are one path as the system reads names (on Windows, "Agent.csv" and
// "agent.csv" are one file).
bool samePlace(const std::string& a, const std::string& b) {
  FileStatus sa, sb;
  const bool hasA = identity(a, &sa), hasB = identity(b, &sb);
  if (hasA && hasB) return sameFile(sa, sb);
  return !hasA && !hasB && samePathText(a, b);
}

// The landing inner lies in the folder outer would have to become (a root
// is a folder already), as the system spells paths (on Windows, case aside).
bool inside(const std::string& inner, const std::string& outer) {
  return rootLength(outer) != outer.size() && inner.size() > outer.size() && isSeparator(inner[outer.size()]) &&
         samePathText(inner.substr(0, outer.size()), outer);
}

// Why --json cannot be written at its landing; "" when it may be.
std::string jsonPathProblem(const Landing& json) {
  FileStatus st;
  if (identity(json.path, &st) && st.kind == FileKind::Folder) return "is a folder, not a file (name a file in it)";
  if (!json.folderEnding.empty())
    return "ends in '" + escaped(json.folderEnding) + "', which names a folder (name a file)";
  return std::string();
}

// Why --csv cannot be written at its landing; "" when it may be.
std::string csvPathProblem(const std::string& dir, const Landing& csv) {
  FileStatus st;
  if (identity(csv.path, &st) && st.kind != FileKind::Folder) return "is " + kindOf(st.kind) + ", not a folder";
  if (csv.dangling.empty()) return std::string();
  // The folder is made where the path lands, and a link to nothing is no
  // folder: named, unless it is the whole path.
  std::string whole = dir;
  while (whole.size() > std::max<size_t>(1, rootLength(whole)) && isSeparator(whole.back())) whole.pop_back();
  return (csv.dangling == whole ? std::string() : escaped(csv.dangling) + " ") + "is a symbolic link to " +
         escaped(csv.danglingText) + ", which does not exist";
}

// Why a table cannot be written under its name in the folder (no link in
// it): something that is no regular file (nor a link to one) holds it; ""
// when it may be written.
std::string tableProblem(const std::string& path) {
  FileStatus st;
  if (!linkStatusOf(path, &st) || st.kind == FileKind::Regular) return std::string();
  if (st.kind != FileKind::Link) return "is " + kindOf(st.kind) + ", not a table";
  std::string target;
  if (!identity(path, &st))
    return "is a symbolic link to " + (linkText(path, &target) ? escaped(target) : std::string("nothing")) +
           ", which does not exist";
  return st.kind == FileKind::Regular ? "" : "is a symbolic link to " + kindOf(st.kind) + ", not a table";
}

// The file stdout or stderr goes to, when it is a regular file: an output
// written over it would take the place of what the runner prints.
struct Stream {
  const char* name;
  FileStatus st;
};

std::vector<Stream> regularStreams() {
  std::vector<Stream> streams;
  for (const auto& s : {std::make_pair("stdout", 1), std::make_pair("stderr", 2)}) {
    Stream stream = {s.first, {}};
    if (streamStatus(s.second, &stream.st) && stream.st.kind == FileKind::Regular) streams.push_back(stream);
  }
  return streams;
}

// The stream whose file is at the landing; nullptr for none.
const Stream* streamAt(const std::vector<Stream>& streams, const std::string& landing) {
  FileStatus st;
  if (streams.empty() || !identity(landing, &st)) return nullptr;
  for (const Stream& s : streams)
    if (sameFile(s.st, st)) return &s;
  return nullptr;
}

// A table --csv may write: its name, how the user names it, where it lands.
struct Table {
  std::string name, shown, landing;
};

}  // namespace

Landing landingOf(const std::string& path) {
  Landing out;
  out.folderEnding = folderEnding(path);
  std::vector<Part> todo;
  pushParts(path, nullptr, &todo);
  std::string root = path.substr(0, rootLength(path));
  if (root.empty()) {
    std::string cwd;
    if (!currentFolder(&cwd)) {
      out.error = errno;
      return out;
    }
    pushParts(cwd, nullptr, &todo);
    root = cwd.substr(0, rootLength(cwd));
  }
  // The root, without its last separator, is where the walk starts and
  // what ".." never goes above; it holds no link, so its parent is the one
  // the system finds.
  std::string base = baseOf(root);
  std::string done = base;
  std::string doneShown;  // how the user names its last part
  bool folder = true;     // done is a folder, or one still to be made
  int links = 0;
  while (!todo.empty()) {
    Part part = std::move(todo.back());
    todo.pop_back();
    if (part.linkEnd) {
      // A link the system follows to what its text names no longer or
      // never did (a /proc/<pid>/fd entry of a pipe): the link is the place.
      FileStatus st;
      if (!identity(done.size() == base.size() ? root : done, &st) || !sameFile(st, part.target)) {
        done = part.link;
        doneShown = part.shown;
        folder = part.target.kind == FileKind::Folder;
      }
      continue;
    }
    if (!folder) {
      out.error = ENOTDIR;
      out.notFolder = doneShown;
      return out;
    }
    if (part.name == ".") continue;
    if (part.name == "..") {
      const size_t cut = lastSeparator(done);
      if (cut != std::string::npos && cut >= base.size()) done.erase(cut);
      continue;
    }
    const std::string bad = nameProblem(part.name);
    if (!bad.empty()) {
      out.error = EINVAL;
      out.badName = escaped(bad);
      return out;
    }
    const std::string next = done + kSeparator + part.name;
    FileStatus st;
    const bool missing = !linkStatusOf(next, &st);
    if (missing && errno != ENOENT) {
      out.error = errno;
      return out;
    }
    if (missing || st.kind != FileKind::Link) {
      // Nothing there yet is a folder still to be made, or the file.
      done = next;
      doneShown = part.shown;
      folder = missing || st.kind == FileKind::Folder;
      continue;
    }
    std::string text;
    if (++links > kMaxLinks || !linkText(next, &text)) {
      out.error = links > kMaxLinks ? ELOOP : errno;
      return out;
    }
    Part end;
    end.linkEnd = true;
    end.link = next;
    end.shown = part.shown;
    if (identity(next, &end.target))
      todo.push_back(std::move(end));
    else if (errno == ENOENT && out.dangling.empty()) {
      out.dangling = part.shown;
      out.danglingText = text;
    }
    if (const size_t r = rootLength(text)) {
      root = text.substr(0, r);
      base = baseOf(root);
      done = base;
    }
    pushParts(text, &part.shown, &todo);
  }
  out.path = done.size() == base.size() ? root : done;
  return out;
}

namespace {

// The outputs of a run as planned: how the messages name them, and where
// they land.
struct Plan {
  std::string json, csv;  // "--json <path>", "--csv <dir>" as the user gave them
  bool hasJson = false, hasCsv = false;
  Landing jsonLanding, csvLanding;
  std::vector<Table> tables;
  std::string tableProblem;  // the refusal of the first table whose name is held, "" none
};

// Every table --csv may write, where it lands: a link in the folder is
// written through. A --csv that is no folder has none (it is refused
// later), nor has a run without --csv. The refusal of a table whose link
// cannot be followed; "" when there is none.
std::string planTables(const SchemeSpec& scheme, const std::string& dir, Plan* plan) {
  FileStatus st;
  if (!plan->hasCsv || (identity(plan->csvLanding.path, &st) && st.kind != FileKind::Folder)) return std::string();
  const std::string& folder = plan->csvLanding.path;
  for (const BlockSpec& b : scheme.blocks) {
    for (const std::string& name : csvFileNames(b.name, b.model)) {
      const std::string shown = joinedPath(dir, name);
      // A table the system would take for a device would go to it, and
      // the run would pass for written.
      const std::string device = deviceName(name);
      if (!device.empty())
        return plan->csv + ": its table " + escaped(name) + " would be the device " + device +
               ", not a file: the system keeps that name for it in every folder (rename the block '" +
               escaped(b.name) + "')";
      const std::string inFolder = joinedPath(folder, name);
      const Landing t = landingOf(inFolder);
      const std::string why =
          t.path.empty() ? "is a symbolic link that cannot be followed: " + unreachable(t) : tableProblem(inFolder);
      const std::string refusal = plan->csv + ": " + escaped(shown) + " " + why +
                                  " (move it away, or name another folder)";
      if (t.path.empty()) return refusal;
      if (!why.empty() && plan->tableProblem.empty()) plan->tableProblem = refusal;
      plan->tables.push_back({name, shown, t.path});
    }
  }
  return std::string();
}

// An output that would take the place of one of the run's inputs (the
// scheme, the language file, a deliverable the run loads); "" for none.
std::string inputRefusal(const SchemeSpec& scheme, const RunOptions& options, const Plan& plan) {
  struct Input {
    const char* what;
    std::string path;
  };
  std::vector<Input> inputs = {{"the scheme file", scheme.file}};
  if (!options.languageFile.empty()) inputs.push_back({"the language file", options.languageFile});
  // As the run will find them; one not found is the run's to report.
  const std::vector<std::string> dirs = deliverableDirs(options.libDirs);
  for (const std::string& name : scheme.deliverables) {
    const std::string path = findDeliverable(name, dirs);
    if (!path.empty()) inputs.push_back({"the deliverable", path});
  }
  for (const Input& in : inputs) {
    FileStatus input, st;
    if (!identity(in.path, &input)) continue;
    auto isInput = [&](const std::string& landing) { return identity(landing, &st) && sameFile(st, input); };
    const std::string overwrites = std::string("would overwrite ") + in.what + " " + escaped(in.path);
    if (plan.hasJson && isInput(plan.jsonLanding.path)) return plan.json + ": " + overwrites;
    if (plan.hasCsv && isInput(plan.csvLanding.path))
      return plan.csv + ": the folder is " + in.what + " " + escaped(in.path);
    for (const Table& t : plan.tables)
      if (isInput(t.landing)) return plan.csv + ": its table " + t.name + " " + overwrites;
  }
  return std::string();
}

// An output that would take the place of the file stdout or stderr goes
// to: what the runner prints would be lost under it; "" for none.
std::string streamRefusal(const Plan& plan) {
  const std::vector<Stream> streams = regularStreams();
  if (const Stream* s = plan.hasJson ? streamAt(streams, plan.jsonLanding.path) : nullptr)
    return plan.json + ": would overwrite the file " + s->name + " goes to";
  for (const Table& t : plan.tables)
    if (const Stream* s = streamAt(streams, t.landing))
      return plan.csv + ": its table " + t.name + " would overwrite the file " + s->name + " goes to";
  return std::string();
}

// --json onto the --csv folder or one of its tables; "" when it is neither.
std::string sharedRefusal(const Plan& plan) {
  if (!plan.hasJson || !plan.hasCsv) return std::string();
  if (samePlace(plan.jsonLanding.path, plan.csvLanding.path))
    return plan.json + ": is the folder " + plan.csv + " writes to";
  for (const Table& t : plan.tables)
    if (samePlace(plan.jsonLanding.path, t.landing))
      return plan.json + ": would overwrite the table " + t.name + " that " + plan.csv + " writes";
  return std::string();
}

// The tables are written first and one after another: a --json their
// folder goes through would be a folder by then, one through a table a
// path through a file, and of two tables that are one file the second
// would replace the first; "" when none of these.
std::string orderRefusal(const Plan& plan) {
  if (plan.hasJson && plan.hasCsv && inside(plan.csvLanding.path, plan.jsonLanding.path))
    return plan.json + ": " + plan.csv + " makes it a folder (name another file)";
  for (size_t i = 0; i < plan.tables.size(); ++i) {
    const Table& t = plan.tables[i];
    if (plan.hasJson && inside(plan.jsonLanding.path, t.landing))
      return plan.json + ": its folder would be the table " + t.name + " that " + plan.csv + " writes";
    for (size_t j = 0; j < i; ++j)
      if (samePlace(t.landing, plan.tables[j].landing))
        return plan.csv + ": its tables " + plan.tables[j].name + " and " + t.name + " would be one file " +
               escaped(t.landing);
  }
  return std::string();
}

// The folder a landing's write makes its entries in: the landing's own
// folder, or the nearest one above it that exists when folders are still
// to be made (they are made there).
std::string writtenFolder(const std::string& folder) {
  std::string at = folder.empty() ? "/" : folder;
  FileStatus st;
  while (!identity(at, &st)) {
    std::string up = folderOf(at);
    if (up.empty() || up == at) break;
    at = std::move(up);
  }
  return at;
}

std::string parentOf(const std::string& landing) {
  const std::string parent = folderOf(landing);
  return parent.empty() ? "/" : parent;
}

// Why the folder cannot take what is written in it: the system's reason;
// "" when it can.
std::string folderRefusal(const std::string& folder) {
  const int why = folderWriteError(folder);
  if (why == 0) return std::string();
  if (why == ENOMEM) throw std::bad_alloc();
  return std::strerror(why);
}

const char kWritablePlace[] = " (name a place you may write)";

// An output whose folder the run could not write: the temporary file
// beside the target, its rename and the folders still to be made all
// need write and search rights there, and a file system mounted for
// writing; a device or a named pipe, written directly, needs the right to
// write it. "" when every output may be written.
std::string accessRefusal(const Plan& plan) {
  FileStatus st;
  if (plan.hasJson) {
    const std::string& landing = plan.jsonLanding.path;
    if (identity(landing, &st) && st.kind != FileKind::Regular) {
      const int why = fileWriteError(landing);
      if (why == ENOMEM) throw std::bad_alloc();
      if (why != 0) return plan.json + ": cannot be written: " + std::strerror(why);
    } else {
      const std::string at = writtenFolder(parentOf(landing));
      const std::string why = folderRefusal(at);
      if (!why.empty()) return plan.json + ": the folder " + escaped(at) + " cannot be written: " + why + kWritablePlace;
    }
  }
  if (!plan.hasCsv) return std::string();
  const std::string folder = writtenFolder(plan.csvLanding.path);
  std::string why = folderRefusal(folder);
  if (!why.empty()) return plan.csv + ": the folder " + escaped(folder) + " cannot be written: " + why + kWritablePlace;
  // A table that is a link lands in the folder of the file it names.
  for (const Table& t : plan.tables) {
    const std::string at = writtenFolder(parentOf(t.landing));
    if (at == folder) continue;
    why = folderRefusal(at);
    if (!why.empty())
      return plan.csv + ": its table " + t.name + " lands in the folder " + escaped(at) + ", which cannot be written: " +
             why + kWritablePlace;
  }
  return std::string();
}

}  // namespace

// No output may take the place of one of the run's inputs, of the file
// stdout or stderr goes to, nor --json that of the --csv folder or one of
// its tables; and none may be known unwritable. Every check looks at the
// landings, so that every spelling of a path is checked as its write will
// reach it.
bool planOutputs(const SchemeSpec& scheme, RunOptions* options, std::string* error) {
  Plan plan;
  plan.json = "--json " + escaped(options->jsonPath);
  plan.csv = "--csv " + escaped(options->csvDir);
  plan.hasJson = !options->jsonPath.empty();
  plan.hasCsv = !options->csvDir.empty();
  if (plan.hasJson) plan.jsonLanding = landingOf(options->jsonPath);
  if (plan.hasCsv) plan.csvLanding = landingOf(options->csvDir);
  std::string why;
  if (plan.hasJson && plan.jsonLanding.path.empty())
    why = plan.json + ": " + unreachable(plan.jsonLanding);
  else if (plan.hasCsv && plan.csvLanding.path.empty())
    why = plan.csv + ": " + unreachable(plan.csvLanding);
  if (why.empty()) why = planTables(scheme, options->csvDir, &plan);
  if (why.empty()) why = inputRefusal(scheme, *options, plan);
  if (why.empty()) why = streamRefusal(plan);
  if (why.empty()) why = sharedRefusal(plan);
  // What can be known now not to take the outputs; the writes check
  // again (a disk may fill meanwhile).
  const std::string jsonProblem = why.empty() && plan.hasJson ? jsonPathProblem(plan.jsonLanding) : "";
  if (!jsonProblem.empty()) why = plan.json + ": " + jsonProblem;
  const std::string csvProblem = why.empty() && plan.hasCsv ? csvPathProblem(options->csvDir, plan.csvLanding) : "";
  if (!csvProblem.empty()) why = plan.csv + ": " + csvProblem;
  if (why.empty()) why = plan.tableProblem;
  if (why.empty()) why = orderRefusal(plan);
  if (why.empty()) why = accessRefusal(plan);
  if (!why.empty()) {
    *error = why;
    return false;
  }
  options->jsonLanding = plan.jsonLanding.path;
  options->csvLanding = plan.csvLanding.path;
  options->csvTableLandings.clear();
  for (const Table& t : plan.tables) options->csvTableLandings[t.name] = t.landing;
  return true;
}

}  // namespace w38run
