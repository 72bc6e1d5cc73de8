// Model libraries: loaded as the host loads a DLL, each with its own
// process-wide state, so that several deliverables live side by side in one
// process (the loading itself: testhost/library_loader.h).
#include <new>

#include "testhost/host_internal.h"
#include "testhost/library_file.h"
#include "testhost/library_loader.h"

namespace testhost {

namespace {

Library* known(const Library* library) {
  for (const auto& l : state().libraries)
    if (l.get() == library) return l.get();
  return nullptr;
}

void logLoad(const char* what, const std::string& path, const std::string& why) {
  Event e;
  e.what = what;
  e.text = path;
  e.hasText = true;
  e.text2 = why;
  e.hasText2 = !why.empty();
  logEvent(e);
}

}  // namespace

Library* Host::loadLibrary(const std::string& path) {
  HostState& s = state();
  s.lastLoadError.clear();
  s.lastLoadOutOfMemory = false;
  // A page of a mapped file past its end faults when the loader touches
  // it: a file cut short is refused before it is mapped, and so is one of
  // another kind, named better than the loader names it.
  const LibraryFileCheck file = checkLibraryFile(path);
  if (!file.ok) {
    s.lastLoadError = file.problem;
    logLoad("load-refused", path, s.lastLoadError);
    return nullptr;
  }
  int32_t incompatibleBefore = s.incompatibleDll;
  LoadFailure why;
  void* h = openLibrary(path, file, &why);
  if (!h) {
    s.lastLoadError = std::move(why.reason);
    s.lastLoadOutOfMemory = why.outOfMemory;
    logLoad("load-refused", path, s.lastLoadError);
    return nullptr;
  }
  // The library's entry routine has run inside the load; a failed binding
  // shows as zelIncompatibleDll, and the host then refuses the library and
  // never calls into it.
  if (s.incompatibleDll != incompatibleBefore) {
    closeLibrary(h);
    s.lastLoadError = "the library reported zelIncompatibleDll";
    logLoad("load-refused", path, s.lastLoadError);
    return nullptr;
  }
  auto entry = reinterpret_cast<ZelBlockEntryPoint>(librarySymbol(h, ZEL_ENTRY_POINT_NAME));
  if (!entry) {
    closeLibrary(h);
    s.lastLoadError = "no " ZEL_ENTRY_POINT_NAME;
    logLoad("load-refused", path, s.lastLoadError);
    return nullptr;
  }
  // A library without memory for its record is closed again: no one would
  // unload it.
  try {
    auto lib = std::make_unique<Library>();
    lib->path = path;
    lib->handle = h;
    lib->entry = entry;
    lib->loadedInTest = true;
    s.libraries.push_back(std::move(lib));
  } catch (...) {
    closeLibrary(h);
    throw;
  }
  try {
    logLoad("load", path, std::string());
  } catch (const std::bad_alloc&) {
    noteMemoryShortfall();
  }
  return s.libraries.back().get();
}

const std::string& Host::lastLoadError() const { return state().lastLoadError; }

bool Host::lastLoadOutOfMemory() const { return state().lastLoadOutOfMemory; }

bool Host::unloadLibrary(Library* library) {
  HostState& s = state();
  Library* lib = known(library);
  if (!lib) {
    hostFault("unloadLibrary: not a loaded library");
    return false;
  }
  for (const auto& b : s.blocks) {
    if (b->library == lib) {
      hostFault("unloadLibrary: blocks of " + lib->path + " still exist");
      return false;
    }
  }
  // Nothing allocates before the library is gone (a teardown may run out
  // of memory); the log's record of it is left out when memory is short.
  std::string path = std::move(lib->path);
  closeLibrary(lib->handle);
  for (auto it = s.libraries.begin(); it != s.libraries.end(); ++it) {
    if (it->get() == lib) {
      s.libraries.erase(it);
      break;
    }
  }
  try {
    logLoad("unload", path, std::string());
  } catch (const std::bad_alloc&) {
    noteMemoryShortfall();
  }
  return true;
}

ZelBlockEntryPoint Host::entryPoint(const Library* library) const {
  Library* lib = known(library);
  return lib ? lib->entry : nullptr;
}

void* Host::nativeHandle(const Library* library) const {
  Library* lib = known(library);
  return lib ? lib->handle : nullptr;
}

}  // namespace testhost
