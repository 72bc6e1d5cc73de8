// Paths: the test's folder tree, the host's path macros, zelGetFullFilePath
// and zelGetSystemPath.
#include <filesystem>
#include <fstream>

#include "testhost/folders.h"
#include "testhost/host_internal.h"
#include "testhost/objects.h"
#include "testhost/paths.h"
#include "testhost/process_state.h"

namespace testhost {

namespace {

struct PathState {
  std::string root;  // "" until the tree is made
  std::map<std::string, std::string> macros;
  std::string relativeBase;
  std::map<int32_t, std::string> systemPaths;  // lent to the libraries
  std::map<std::string, FailKnob> fullPathFailures;
  std::string treeError;  // the first sub-folder that could not be made
};

// Null until first used: the removal at exit makes none.
PathState* pathState = nullptr;

PathState& paths() {
  if (!pathState) pathState = &processState<PathState>();
  return *pathState;
}

// Removes the tree; what could not be removed is told on stderr, so that
// no folder is left behind without a word. Allocates nothing.
void removeTree(const std::string& root) {
  RemovalLeft left;
  if (!removeFolderTree(root.c_str(), &left)) tellFolderLeft(2, root.c_str(), left);
}

// A tree still there when the process ends (a program that never resets the
// host) is removed with it, also when the program ran out of memory: the
// removal allocates nothing.
struct TreeRemoval {
  ~TreeRemoval() {
    if (pathState && !pathState->root.empty()) removeTree(pathState->root);
  }
} treeRemoval;

// Makes the tree when there is none yet; false with *why = "<folder>:
// <reason>" for the first folder that could not be made (a tree whose
// root was made is kept, to be removed as usual).
bool makeTree(std::string* why) {
  PathState& s = paths();
  if (!s.root.empty()) {
    if (!s.treeError.empty()) *why = s.treeError;
    return s.treeError.empty();
  }
  // The name is made in the state itself: a folder whose name could not be
  // kept would be left behind, its removal not knowing it.
  if (!makeTemporaryFolder("w38-testhost-", &s.root, why)) {
    s.root.clear();
    return false;
  }
  for (const char* sub : {"zel", "zel/include", "zel/dll", "zel/samples",
                          "scheme"}) {
    std::error_code ec;
    std::filesystem::create_directories(s.root + "/" + sub, ec);
    if (ec && s.treeError.empty()) s.treeError = s.root + "/" + sub + ": " + ec.message();
  }
  s.macros["$ZEL$"] = s.root + "/zel";
  s.macros["$ZELINCLUDE$"] = s.root + "/zel/include";
  s.macros["$DLL$"] = s.root + "/zel/dll";
  s.macros["$SAMPLES$"] = s.root + "/zel/samples";
  s.relativeBase = s.root + "/scheme";
  s.systemPaths[14] = s.root + "/zel";
  if (!s.treeError.empty()) *why = s.treeError;
  return s.treeError.empty();
}

void ensureTree() {
  std::string why;
  if (paths().root.empty() && !makeTree(&why))
    hostFault("cannot make the test's folder tree: " + why);
}

std::string joinPath(const std::string& folder, const std::string& rest) {
  size_t skip = 0;
  while (skip < rest.size() && rest[skip] == '/') ++skip;
  if (skip == rest.size()) return folder;
  if (!folder.empty() && folder.back() == '/') return folder + rest.substr(skip);
  return folder + "/" + rest.substr(skip);
}

bool resolve(const std::string& name, const char* base, std::string* full) {
  if (name.empty()) return false;
  ensureTree();
  PathState& s = paths();
  std::string n = name;
  for (char& c : n)
    if (c == '\\') c = '/';
  if (n[0] == '$') {
    size_t end = n.find('$', 1);
    if (end == std::string::npos) return false;
    auto it = s.macros.find(n.substr(0, end + 1));
    if (it == s.macros.end()) return false;
    *full = joinPath(it->second, n.substr(end + 1));
    return true;
  }
  if (isFullPath(n)) {
    *full = n;
    return true;
  }
  std::string folder = s.relativeBase;
  if (base && *base) {
    if (!resolve(base, nullptr, &folder)) return false;
  }
  *full = joinPath(folder, n);
  return true;
}

}  // namespace

void resetPathState() {
  PathState& s = paths();
  if (!s.root.empty()) removeTree(s.root);
  s = PathState();
}

std::string testRoot() {
  ensureTree();
  return paths().root;
}

std::string macroFolder(const std::string& macro) {
  ensureTree();
  auto it = paths().macros.find(macro);
  return it == paths().macros.end() ? std::string() : it->second;
}

void setMacroFolder(const std::string& macro, const std::string& folder) {
  ensureTree();
  paths().macros[macro] = folder;
}

void removeMacro(const std::string& macro) {
  ensureTree();
  paths().macros.erase(macro);
}

void setRelativeBase(const std::string& folder) {
  ensureTree();
  paths().relativeBase = folder;
}

void setSystemPath(int32_t n, const std::string& path) {
  ensureTree();
  paths().systemPaths[n] = path;
}

void failFullPath(const std::string& name, int32_t nth) {
  FailKnob knob;
  knob.always = nth == 0;
  knob.countdown = nth;
  paths().fullPathFailures[name] = knob;
}

bool resolveFullPath(const std::string& name, const char* base,
                     std::string* full) {
  return resolve(name, base, full);
}

bool makeTestTree(std::string* error) { return makeTree(error); }

bool writeFile(const std::string& path, const std::string& bytes,
               std::string* error) {
  std::filesystem::path p(path);
  if (p.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(p.parent_path(), ec);
    if (ec) {
      if (error) *error = p.parent_path().string() + ": " + ec.message();
      return false;
    }
  }
  std::string why;
  if (writeWholeFile(path, bytes, &why)) return true;
  if (error) *error = why;
  return false;
}

bool readFile(const std::string& path, std::string* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  // Read in pieces into the string itself: a string stream that finds no
  // memory to grow ends the copy as if the file ended there, where the
  // string's growth throws (the caller's lack of memory).
  std::string all;
  char piece[4096];
  while (in.read(piece, sizeof piece) || in.gcount() > 0) all.append(piece, static_cast<size_t>(in.gcount()));
  if (in.bad()) return false;
  *bytes = std::move(all);
  return true;
}

bool fileExists(const std::string& path) { return pathExists(path); }

}  // namespace testhost

using namespace testhost;

extern "C" char* ZELCALL zelGetFullFilePath(const char* name, const char* base,
                                            int32_t flag) {
  return serviceBody<char*>(nullptr, [&]() -> char* {
    Event e = serviceCall(kSvc_zelGetFullFilePath);
    if (name) e.text = name;
    e.hasText = name != nullptr;
    e.n1 = flag;
    e.n2 = base != nullptr;
    char* result = nullptr;
    std::string full;
    bool refused = false;
    if (name) {
      auto it = paths().fullPathFailures.find(name);
      refused = it != paths().fullPathFailures.end() && it->second.fires();
    }
    if (!refused && name && resolve(name, base, &full)) {
      result = newText(full, serviceOf(e));
    }
    // Copied without a throw: the text is the caller's now.
    if (result) setText2(e, result);
    logEvent(e);
    return result;
  });
}

extern "C" const char* ZELCALL zelGetSystemPath(int32_t n) {
  return serviceBody<const char*>(nullptr, [&]() -> const char* {
    Event e = serviceCall(kSvc_zelGetSystemPath);
    ensureTree();
    e.n1 = n;
    const char* result = nullptr;
    auto it = paths().systemPaths.find(n);
    if (it != paths().systemPaths.end()) {
      result = it->second.c_str();
      e.text = result;
      e.hasText = true;
    }
    logEvent(e);
    return result;
  });
}
