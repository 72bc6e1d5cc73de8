// Model libraries loaded with LoadLibraryW (testhost/library_loader.h), as
// the host loads them. Names are in the process's ANSI code page, the one
// the libraries' own file calls (CreateFileA, ...) take.
#include "testhost/library_loader.h"

#include <windows.h>

#include <string>

#include "testhost/win32/system_text.h"

namespace testhost {

void* openLibrary(const std::string& path, const LibraryFileCheck& file, LoadFailure* why) {
  // A name without a folder is taken as it stands, in the current folder,
  // as the checked file: not searched for along the system's DLL path.
  std::string opened = path;
  if (path.find('/') == std::string::npos && path.find('\\') == std::string::npos &&
      !(path.size() >= 2 && path[1] == ':'))
    opened = ".\\" + path;
  // The loader takes only '\' between folders.
  for (char& c : opened)
    if (c == '/') c = '\\';
  // No message box of the system for a library that cannot be loaded.
  const UINT before = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  HMODULE h = LoadLibraryW(wideName(opened).c_str());
  const DWORD code = h ? 0 : GetLastError();
  SetErrorMode(before);
  if (h) return h;
  why->reason = systemErrorText(code);
  why->outOfMemory = code == ERROR_NOT_ENOUGH_MEMORY || code == ERROR_OUTOFMEMORY ||
                     code == ERROR_COMMITMENT_LIMIT;
  (void)file;
  return nullptr;
}

void* librarySymbol(void* handle, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}

void closeLibrary(void* handle) { FreeLibrary(static_cast<HMODULE>(handle)); }

}  // namespace testhost
