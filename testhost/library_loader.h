#pragma once
// Loading a model library as the host loads a DLL, one file per system:
// testhost/posix/library_loader.cpp (dlopen, each library with its own copy
// of every symbol, RTLD_LOCAL), testhost/win32/library_loader.cpp
// (LoadLibraryW). The library's entry routine runs inside openLibrary.
#include <string>

#include "testhost/library_file.h"

namespace testhost {

// Why a load failed: the loader's reason, without the file's name in front,
// and whether it was a lack of memory.
struct LoadFailure {
  std::string reason;
  bool outOfMemory = false;
};

// Opens the library at path, whose file passed checkLibraryFile (file);
// null with *why filled when the system's loader refuses it.
void* openLibrary(const std::string& path, const LibraryFileCheck& file, LoadFailure* why);
// The address of an exported name, or null.
void* librarySymbol(void* handle, const char* name);
void closeLibrary(void* handle);

}  // namespace testhost
