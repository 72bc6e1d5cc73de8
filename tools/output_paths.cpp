// Where the outputs land and which are refused before a run
// (tools/output_paths.h).
#include "tools/output_paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <utility>
#include <vector>

#include "tools/message_text.h"
#include "tools/report.h"
#include "tools/runner_internal.h"

namespace w38run {

namespace {

// As many links as the system follows in one path before it gives ELOOP.
constexpr int kMaxLinks = 40;

// The text of a symbolic link; false with errno.
bool linkText(const std::string& link, std::string* text) {
  std::vector<char> buf(256);
  for (;;) {
    const ssize_t n = ::readlink(link.c_str(), buf.data(), buf.size());
    if (n < 0) return false;
    if (static_cast<size_t>(n) < buf.size()) {
      text->assign(buf.data(), static_cast<size_t>(n));
      return true;
    }
    buf.resize(buf.size() * 2);
  }
}

bool identity(const std::string& path, struct stat* st) { return ::stat(path.c_str(), st) == 0; }

bool sameIdentity(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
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
  struct stat target = {};
};

// The parts of a path onto the stack, its first part on top; each shown as
// the path up to it, or all as *shown.
void pushParts(const std::string& path, const std::string* shown, std::vector<Part>* stack) {
  std::vector<Part> parts;
  size_t from = 0;
  while (from <= path.size()) {
    const size_t to = std::min(path.find('/', from), path.size());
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
  while (end > 0 && path[end - 1] == '/') --end;
  if (end == 0) return path;
  const size_t slash = path.rfind('/', end - 1);
  const size_t begin = slash == std::string::npos ? 0 : slash + 1;
  const std::string last = path.substr(begin, end - begin);
  if (last == "." || last == "..") return path.substr(slash == std::string::npos ? 0 : slash);
  return path.substr(end);
}

// "a folder", "a named pipe", ... for what a path is.
std::string kindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return S_ISREG(mode) ? "a file" : "no file";
}

// Why a path's landing could not be worked out.
std::string unreachable(const Landing& landing) {
  if (landing.error == ENOTDIR) return escaped(landing.notFolder) + " is not a folder";
  return std::strerror(landing.error);
}

// One place: by identity when both exist, else by their landings.
bool samePlace(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  const bool hasA = identity(a, &sa), hasB = identity(b, &sb);
  if (hasA && hasB) return sameIdentity(sa, sb);
  return !hasA && !hasB && a == b;
}

// The landing inner lies in the folder outer would have to become.
bool inside(const std::string& inner, const std::string& outer) {
  return outer != "/" && inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 &&
         inner[outer.size()] == '/';
}

// Why --json cannot be written at its landing; "" when it may be.
std::string jsonPathProblem(const Landing& json) {
  struct stat st;
  if (identity(json.path, &st) && S_ISDIR(st.st_mode)) return "is a folder, not a file (name a file in it)";
  if (!json.folderEnding.empty())
    return "ends in '" + escaped(json.folderEnding) + "', which names a folder (name a file)";
  return std::string();
}

// Why --csv cannot be written at its landing; "" when it may be.
std::string csvPathProblem(const std::string& dir, const Landing& csv) {
  struct stat st;
  if (identity(csv.path, &st) && !S_ISDIR(st.st_mode)) return "is " + kindOf(st.st_mode) + ", not a folder";
  if (csv.dangling.empty()) return std::string();
  // The folder is made where the path lands, and a link to nothing is no
  // folder: named, unless it is the whole path.
  std::string whole = dir;
  while (whole.size() > 1 && whole.back() == '/') whole.pop_back();
  return (csv.dangling == whole ? std::string() : escaped(csv.dangling) + " ") + "is a symbolic link to " +
         escaped(csv.danglingText) + ", which does not exist";
}

// Why a table cannot be written under its name in the folder (no link in
// it): something that is no regular file (nor a link to one) holds it; ""
// when it may be written.
std::string tableProblem(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return std::string();
  if (!S_ISLNK(st.st_mode)) return "is " + kindOf(st.st_mode) + ", not a table";
  std::string target;
  if (!identity(path, &st))
    return "is a symbolic link to " + (linkText(path, &target) ? escaped(target) : std::string("nothing")) +
           ", which does not exist";
  return S_ISREG(st.st_mode) ? "" : "is a symbolic link to " + kindOf(st.st_mode) + ", not a table";
}

// The file stdout or stderr goes to, when it is a regular file: an output
// written over it would take the place of what the runner prints.
struct Stream {
  const char* name;
  struct stat st;
};

std::vector<Stream> regularStreams() {
  std::vector<Stream> streams;
  for (const auto& s : {std::make_pair("stdout", 1), std::make_pair("stderr", 2)}) {
    Stream stream = {s.first, {}};
    if (::fstat(s.second, &stream.st) == 0 && S_ISREG(stream.st.st_mode)) streams.push_back(stream);
  }
  return streams;
}

// The stream whose file is at the landing; nullptr for none.
const Stream* streamAt(const std::vector<Stream>& streams, const std::string& landing) {
  struct stat st;
  if (streams.empty() || !identity(landing, &st)) return nullptr;
  for (const Stream& s : streams)
    if (sameIdentity(s.st, st)) return &s;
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
  if (path.empty() || path[0] != '/') {
    char* cwd = ::getcwd(nullptr, 0);
    if (!cwd) {
      out.error = errno;
      return out;
    }
    pushParts(cwd, nullptr, &todo);
    std::free(cwd);
  }
  std::string done;       // "" is the root; it holds no link, so its parent is the one the system finds
  std::string doneShown;  // how the user names its last part
  bool folder = true;     // done is a folder, or one still to be made
  int links = 0;
  while (!todo.empty()) {
    Part part = std::move(todo.back());
    todo.pop_back();
    if (part.linkEnd) {
      // A link the system follows to what its text names no longer or
      // never did (a /proc/<pid>/fd entry of a pipe): the link is the place.
      struct stat st;
      if (!identity(done.empty() ? "/" : done, &st) || !sameIdentity(st, part.target)) {
        done = part.link;
        doneShown = part.shown;
        folder = S_ISDIR(part.target.st_mode);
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
      done.erase(std::min(done.rfind('/'), done.size()));
      continue;
    }
    const std::string next = done + "/" + part.name;
    struct stat st;
    const bool missing = ::lstat(next.c_str(), &st) != 0;
    if (missing && errno != ENOENT) {
      out.error = errno;
      return out;
    }
    if (missing || !S_ISLNK(st.st_mode)) {
      // Nothing there yet is a folder still to be made, or the file.
      done = next;
      doneShown = part.shown;
      folder = missing || S_ISDIR(st.st_mode);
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
    if (!text.empty() && text[0] == '/') done.clear();
    pushParts(text, &part.shown, &todo);
  }
  out.path = done.empty() ? "/" : done;
  return out;
}

// No output may take the place of one of the run's inputs (the scheme, the
// language file, a deliverable it loads), nor --json that of the --csv
// folder or one of its tables, nor either that of the file stdout or
// stderr goes to; and none may be known unwritable. Every check looks at
// the landings, so that every spelling of a path is checked as its write
// will reach it.
bool planOutputs(const SchemeSpec& scheme, RunOptions* options, std::string* error) {
  const std::string json = "--json " + escaped(options->jsonPath), csv = "--csv " + escaped(options->csvDir);
  const bool hasJson = !options->jsonPath.empty(), hasCsv = !options->csvDir.empty();
  const Landing jsonLanding = hasJson ? landingOf(options->jsonPath) : Landing();
  if (hasJson && jsonLanding.path.empty()) {
    *error = json + ": " + unreachable(jsonLanding);
    return false;
  }
  const Landing csvLanding = hasCsv ? landingOf(options->csvDir) : Landing();
  if (hasCsv && csvLanding.path.empty()) {
    *error = csv + ": " + unreachable(csvLanding);
    return false;
  }
  // Every table --csv may write, where it lands: a link in the folder is
  // written through. A --csv that is no folder has none (it is refused
  // below); what holds a table's name is refused once the rest is checked.
  std::vector<Table> tables;
  std::string tableWhy;
  struct stat st;
  if (hasCsv && (!identity(csvLanding.path, &st) || S_ISDIR(st.st_mode))) {
    for (const BlockSpec& b : scheme.blocks) {
      for (const std::string& name : csvFileNames(b.name, b.model)) {
        const std::string shown = (std::filesystem::path(options->csvDir) / name).string();
        const std::string inFolder = csvLanding.path + (csvLanding.path == "/" ? "" : "/") + name;
        const Landing t = landingOf(inFolder);
        const std::string why =
            t.path.empty() ? "is a symbolic link that cannot be followed: " + unreachable(t) : tableProblem(inFolder);
        const std::string refusal = csv + ": " + escaped(shown) + " " + why + " (move it away, or name another folder)";
        if (t.path.empty()) {
          *error = refusal;
          return false;
        }
        if (!why.empty() && tableWhy.empty()) tableWhy = refusal;
        tables.push_back({name, shown, t.path});
      }
    }
  }

  struct Input {
    const char* what;
    std::string path;
  };
  std::vector<Input> inputs = {{"the scheme file", scheme.file}};
  if (!options->languageFile.empty()) inputs.push_back({"the language file", options->languageFile});
  // As the run will find them; one not found is the run's to report.
  const std::vector<std::string> dirs = deliverableDirs(options->libDirs);
  for (const std::string& name : scheme.deliverables) {
    const std::string path = findDeliverable(name, dirs);
    if (!path.empty()) inputs.push_back({"the deliverable", path});
  }
  for (const Input& in : inputs) {
    struct stat input;
    if (!identity(in.path, &input)) continue;
    auto isInput = [&](const std::string& landing) { return identity(landing, &st) && sameIdentity(st, input); };
    const std::string overwrites = std::string("would overwrite ") + in.what + " " + escaped(in.path);
    if (hasJson && isInput(jsonLanding.path)) {
      *error = json + ": " + overwrites;
      return false;
    }
    if (hasCsv && isInput(csvLanding.path)) {
      *error = csv + ": the folder is " + in.what + " " + escaped(in.path);
      return false;
    }
    for (const Table& t : tables) {
      if (!isInput(t.landing)) continue;
      *error = csv + ": its table " + t.name + " " + overwrites;
      return false;
    }
  }

  // What the runner prints would be lost under an output renamed over it.
  const std::vector<Stream> streams = regularStreams();
  if (const Stream* s = hasJson ? streamAt(streams, jsonLanding.path) : nullptr) {
    *error = json + ": would overwrite the file " + s->name + " goes to";
    return false;
  }
  for (const Table& t : tables) {
    const Stream* s = streamAt(streams, t.landing);
    if (!s) continue;
    *error = csv + ": its table " + t.name + " would overwrite the file " + s->name + " goes to";
    return false;
  }

  if (hasJson && hasCsv) {
    if (samePlace(jsonLanding.path, csvLanding.path)) {
      *error = json + ": is the folder " + csv + " writes to";
      return false;
    }
    for (const Table& t : tables) {
      if (!samePlace(jsonLanding.path, t.landing)) continue;
      *error = json + ": would overwrite the table " + t.name + " that " + csv + " writes";
      return false;
    }
  }

  // What can be known now not to take the outputs; the writes check
  // again (a disk may fill meanwhile).
  std::string why = hasJson ? jsonPathProblem(jsonLanding) : "";
  if (!why.empty()) {
    *error = json + ": " + why;
    return false;
  }
  why = hasCsv ? csvPathProblem(options->csvDir, csvLanding) : "";
  if (!why.empty()) {
    *error = csv + ": " + why;
    return false;
  }
  if (!tableWhy.empty()) {
    *error = tableWhy;
    return false;
  }
  // The tables are written first: a --json their folder goes through would
  // be a folder by then, and one through a table a path through a file.
  if (hasJson && hasCsv && inside(csvLanding.path, jsonLanding.path)) {
    *error = json + ": " + csv + " makes it a folder (name another file)";
    return false;
  }
  for (size_t i = 0; i < tables.size(); ++i) {
    if (hasJson && inside(jsonLanding.path, tables[i].landing)) {
      *error = json + ": its folder would be the table " + tables[i].name + " that " + csv + " writes";
      return false;
    }
    for (size_t j = 0; j < i; ++j) {
      if (!samePlace(tables[i].landing, tables[j].landing)) continue;
      *error = csv + ": its tables " + tables[j].name + " and " + tables[i].name + " would be one file " +
               escaped(tables[i].landing);
      return false;
    }
  }

  options->jsonLanding = jsonLanding.path;
  options->csvLanding = csvLanding.path;
  options->csvTableLandings.clear();
  for (const Table& t : tables) options->csvTableLandings[t.name] = t.landing;
  return true;
}

}  // namespace w38run
