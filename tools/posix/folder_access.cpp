// Write rights asked of a POSIX system (tools/folder_access.h): faccessat
// with AT_EACCESS checks the effective user, as the writes will be made,
// and answers EROFS for a read-only file system; statvfs is asked too,
// since the superuser's access check may pass where the mount refuses.
#include "tools/folder_access.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

namespace w38run {

namespace {

int accessError(const std::string& path, int mode) {
  if (::faccessat(AT_FDCWD, path.c_str(), mode, AT_EACCESS) != 0) return errno;
  // A device or a pipe is written on a read-only file system too.
  if (!(mode & X_OK)) return 0;
  struct statvfs fs;
  if (::statvfs(path.c_str(), &fs) == 0 && (fs.f_flag & ST_RDONLY) != 0) return EROFS;
  return 0;
}

}  // namespace

int folderWriteError(const std::string& folder) { return accessError(folder, W_OK | X_OK); }

int fileWriteError(const std::string& file) { return accessError(file, W_OK); }

}  // namespace w38run
