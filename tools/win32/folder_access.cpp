// Write rights asked of Windows (tools/folder_access.h): the folder is
// opened for the rights a new entry needs (adding a file and a folder,
// which the kernel checks against the folder's security for this process's
// token, as the writes will be), its volume asked whether it is read-only;
// nothing is made. A device or a named pipe is not opened here: opening a
// pipe would take the place of its reader, so the write itself tells. A
// folder's files are read with FindFirstFileW, closed on every way out.
#include "tools/folder_access.h"

#include <windows.h>

#include <cerrno>
#include <cwchar>
#include <new>

#include "tools/win32/wide.h"

namespace w38run {

int folderWriteError(const std::string& folder) {
  const HANDLE h = CreateFileW(wideOf(folder).c_str(), FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return errnoOf(GetLastError());
  DWORD flags = 0;
  const bool asked = GetVolumeInformationByHandleW(h, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0);
  CloseHandle(h);
  return asked && (flags & FILE_READ_ONLY_VOLUME) ? EROFS : 0;
}

int fileWriteError(const std::string&) { return 0; }

bool filesIn(const std::string& folder, std::vector<std::string>* names) {
  WIN32_FIND_DATAW entry;
  const std::wstring pattern = wideOf(folder + "\\*");
  const HANDLE find = FindFirstFileW(pattern.c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_NOT_ENOUGH_MEMORY || error == ERROR_OUTOFMEMORY) throw std::bad_alloc();
    // An empty folder has no entry at all only at a drive's root.
    return error == ERROR_FILE_NOT_FOUND;
  }
  // Closed on every way out, a throw of the names' memory too.
  struct Closer {
    HANDLE find;
    ~Closer() { FindClose(find); }
  } closer{find};
  do {
    // A link to a file is a file here, as on POSIX; a link to a folder
    // carries the folder's mark.
    if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
      names->push_back(utf8Of(entry.cFileName, std::wcslen(entry.cFileName)));
  } while (FindNextFileW(find, &entry));
  return true;
}

}  // namespace w38run
