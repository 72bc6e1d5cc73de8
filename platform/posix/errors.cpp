/*
 * Keeps the last error code of the kernel calls and turns POSIX errno values and caller path names
 * into the kernel's forms. ErrorFromErrno picks the kernel code for an errno, and ToHostPath
 * copies a name with '\' turned into '/', setting the last error itself when it refuses.
 */
#include <errno.h>
#include <string.h>
#include <sys/stat.h>

#include "platform/posix/internal.h"

namespace {

KDWORD lastError = K_ERROR_SUCCESS;

// True when the folder of path (the current folder for a bare name)
// exists and is a folder.
bool ParentFolderExists(const char* path) {
  const char* slash = strrchr(path, '/');
  if (slash == nullptr) return true;
  char parent[kHostPathCapacity];
  size_t length = static_cast<size_t>(slash - path);
  // For "/file" the slash is at index 0, so the parent becomes "/" rather than an empty string.
  if (length == 0) length = 1;  // the root folder
  if (length >= sizeof parent) return false;
  memcpy(parent, path, length);
  parent[length] = '\0';
  struct stat info;
  return stat(parent, &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

void SetLastErrorCode(KDWORD code) { lastError = code; }

extern "C" KDWORD KAPI GetLastError(void) { return lastError; }

extern "C" void KAPI SetLastError(KDWORD code) { lastError = code; }

KDWORD ErrorFromErrno(int err, const char* path) {
  switch (err) {
    case ENOENT:
      // A missing file in an existing folder is FILE_NOT_FOUND; with no path, or a missing folder
      // on the way (for "a/b/c" when "a/b" is absent), it is PATH_NOT_FOUND.
      return path != nullptr && ParentFolderExists(path) ? K_ERROR_FILE_NOT_FOUND
                                                         : K_ERROR_PATH_NOT_FOUND;
    case ENOTDIR:
    case ELOOP:
      return K_ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
      return K_ERROR_ACCESS_DENIED;
    case EEXIST:
    case ENOTEMPTY:
      return K_ERROR_ALREADY_EXISTS;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return K_ERROR_DISK_FULL;
    case ENOMEM:
      return K_ERROR_NOT_ENOUGH_MEMORY;
    case EMFILE:
    case ENFILE:
      return K_ERROR_TOO_MANY_OPEN_FILES;
    case ENAMETOOLONG:
      return K_ERROR_FILENAME_EXCED_RANGE;
    case EBADF:
      return K_ERROR_INVALID_HANDLE;
    case EINVAL:
      return K_ERROR_INVALID_PARAMETER;
    case EXDEV:
      return K_ERROR_NOT_SAME_DEVICE;
    default:
      return K_ERROR_GEN_FAILURE;
  }
}

bool ToHostPath(const char* name, char* out) {
  if (name == nullptr) {
    SetLastErrorCode(K_ERROR_INVALID_PARAMETER);
    return false;
  }
  if (name[0] == '\0') {
    SetLastErrorCode(K_ERROR_PATH_NOT_FOUND);
    return false;
  }
  size_t i = 0;
  for (; name[i] != '\0'; ++i) {
    // This leaves room for the terminator, so names of up to kHostPathCapacity - 1 characters fit.
    if (i + 1 >= kHostPathCapacity) {
      SetLastErrorCode(K_ERROR_FILENAME_EXCED_RANGE);
      return false;
    }
    out[i] = name[i] == '\\' ? '/' : name[i];
  }
  out[i] = '\0';
  return true;
}
