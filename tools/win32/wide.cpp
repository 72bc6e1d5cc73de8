// UTF-8 and UTF-16, and the kernel's errors as errno (tools/win32/wide.h).
#include "tools/win32/wide.h"

#include <windows.h>

#include <cerrno>

namespace w38run {

// Two passes: a first call with no buffer only measures how many UTF-16 units the text needs, and
// the second fills a string of exactly that size. Because the length is passed explicitly, no
// terminating null is counted or written. For "é", 2 bytes give n = 1.
std::wstring wideOf(const std::string& text) {
  if (text.empty()) return std::wstring();
  const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                                    nullptr, 0);
  // MB_ERR_INVALID_CHARS makes ill-formed UTF-8 fail with 0, so such text becomes the empty path
  // the header describes.
  if (n <= 0) return std::wstring();
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()), &wide[0], n);
  return wide;
}

std::string utf8Of(const wchar_t* text, size_t size) {
  if (size == 0) return std::string();
  // The same measure-then-fill scheme runs in reverse. Flags 0 leaves out WC_ERR_INVALID_CHARS, so
  // ill-formed UTF-16 is not made to fail here as bad UTF-8 does in wideOf.
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(size), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::string();
  std::string utf8(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(size), &utf8[0], n, nullptr, nullptr);
  return utf8;
}

// Any code without a case here falls to EIO, so an unmapped error still yields a nonzero errno.
int errnoOf(unsigned long error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_BAD_PATHNAME:
      return ENOENT;
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_PARAMETER:
      return EINVAL;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    // Trying to remove a process's current directory is reported as a permission error.
    case ERROR_CURRENT_DIRECTORY:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
    case ERROR_NO_SYSTEM_RESOURCES:
      return ENOMEM;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    // Cancelled I/O maps to EINTR, as an interrupted POSIX call would.
    case ERROR_OPERATION_ABORTED:
      return EINTR;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
      return EPIPE;
    case ERROR_PIPE_BUSY:
    case ERROR_PIPE_NOT_CONNECTED:
      return ENXIO;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    case ERROR_CANT_RESOLVE_FILENAME:
      return ELOOP;
    default:
      return EIO;
  }
}

// This must run straight after the failing call, before any other API call can overwrite the
// thread's last error.
bool failed() {
  errno = errnoOf(GetLastError());
  return false;
}

}  // namespace w38run
