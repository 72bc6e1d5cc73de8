// Write rights asked of a POSIX system (tools/folder_access.h): faccessat
// with AT_EACCESS checks the effective user, as the writes will be made,
// and answers EROFS for a read-only file system; statvfs is asked too,
// since the superuser's access check may pass where the mount refuses.
// A folder's files are read with opendir and readdir, whose failures give
// up nothing but the answer.
#include "tools/folder_access.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <new>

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

bool filesIn(const std::string& folder, std::vector<std::string>* names) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir && errno == ENOMEM) throw std::bad_alloc();
  if (!dir) return false;
  // Closed on every way out, a throw of the names' memory too.
  struct Closer {
    DIR* dir;
    ~Closer() { ::closedir(dir); }
  } closer{dir};
  while (const struct dirent* entry = ::readdir(dir)) {
    struct stat st;
    if (::fstatat(::dirfd(dir), entry->d_name, &st, 0) == 0 && S_ISREG(st.st_mode)) names->push_back(entry->d_name);
  }
  return true;
}

}  // namespace w38run
