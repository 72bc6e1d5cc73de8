#pragma once
// A model library's file, looked at before the system's loader maps it, one
// file per system: testhost/posix/library_file.cpp (ELF),
// testhost/win32/library_file.cpp (PE).
//
// The loader maps a library's contents straight from its file, so a file cut
// short (a copy or a build stopped by a full disk) faults at the first touch
// of a page past its end, in the middle of the load. The check reads the
// file's headers with plain bounded reads, maps nothing, and tells what is
// wrong in words a user can act on: not a library file of this system,
// another class or machine than this process's, not a shared library / DLL,
// contents that lie past the end of the file, or a file of full size whose
// bytes were never all written where the loader reads them (holes).
// Other damage inside a file of full size is not looked for.
#include <cstdint>
#include <string>

namespace testhost {

struct LibraryFileCheck {
  bool ok = false;
  // What is wrong when !ok, e.g. "cut short: 86248 of the 258744 bytes its
  // loadable segments need".
  std::string problem;
  // The address space the library takes, whole pages (when ok).
  uint64_t span = 0;
};

LibraryFileCheck checkLibraryFile(const std::string& path);

}  // namespace testhost
