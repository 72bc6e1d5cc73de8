#pragma once
// A model library's file, looked at before the loader maps it. The loader
// maps a library's segments straight from its file, so a file cut short (a
// copy or a build stopped by a full disk) faults at the first touch of a
// page past its end and kills the process in the middle of dlopen. The
// check reads the ELF header and the program headers with plain bounded
// reads, maps nothing, and tells what is wrong in words a user can act on:
// not an ELF file, another class, byte order or machine than this
// process's, not a shared library, a loadable segment past the end of the
// file, or a file of full size whose bytes were never all written: its
// loadable segments ending in a hole (SEEK_DATA/SEEK_HOLE), or its dynamic
// section wholly or partly in one. Other holes (a sparse copy's, of zeros
// the library holds anyway) are fine, and other damage inside a file of
// full size is not looked for. The section headers are not needed to load
// a library and are not looked at.
//
// A load that fails all the same may have failed for lack of memory:
// loadFailedForMemory tells it from dlerror's text, and for a mapping that
// failed (which a mount without exec rights fails too) by reserving the
// address space the library takes once more.
#include <cstdint>
#include <string>

namespace testhost {

struct LibraryFileCheck {
  bool ok = false;
  // What is wrong when !ok, e.g. "cut short: 86248 of the 258744 bytes its
  // loadable segments need".
  std::string problem;
  // The address space the loadable segments take, whole pages (when ok).
  uint64_t span = 0;
};

LibraryFileCheck checkLibraryFile(const std::string& path);

// Whether a failed dlopen's reason (without the file's name in front) is a
// lack of memory; span is the library's from checkLibraryFile, file the
// path dlopen was given.
bool loadFailedForMemory(const std::string& reason, uint64_t span, const std::string& file);

}  // namespace testhost
