// The runner's file calls on Windows (tools/file_system.h): the kernel's
// wide calls, every path turned from UTF-8 at the call.
//
// A symbolic link or junction is followed by the kernel like any folder:
// the walk of tools/output_paths.cpp meets no link here, and a landing is
// the path as spelled, made absolute. The refusals still hold, as they
// compare the files' identities, which the kernel gives for the file a
// link leads to.
#include "tools/file_system.h"

#include <windows.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "tools/win32/wide.h"

namespace w38run {

namespace {

HANDLE handleOf(FileHandle file) { return reinterpret_cast<HANDLE>(file); }
FileHandle fileOf(HANDLE h) { return h == INVALID_HANDLE_VALUE ? kNoFile : reinterpret_cast<FileHandle>(h); }

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A handle whose volume the kernel does not tell (Wine's handles of the
// files its POSIX side opened, such as a redirected stdout): the file's
// index, size and kind from the calls that still answer.
bool identityOnly(HANDLE h, FileStatus* status) {
  FILE_ID_INFO id;
  FILE_STANDARD_INFO standard;
  if (!GetFileInformationByHandleEx(h, FileIdInfo, &id, sizeof id) ||
      !GetFileInformationByHandleEx(h, FileStandardInfo, &standard, sizeof standard))
    return failed();
  uint64_t index = 0;
  std::memcpy(&index, id.FileId.Identifier, sizeof index);
  status->kind = standard.Directory ? FileKind::Folder : FileKind::Regular;
  status->index = index;
  status->volume = id.VolumeSerialNumber;
  status->volumeKnown = id.VolumeSerialNumber != 0;
  status->size = static_cast<uint64_t>(standard.EndOfFile.QuadPart);
  status->permissions = 0666;
  return true;
}

bool statusOfHandle(HANDLE h, FileStatus* status) {
  *status = FileStatus();
  const DWORD type = GetFileType(h);
  if (type == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR) return failed();
  if (type == FILE_TYPE_CHAR) {
    status->kind = FileKind::Device;
    return true;
  }
  if (type == FILE_TYPE_PIPE) {
    status->kind = FileKind::Pipe;
    return true;
  }
  if (type != FILE_TYPE_DISK) return true;
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info)) return identityOnly(h, status);
  status->kind = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? FileKind::Folder : FileKind::Regular;
  status->volume = info.dwVolumeSerialNumber;
  status->index = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  status->size = (uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  status->permissions = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
  return true;
}

}  // namespace

// "\\.\pipe\name": opening it would connect to the program that serves it,
// taking the place of the run's own write later.
bool namedPipe(const std::string& path) {
  return path.size() > 9 && isSeparator(path[0]) && isSeparator(path[1]) && path[2] == '.' &&
         isSeparator(path[3]) && samePathText(path.substr(4, 4), "pipe") && isSeparator(path[8]);
}

bool statusOf(const std::string& path, FileStatus* status) {
  if (namedPipe(path)) {
    *status = FileStatus();
    status->kind = FileKind::Pipe;
    return true;
  }
  // Attributes only: opens a file another program holds, and a folder
  // (backup semantics), without reading it.
  const HANDLE h = CreateFileW(wideOf(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return failed();
  const bool ok = statusOfHandle(h, status);
  const int error = errno;
  CloseHandle(h);
  errno = error;
  return ok;
}

bool linkStatusOf(const std::string& path, FileStatus* status) { return statusOf(path, status); }

bool linkText(const std::string&, std::string*) {
  errno = EINVAL;
  return false;
}

bool streamStatus(int stream, FileStatus* status) {
  const HANDLE h = GetStdHandle(stream == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  return h && h != INVALID_HANDLE_VALUE && statusOfHandle(h, status);
}

bool currentFolder(std::string* path) {
  std::vector<wchar_t> buf(MAX_PATH);
  for (;;) {
    const DWORD n = GetCurrentDirectoryW(static_cast<DWORD>(buf.size()), buf.data());
    if (n == 0) return failed();
    if (n < buf.size()) {
      *path = utf8Of(buf.data(), n);
      return true;
    }
    buf.resize(n + 1);
  }
}

std::string absolutePath(const std::string& path) {
  const std::wstring wide = wideOf(path);
  std::vector<wchar_t> buf(MAX_PATH);
  for (;;) {
    const DWORD n = GetFullPathNameW(wide.c_str(), static_cast<DWORD>(buf.size()), buf.data(), nullptr);
    if (n == 0) return std::string();
    if (n < buf.size()) return utf8Of(buf.data(), n);
    buf.resize(n + 1);
  }
}

bool isSeparator(char c) { return c == '\\' || c == '/'; }
const char kSeparator = '\\';

// "C:\", "\" (the current drive's root), "\\server\share\" (and the
// "\\?\" and "\\.\" forms the same way). "C:name", a path relative to
// another drive's current folder, has no root here: it is made relative
// to the current folder, where the kernel refuses its colon.
size_t rootLength(const std::string& path) {
  const size_t n = path.size();
  if (n >= 2 && path[1] == ':' && ((path[0] | 0x20) >= 'a' && (path[0] | 0x20) <= 'z'))
    return n >= 3 && isSeparator(path[2]) ? 3 : 0;
  if (n >= 2 && isSeparator(path[0]) && isSeparator(path[1])) {
    // "\\?\C:\": the drive after the prefix is part of the root.
    if (n >= 7 && (path[2] == '?' || path[2] == '.') && isSeparator(path[3]) && path[5] == ':' &&
        isSeparator(path[6]))
      return 7;
    // Two names after the two separators: the server and the share.
    size_t at = 2;
    for (int names = 0; names < 2 && at < n; ++names) {
      while (at < n && !isSeparator(path[at])) ++at;
      if (at < n) ++at;
    }
    return at;
  }
  return n >= 1 && isSeparator(path[0]) ? 1 : 0;
}

std::string deviceName(const std::string& name) {
  // The part before the first dot, spaces at its end aside, in any case.
  std::string base = name.substr(0, name.find('.'));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  for (char& c : base) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  for (const char* device : {"CON", "PRN", "AUX", "NUL"})
    if (base == device) return base;
  if (base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0) && base[3] >= '0' &&
      base[3] <= '9')
    return base;
  return std::string();
}

std::string nameProblem(const std::string& name) {
  if (name.find(':') != std::string::npos)
    return "'" + name + "' holds a colon, which names a drive (give the drive's whole path, C:\\folder\\name) or a "
           "stream of a file, not a file in a folder";
  for (char c : name)
    if (std::strchr("<>\"|?*", c) || (c > 0 && c < 32))
      return "'" + name + "' holds a character Windows allows in no file name (< > \" | ? * or a control character)";
  return std::string();
}

bool samePathText(const std::string& a, const std::string& b) {
  if (a == b) return true;
  // The file system's own rule: ordinal, case ignored ("A.csv" is "a.csv").
  // A text that is no UTF-8 (no wide form) is equal to itself only.
  const std::wstring wa = wideOf(a), wb = wideOf(b);
  if (wa.empty() || wb.empty()) return false;
  return CompareStringOrdinal(wa.data(), static_cast<int>(wa.size()), wb.data(), static_cast<int>(wb.size()), TRUE) ==
         CSTR_EQUAL;
}

FileHandle openToRead(const std::string& path) {
  // Backup semantics open a folder too, which the reader refuses by name.
  const HANDLE h = CreateFileW(wideOf(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) failed();
  return fileOf(h);
}

long readFrom(FileHandle file, char* buffer, size_t size) {
  DWORD n = 0;
  const DWORD ask = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
  if (ReadFile(handleOf(file), buffer, ask, &n, nullptr)) return static_cast<long>(n);
  // A pipe whose writer is gone has ended, as on POSIX.
  const DWORD error = GetLastError();
  if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return 0;
  errno = errnoOf(error);
  return -1;
}

bool handleStatus(FileHandle file, FileStatus* status) { return statusOfHandle(handleOf(file), status); }

FileHandle createNew(const std::string& path) {
  // Shared for removal, so that the interruption handler can remove the
  // file while it is still open here.
  const HANDLE h = CreateFileW(wideOf(path).c_str(), GENERIC_WRITE, kShareAll, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) failed();
  return fileOf(h);
}

FileHandle openToWrite(const std::string& path, FileKind kind) {
  if (kind == FileKind::Folder) {
    errno = EISDIR;
    return kNoFile;
  }
  const HANDLE h = CreateFileW(wideOf(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    // A pipe that no program serves is one with no reader.
    const DWORD error = GetLastError();
    errno = kind == FileKind::Pipe && (error == ERROR_FILE_NOT_FOUND || error == ERROR_PIPE_BUSY) ? ENXIO
                                                                                                  : errnoOf(error);
  }
  return fileOf(h);
}

long writeTo(FileHandle file, const char* data, size_t size) {
  DWORD n = 0;
  const DWORD ask = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
  if (WriteFile(handleOf(file), data, ask, &n, nullptr)) return static_cast<long>(n);
  failed();
  return -1;
}

bool syncFile(FileHandle file) { return FlushFileBuffers(handleOf(file)) || failed(); }
bool closeFile(FileHandle file) { return CloseHandle(handleOf(file)) || failed(); }

// A new file is writable; a read-only target is one the kernel will not
// let the new file replace, which place() reports.
bool setPermissions(FileHandle, unsigned) { return true; }

bool replaceFile(const std::string& from, const std::string& to) {
  return MoveFileExW(wideOf(from).c_str(), wideOf(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) ||
         failed();
}

bool removeFile(const std::string& path) { return DeleteFileW(wideOf(path).c_str()) || failed(); }
bool makeFolder(const std::string& path) { return CreateDirectoryW(wideOf(path).c_str(), nullptr) || failed(); }

}  // namespace w38run
