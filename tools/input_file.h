#pragma once
// One of the runner's input files (the scheme, the language file), read
// whole from one open: in pieces up to a bound, so that an endless stream
// stops there, and refused when it is a folder. A wait for the file (a
// named pipe without a writer, a terminal) ends when a signal asks the run
// to end (tools/interrupt.h). Every message names the file.
#include <cstddef>
#include <string>

namespace w38run {

// The file's bytes in *text. False with *error:
//   "<path>: is a folder, not a <kind>"
//   "<path>: too large: a <kind> holds at most 256 MiB" (or "N bytes")
//   "<path>: cannot be opened: <the system's reason>"
//   "<path>: cannot be read: <the system's reason>"
//   "<path>: interrupted by SIGTERM while it was read; nothing was run"
// kind is e.g. "scheme file". A text that grows beyond the memory left is
// no fault of the file: std::bad_alloc, which the runner reports as its own
// lack of memory.
bool readInputFile(const std::string& path, const std::string& kind, size_t maxBytes,
                   std::string* text, std::string* error);

}  // namespace w38run
