#pragma once
// Whether a failed dlopen failed for lack of memory (POSIX): told from
// dlerror's text, and for a mapping that failed (which a mount without exec
// rights fails too) by reserving the address space the library takes once
// more.
#include <cstdint>
#include <string>

namespace testhost {

// reason: dlerror's text without the file's name in front; span: the
// library's from checkLibraryFile; file: the path dlopen was given.
bool loadFailedForMemory(const std::string& reason, uint64_t span, const std::string& file);

}  // namespace testhost
