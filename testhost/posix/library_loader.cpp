// Model libraries loaded with dlopen (testhost/library_loader.h), each with
// its own copy of every symbol (RTLD_LOCAL), so that several deliverables
// live side by side in one process with separate process-wide state.
#include "testhost/library_loader.h"

#include <dlfcn.h>

#include "testhost/posix/loader_memory.h"

namespace testhost {

namespace {

// dlerror's text without the path it starts with, which the caller knows.
std::string withoutPath(const char* why, const std::string& path) {
  if (!why) return "cannot open";
  const std::string text = why;
  const std::string prefix = path + ": ";
  return text.compare(0, prefix.size(), prefix) == 0 ? text.substr(prefix.size()) : text;
}

}  // namespace

void* openLibrary(const std::string& path, const LibraryFileCheck& file, LoadFailure* why) {
  // dlopen searches the library path for a name without a slash: the file
  // loaded is the one checked.
  const std::string opened = path.find('/') == std::string::npos ? "./" + path : path;
  dlerror();
  void* h = dlopen(opened.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (h) return h;
  why->reason = withoutPath(dlerror(), opened);
  why->outOfMemory = loadFailedForMemory(why->reason, file.span, opened);
  // The loader's own words would say the file is not there.
  if (why->outOfMemory && why->reason.find("cannot open shared object file") == 0)
    why->reason += ", though the file is there";
  return nullptr;
}

void* librarySymbol(void* handle, const char* name) { return dlsym(handle, name); }

void closeLibrary(void* handle) { dlclose(handle); }

}  // namespace testhost
