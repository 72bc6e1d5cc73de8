#pragma once
// Whether the runner may write where an output lands, asked of the system
// before the run: the effective user's rights (write and search on a
// folder, write on a file) and a file system mounted read-only. One
// implementation per system (tools/posix/folder_access.cpp); the callers
// hold no system call of their own for it.
#include <string>

namespace w38run {

// 0 when the effective user may make, rename and remove entries in the
// folder, which exists; else the errno that stops it (EACCES, EROFS, or
// what the system answered the question with).
int folderWriteError(const std::string& folder);

// 0 when the effective user may open the existing file (a device, a named
// pipe) for writing; else the errno that stops it.
int fileWriteError(const std::string& file);

}  // namespace w38run
