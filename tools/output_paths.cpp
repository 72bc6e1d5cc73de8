// Where the outputs land and which are refused before a run
// (tools/output_paths.h).
#include "tools/output_paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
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

// The components of a path, the last one first (a stack to take them from).
void pushComponents(const std::string& path, std::vector<std::string>* stack) {
  std::vector<std::string> parts;
  size_t from = 0;
  while (from <= path.size()) {
    const size_t to = std::min(path.find('/', from), path.size());
    if (to > from) parts.push_back(path.substr(from, to - from));
    from = to + 1;
  }
  stack->insert(stack->end(), parts.rbegin(), parts.rend());
}

bool identity(const std::string& path, struct stat* st) { return ::stat(path.c_str(), st) == 0; }

bool sameIdentity(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// "a folder", "a named pipe", ... for what a path is.
std::string kindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return S_ISREG(mode) ? "a file" : "no file";
}

// The first leading part of path, as spelled, that exists and is no
// folder; "" when there is none.
std::string nonFolderPart(const std::string& path) {
  for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
    const std::string part = path.substr(0, at);
    struct stat st;
    if (!identity(part, &st)) return std::string();
    if (!S_ISDIR(st.st_mode)) return part;
  }
  return std::string();
}

// Why a path whose stat or landing failed with the error cannot be
// written; "" for an error the write itself is left to report.
std::string pathError(const std::string& path, int error) {
  if (error == ENOTDIR) {
    const std::string part = nonFolderPart(path);
    return part.empty() ? std::string("a part of the path it leads to is not a folder")
                        : escaped(part) + " is not a folder";
  }
  if (error == ELOOP || error == ENAMETOOLONG) return std::strerror(error);
  return std::string();
}

// The first leading part of path, or path itself, that is a symbolic link
// to nothing: "[<part>] is a symbolic link to <target>, which does not
// exist" (the part named when it is not the whole path); "" when there is
// none.
std::string danglingPart(const std::string& path) {
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  for (size_t at = trimmed.find('/', 1);; at = trimmed.find('/', at + 1)) {
    const std::string part = trimmed.substr(0, at);
    struct stat st;
    if (::lstat(part.c_str(), &st) != 0) return std::string();
    std::string target;
    if (S_ISLNK(st.st_mode) && !identity(part, &st) && linkText(part, &target))
      return (at == std::string::npos ? std::string() : escaped(part) + " ") + "is a symbolic link to " +
             escaped(target) + ", which does not exist";
    if (at == std::string::npos) return std::string();
  }
}

// Why --json cannot be written there; "" when it may be.
std::string jsonPathProblem(const std::string& path) {
  struct stat st;
  if (identity(path, &st))
    return S_ISDIR(st.st_mode) ? "is a folder, not a file (name a file in it)" : "";
  const int error = errno;
  if (path.back() == '/') return "ends in '/', which names a folder (name a file)";
  if (error != ENOENT) return pathError(path, error);
  // A link to a file still to be made is followed: its target must be
  // reachable.
  std::string landing;
  int landingError = 0;
  return landingPath(path, &landing, &landingError) ? "" : pathError(path, landingError);
}

// Why --csv cannot be written there; "" when it may be.
std::string csvPathProblem(const std::string& dir) {
  struct stat st;
  if (identity(dir, &st)) return S_ISDIR(st.st_mode) ? "" : "is " + kindOf(st.st_mode) + ", not a folder";
  const int error = errno;
  if (error != ENOENT) return pathError(dir, error);
  // The folder is made as named: a link to nothing cannot become one.
  return danglingPart(dir);
}

// Why a table cannot be written under its name: something that is no
// regular file (nor a link to one) holds it; "" when it may be written.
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

// The stream whose file the path names; nullptr for none.
const Stream* streamAt(const std::vector<Stream>& streams, const std::string& path) {
  struct stat st;
  if (streams.empty() || !identity(path, &st)) return nullptr;
  for (const Stream& s : streams)
    if (sameIdentity(s.st, st)) return &s;
  return nullptr;
}

// A path with its links and "." and ".." resolved as far as it exists, and
// no trailing "/": the fallback when a path cannot be followed.
std::filesystem::path lexical(const std::string& path, std::error_code* ec) {
  std::filesystem::path p = std::filesystem::weakly_canonical(std::filesystem::absolute(path, *ec), *ec);
  if (p.has_relative_path() && p.filename().empty()) p = p.parent_path();
  return p;
}

}  // namespace

bool landingPath(const std::string& path, std::string* landing, int* error) {
  std::vector<std::string> todo;
  pushComponents(path, &todo);
  if (path.empty() || path[0] != '/') {
    char* cwd = ::getcwd(nullptr, 0);
    if (!cwd) {
      *error = errno;
      return false;
    }
    pushComponents(cwd, &todo);
    std::free(cwd);
  }
  std::string done;  // "" is the root
  int links = 0;
  while (!todo.empty()) {
    const std::string part = std::move(todo.back());
    todo.pop_back();
    if (part == ".") continue;
    // What is done holds no link: its parent is the one the system finds.
    if (part == "..") {
      done.erase(std::min(done.rfind('/'), done.size()));
      continue;
    }
    const std::string next = done + "/" + part;
    struct stat st;
    if (::lstat(next.c_str(), &st) != 0) {
      // Nothing there yet: what follows is still to be made.
      if (errno != ENOENT) {
        *error = errno;
        return false;
      }
      done = next;
      continue;
    }
    if (!S_ISLNK(st.st_mode)) {
      if (!S_ISDIR(st.st_mode) && !todo.empty()) {
        *error = ENOTDIR;
        return false;
      }
      done = next;
      continue;
    }
    std::string target;
    if (++links > kMaxLinks || !linkText(next, &target)) {
      *error = links > kMaxLinks ? ELOOP : errno;
      return false;
    }
    if (!target.empty() && target[0] == '/') done.clear();
    pushComponents(target, &todo);
  }
  *landing = done.empty() ? "/" : done;
  return true;
}

bool sameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  if (identity(a, &sa) && identity(b, &sb)) return sameIdentity(sa, sb);
  std::string la, lb;
  int ea = 0, eb = 0;
  if (landingPath(a, &la, &ea) && landingPath(b, &lb, &eb)) return la == lb;
  std::error_code eca, ecb;
  const std::filesystem::path pa = lexical(a, &eca), pb = lexical(b, &ecb);
  return !eca && !ecb && pa == pb;
}

// No output may take the place of one of the run's inputs (the scheme, the
// language file, a deliverable it loads), nor --json that of the --csv
// folder or one of its tables, nor either that of the file stdout or
// stderr goes to, under any spelling of either path; and none may be known
// unwritable.
bool checkOutputs(const SchemeSpec& scheme, const RunOptions& options, std::string* error) {
  const std::string json = "--json " + escaped(options.jsonPath), csv = "--csv " + escaped(options.csvDir);
  // Every table --csv may write: its name and its path.
  std::vector<std::pair<std::string, std::string>> csvFiles;
  if (!options.csvDir.empty())
    for (const BlockSpec& b : scheme.blocks)
      for (const std::string& name : csvFileNames(b.name, b.model))
        csvFiles.push_back({name, (std::filesystem::path(options.csvDir) / name).string()});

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
    const std::string overwrites = std::string("would overwrite ") + in.what + " " + escaped(in.path);
    if (!options.jsonPath.empty() && sameFile(options.jsonPath, in.path)) {
      *error = json + ": " + overwrites;
      return false;
    }
    if (!options.csvDir.empty() && sameFile(options.csvDir, in.path)) {
      *error = csv + ": the folder is " + in.what + " " + escaped(in.path);
      return false;
    }
    for (const auto& f : csvFiles) {
      if (!sameFile(f.second, in.path)) continue;
      *error = csv + ": its table " + f.first + " " + overwrites;
      return false;
    }
  }

  // What the runner prints would be lost under an output renamed over it.
  const std::vector<Stream> streams = regularStreams();
  if (const Stream* s = options.jsonPath.empty() ? nullptr : streamAt(streams, options.jsonPath)) {
    *error = json + ": would overwrite the file " + s->name + " goes to";
    return false;
  }
  for (const auto& f : csvFiles) {
    const Stream* s = streamAt(streams, f.second);
    if (!s) continue;
    *error = csv + ": its table " + f.first + " would overwrite the file " + s->name + " goes to";
    return false;
  }

  if (!options.jsonPath.empty() && !options.csvDir.empty()) {
    if (sameFile(options.jsonPath, options.csvDir)) {
      *error = json + ": is the folder " + csv + " writes to";
      return false;
    }
    for (const auto& f : csvFiles) {
      if (!sameFile(options.jsonPath, f.second)) continue;
      *error = json + ": would overwrite the table " + f.first + " that " + csv + " writes";
      return false;
    }
  }

  // What can be known now not to take the outputs; the writes check
  // again (a disk may fill meanwhile).
  std::string why = options.jsonPath.empty() ? "" : jsonPathProblem(options.jsonPath);
  if (!why.empty()) {
    *error = json + ": " + why;
    return false;
  }
  why = options.csvDir.empty() ? "" : csvPathProblem(options.csvDir);
  if (!why.empty()) {
    *error = csv + ": " + why;
    return false;
  }
  for (const auto& f : csvFiles) {
    why = tableProblem(f.second);
    if (why.empty()) continue;
    *error = csv + ": " + escaped(f.second) + " " + why + " (move it away, or name another folder)";
    return false;
  }
  return true;
}

}  // namespace w38run
