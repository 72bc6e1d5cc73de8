#pragma once
// Whether the runner may write where an output lands, asked of the system
// before the run: the effective user's rights (write and search on a
// folder, write on a file) and a file system mounted read-only; and the
// files a folder of outputs holds. One
// implementation per system (tools/posix/folder_access.cpp); the callers
// hold no system call of their own for it.
#include <string>
#include <vector>

namespace w38run {

// 0 when the effective user may make, rename and remove entries in the
// folder, which exists; else the errno that stops it (EACCES, EROFS, or
// what the system answered the question with).
int folderWriteError(const std::string& folder);

// 0 when the effective user may open the existing file (a device, a named
// pipe) for writing; else the errno that stops it.
int fileWriteError(const std::string& file);

// The names of the folder's entries that are regular files or links to
// one, in the system's order, into *names; false when the folder cannot
// be read. A lack of memory is thrown (std::bad_alloc), with nothing of
// the system's held.
bool filesIn(const std::string& folder, std::vector<std::string>* names);

}  // namespace w38run
