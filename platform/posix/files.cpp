// The kernel's file calls on POSIX: creation dispositions, sharing between
// the handles of this process, chunk-free transfers, 64-bit positions split
// into two 32-bit halves, and the kernel's error codes in the last error.
// A host may count and fail the calls that touch files (platform/host_hooks.h).
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>  // renameat2
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix/internal.h"

namespace {

// One read or write call moves at most this much, well inside ssize_t.
constexpr size_t kMaxTransfer = 1u << 30;

// Seconds from 1601-01-01 (the kernel's time origin) to 1970-01-01.
constexpr uint64_t kEpochDifference = 11644473600ull;

KHANDLE Fail(KDWORD code) {
  SetLastErrorCode(code);
  return K_INVALID_HANDLE_VALUE;
}

KBOOL FailBool(KDWORD code) {
  SetLastErrorCode(code);
  return 0;
}

// The failure the host chose for a call (platform/host_hooks.h), reported
// back as it is returned.
KHANDLE HostFail(int32_t call, KDWORD code) {
  HostFileCallFailed(call);
  return Fail(code);
}

KBOOL HostFailBool(int32_t call, KDWORD code) {
  HostFileCallFailed(call);
  return FailBool(code);
}

// Whether an open with access and share can live beside the open handle
// entry, by the kernel's sharing rule: each side must share what the other
// uses.
bool SharingAllows(const HandleEntry& entry, KDWORD access, KDWORD share) {
  if ((access & K_GENERIC_READ) && !(entry.share & K_FILE_SHARE_READ)) return false;
  if ((access & K_GENERIC_WRITE) && !(entry.share & K_FILE_SHARE_WRITE)) return false;
  if ((entry.access & K_GENERIC_READ) && !(share & K_FILE_SHARE_READ)) return false;
  if ((entry.access & K_GENERIC_WRITE) && !(share & K_FILE_SHARE_WRITE)) return false;
  return true;
}

bool OpenSharingAllows(const struct stat& info, KDWORD access, KDWORD share) {
  for (size_t i = 0; i < HandleSlotCount(); ++i) {
    const HandleEntry& entry = HandleSlot(i);
    if (entry.kind == HandleKind::File && entry.device == info.st_dev &&
        entry.inode == info.st_ino && !SharingAllows(entry, access, share)) {
      return false;
    }
  }
  return true;
}

// A file open without FILE_SHARE_DELETE may be neither deleted nor renamed.
bool OpenWithoutDeleteSharing(const struct stat& info) {
  for (size_t i = 0; i < HandleSlotCount(); ++i) {
    const HandleEntry& entry = HandleSlot(i);
    if (entry.kind == HandleKind::File && entry.device == info.st_dev &&
        entry.inode == info.st_ino && !(entry.share & K_FILE_SHARE_DELETE)) {
      return true;
    }
  }
  return false;
}

K_FILETIME FileTimeOf(const struct timespec& time) {
  const uint64_t ticks =
      (static_cast<uint64_t>(time.tv_sec) + kEpochDifference) * 10000000ull +
      static_cast<uint64_t>(time.tv_nsec) / 100u;
  K_FILETIME result;
  result.dwLowDateTime = static_cast<KDWORD>(ticks);
  result.dwHighDateTime = static_cast<KDWORD>(ticks >> 32);
  return result;
}

bool HasWildcard(const char* text) { return strpbrk(text, "*?") != nullptr; }

// Opens path for CreateFileA; the descriptor, or -1 with the error code in
// *error. *existed tells whether the file was there before.
int OpenForDisposition(const char* path, int mode, KDWORD disposition,
                       bool* existed, KDWORD* error) {
  const int flags = mode | O_CLOEXEC;
  int fd = -1;
  *existed = true;
  if (disposition == K_CREATE_NEW || disposition == K_CREATE_ALWAYS ||
      disposition == K_OPEN_ALWAYS) {
    fd = open(path, flags | O_CREAT | O_EXCL, 0666);
    if (fd >= 0) {
      *existed = false;
      return fd;
    }
    if (errno != EEXIST) {
      *error = ErrorFromErrno(errno, path);
      return -1;
    }
    if (disposition == K_CREATE_NEW) {
      *error = K_ERROR_FILE_EXISTS;
      return -1;
    }
  }
  fd = open(path, flags);
  if (fd < 0) *error = ErrorFromErrno(errno, path);
  return fd;
}

}  // namespace

extern "C" KHANDLE KAPI CreateFileA(const char* name, KDWORD access, KDWORD share,
                                    void* security, KDWORD disposition,
                                    KDWORD attributes, KHANDLE templ) {
  if (HostFileCallFault(kPlatformFileCreate, 0) != kPlatformFileProceed)
    return HostFail(kPlatformFileCreate, K_ERROR_ACCESS_DENIED);
  char path[kHostPathCapacity];
  if (!ToHostPath(name, path)) return K_INVALID_HANDLE_VALUE;
  const bool reads = (access & K_GENERIC_READ) != 0;
  const bool writes = (access & K_GENERIC_WRITE) != 0;
  const bool truncates =
      disposition == K_CREATE_ALWAYS || disposition == K_TRUNCATE_EXISTING;
  if (disposition < K_CREATE_NEW || disposition > K_TRUNCATE_EXISTING ||
      (disposition == K_TRUNCATE_EXISTING && !writes)) {
    return Fail(K_ERROR_INVALID_PARAMETER);
  }
  // Overwriting needs a writable descriptor even when the caller only reads.
  int mode = O_RDONLY;
  if (writes || truncates) mode = reads || !writes ? O_RDWR : O_WRONLY;

  bool existed = true;
  KDWORD error = K_ERROR_SUCCESS;
  const int fd = OpenForDisposition(path, mode, disposition, &existed, &error);
  if (fd < 0) return Fail(error);

  struct stat info;
  if (fstat(fd, &info) != 0) {
    error = ErrorFromErrno(errno, path);
    close(fd);
    return Fail(error);
  }
  if (S_ISDIR(info.st_mode)) {
    close(fd);
    return Fail(K_ERROR_ACCESS_DENIED);
  }
  // Sharing is tested before the file is cut, as the kernel does.
  const KDWORD used = access & (K_GENERIC_READ | K_GENERIC_WRITE);
  if (!OpenSharingAllows(info, used, share)) {
    close(fd);
    return Fail(K_ERROR_SHARING_VIOLATION);
  }
  if (truncates && existed && ftruncate(fd, 0) != 0) {
    error = ErrorFromErrno(errno, path);
    close(fd);
    return Fail(error);
  }

  const HandleEntry entry = {HandleKind::File, fd, used, share, info.st_dev,
                             info.st_ino};
  KHANDLE handle = AddHandle(entry);
  if (handle == nullptr) {
    close(fd);
    return K_INVALID_HANDLE_VALUE;
  }
  const bool reopened =
      existed && (disposition == K_CREATE_ALWAYS || disposition == K_OPEN_ALWAYS);
  SetLastErrorCode(reopened ? K_ERROR_ALREADY_EXISTS : K_ERROR_SUCCESS);
  return handle;
}

extern "C" KBOOL KAPI ReadFile(KHANDLE file, void* buffer, KDWORD toRead,
                               KDWORD* read, void* overlapped) {
  if (read != nullptr) *read = 0;
  if (HostFileCallFault(kPlatformFileRead, toRead) != kPlatformFileProceed)
    return HostFailBool(kPlatformFileRead, K_ERROR_GEN_FAILURE);
  HandleEntry* entry = FindHandle(file, HandleKind::File);
  if (entry == nullptr) return FailBool(K_ERROR_INVALID_HANDLE);
  // Without a count there is no way to report the transfer; positioned
  // (overlapped) transfers are not offered.
  if (read == nullptr || overlapped != nullptr || (buffer == nullptr && toRead > 0)) {
    return FailBool(K_ERROR_INVALID_PARAMETER);
  }
  if (!(entry->access & K_GENERIC_READ)) return FailBool(K_ERROR_ACCESS_DENIED);
  char* at = static_cast<char*>(buffer);
  KDWORD done = 0;
  while (done < toRead) {
    size_t chunk = toRead - done;
    if (chunk > kMaxTransfer) chunk = kMaxTransfer;
    const ssize_t n = ::read(entry->fd, at + done, chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      *read = done;
      return FailBool(ErrorFromErrno(errno, nullptr));
    }
    if (n == 0) break;  // end of the file
    done += static_cast<KDWORD>(n);
  }
  *read = done;
  SetLastErrorCode(K_ERROR_SUCCESS);
  return 1;
}

extern "C" KBOOL KAPI WriteFile(KHANDLE file, const void* buffer, KDWORD toWrite,
                                KDWORD* written, void* overlapped) {
  if (written != nullptr) *written = 0;
  // A full disk takes part of the bytes and then refuses the rest.
  const int32_t fault = HostFileCallFault(kPlatformFileWrite, toWrite);
  if (fault == kPlatformFileFail) return HostFailBool(kPlatformFileWrite, K_ERROR_DISK_FULL);
  const bool diskFull = fault == kPlatformFileShort;
  HandleEntry* entry = FindHandle(file, HandleKind::File);
  if (entry == nullptr) return FailBool(K_ERROR_INVALID_HANDLE);
  if (written == nullptr || overlapped != nullptr ||
      (buffer == nullptr && toWrite > 0)) {
    return FailBool(K_ERROR_INVALID_PARAMETER);
  }
  if (!(entry->access & K_GENERIC_WRITE)) return FailBool(K_ERROR_ACCESS_DENIED);
  const char* at = static_cast<const char*>(buffer);
  if (diskFull) toWrite /= 2;
  KDWORD done = 0;
  while (done < toWrite) {
    size_t chunk = toWrite - done;
    if (chunk > kMaxTransfer) chunk = kMaxTransfer;
    const ssize_t n = ::write(entry->fd, at + done, chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *written = done;
      const KDWORD code = n == 0 ? K_ERROR_DISK_FULL : ErrorFromErrno(errno, nullptr);
      return diskFull ? HostFailBool(kPlatformFileWrite, code) : FailBool(code);
    }
    done += static_cast<KDWORD>(n);
  }
  *written = done;
  if (diskFull) return HostFailBool(kPlatformFileWrite, K_ERROR_DISK_FULL);
  SetLastErrorCode(K_ERROR_SUCCESS);
  return 1;
}

extern "C" KDWORD KAPI SetFilePointer(KHANDLE file, KLONG distance,
                                      KLONG* distanceHigh, KDWORD method) {
  HandleEntry* entry = FindHandle(file, HandleKind::File);
  if (entry == nullptr) {
    SetLastErrorCode(K_ERROR_INVALID_HANDLE);
    return K_INVALID_SET_FILE_POINTER;
  }
  // Without the high half the distance is a signed 32-bit number; with it
  // the two halves form one signed 64-bit distance.
  int64_t move = distance;
  if (distanceHigh != nullptr) {
    const uint64_t bits = (static_cast<uint64_t>(static_cast<uint32_t>(*distanceHigh)) << 32) |
                          static_cast<uint32_t>(distance);
    move = static_cast<int64_t>(bits);
  }
  int64_t base = 0;
  if (method == K_FILE_CURRENT) {
    const off_t here = lseek(entry->fd, 0, SEEK_CUR);
    if (here < 0) {
      SetLastErrorCode(ErrorFromErrno(errno, nullptr));
      return K_INVALID_SET_FILE_POINTER;
    }
    base = here;
  } else if (method == K_FILE_END) {
    struct stat info;
    if (fstat(entry->fd, &info) != 0) {
      SetLastErrorCode(ErrorFromErrno(errno, nullptr));
      return K_INVALID_SET_FILE_POINTER;
    }
    base = info.st_size;
  } else if (method != K_FILE_BEGIN) {
    SetLastErrorCode(K_ERROR_INVALID_PARAMETER);
    return K_INVALID_SET_FILE_POINTER;
  }
  if (move > 0 && base > INT64_MAX - move) {
    SetLastErrorCode(K_ERROR_INVALID_PARAMETER);
    return K_INVALID_SET_FILE_POINTER;
  }
  const int64_t target = base + move;
  if (target < 0) {
    SetLastErrorCode(K_ERROR_NEGATIVE_SEEK);
    return K_INVALID_SET_FILE_POINTER;
  }
  // A position beyond 32 bits cannot be reported without the high half.
  if (distanceHigh == nullptr && target > static_cast<int64_t>(UINT32_MAX)) {
    SetLastErrorCode(K_ERROR_INVALID_PARAMETER);
    return K_INVALID_SET_FILE_POINTER;
  }
  if (lseek(entry->fd, static_cast<off_t>(target), SEEK_SET) < 0) {
    SetLastErrorCode(ErrorFromErrno(errno, nullptr));
    return K_INVALID_SET_FILE_POINTER;
  }
  if (distanceHigh != nullptr) {
    *distanceHigh = static_cast<KLONG>(static_cast<uint32_t>(static_cast<uint64_t>(target) >> 32));
  }
  // Success must read as success even when the low half is 0xFFFFFFFF.
  SetLastErrorCode(K_ERROR_SUCCESS);
  return static_cast<KDWORD>(static_cast<uint64_t>(target));
}

extern "C" KDWORD KAPI GetFileSize(KHANDLE file, KDWORD* sizeHigh) {
  HandleEntry* entry = FindHandle(file, HandleKind::File);
  if (entry == nullptr) {
    SetLastErrorCode(K_ERROR_INVALID_HANDLE);
    return K_INVALID_FILE_SIZE;
  }
  struct stat info;
  if (fstat(entry->fd, &info) != 0) {
    SetLastErrorCode(ErrorFromErrno(errno, nullptr));
    return K_INVALID_FILE_SIZE;
  }
  const uint64_t size = static_cast<uint64_t>(info.st_size);
  if (sizeHigh != nullptr) *sizeHigh = static_cast<KDWORD>(size >> 32);
  // Success leaves the last error as it was, which is all the Windows call
  // promises: a caller that tells a size of 0xFFFFFFFF from a failure by
  // the last error clears it before the call.
  return static_cast<KDWORD>(size);
}

extern "C" KBOOL KAPI CloseHandle(KHANDLE handle) {
  HandleEntry* entry = FindHandle(handle, HandleKind::File);
  if (entry == nullptr) return FailBool(K_ERROR_INVALID_HANDLE);
  close(entry->fd);  // the descriptor is gone even when close reports an error
  RemoveHandle(handle);
  return 1;
}

extern "C" KHANDLE KAPI FindFirstFileA(const char* name, K_WIN32_FIND_DATAA* data) {
  char path[kHostPathCapacity];
  if (!ToHostPath(name, path)) return K_INVALID_HANDLE_VALUE;
  if (data == nullptr) return Fail(K_ERROR_INVALID_PARAMETER);
  const char* slash = strrchr(path, '/');
  const char* last = slash == nullptr ? path : slash + 1;
  if (*last == '\0') return Fail(K_ERROR_FILE_NOT_FOUND);
  // The callers search for one named file; patterns are not offered.
  if (HasWildcard(last)) return Fail(K_ERROR_INVALID_NAME);
  struct stat info;
  if (stat(path, &info) != 0) return Fail(ErrorFromErrno(errno, path));

  memset(data, 0, sizeof *data);
  if (S_ISDIR(info.st_mode)) {
    data->dwFileAttributes = K_FILE_ATTRIBUTE_DIRECTORY;
  } else if (!(info.st_mode & S_IWUSR)) {
    data->dwFileAttributes = K_FILE_ATTRIBUTE_READONLY;
  } else {
    data->dwFileAttributes = K_FILE_ATTRIBUTE_NORMAL;
  }
  data->ftCreationTime = FileTimeOf(info.st_mtim);
  data->ftLastAccessTime = FileTimeOf(info.st_atim);
  data->ftLastWriteTime = FileTimeOf(info.st_mtim);
  const uint64_t size = S_ISDIR(info.st_mode) ? 0 : static_cast<uint64_t>(info.st_size);
  data->nFileSizeHigh = static_cast<KDWORD>(size >> 32);
  data->nFileSizeLow = static_cast<KDWORD>(size);
  // A component is at most NAME_MAX (255) bytes, so it fits; a longer one
  // could not be found by its name anyway.
  const size_t nameLength = strlen(last);
  if (nameLength >= sizeof data->cFileName) return Fail(K_ERROR_FILENAME_EXCED_RANGE);
  memcpy(data->cFileName, last, nameLength + 1);

  const HandleEntry entry = {HandleKind::Find, -1, 0, 0, 0, 0};
  KHANDLE handle = AddHandle(entry);
  if (handle == nullptr) return K_INVALID_HANDLE_VALUE;
  SetLastErrorCode(K_ERROR_SUCCESS);
  return handle;
}

extern "C" KBOOL KAPI FindClose(KHANDLE find) {
  if (FindHandle(find, HandleKind::Find) == nullptr) {
    return FailBool(K_ERROR_INVALID_HANDLE);
  }
  RemoveHandle(find);
  return 1;
}

extern "C" KBOOL KAPI MoveFileA(const char* from, const char* to) {
  if (HostFileCallFault(kPlatformFileMove, 0) != kPlatformFileProceed)
    return HostFailBool(kPlatformFileMove, K_ERROR_ACCESS_DENIED);
  char source[kHostPathCapacity];
  char target[kHostPathCapacity];
  if (!ToHostPath(from, source) || !ToHostPath(to, target)) return 0;
  struct stat info;
  if (lstat(source, &info) != 0) return FailBool(ErrorFromErrno(errno, source));
  if (OpenWithoutDeleteSharing(info)) return FailBool(K_ERROR_SHARING_VIOLATION);
  // The kernel never replaces an existing target; renameat2 refuses in the
  // same step. File systems without that flag get a test first.
  if (renameat2(AT_FDCWD, source, AT_FDCWD, target, RENAME_NOREPLACE) == 0) {
    SetLastErrorCode(K_ERROR_SUCCESS);
    return 1;
  }
  if (errno == EINVAL || errno == ENOSYS) {
    struct stat existing;
    if (lstat(target, &existing) == 0) return FailBool(K_ERROR_ALREADY_EXISTS);
    if (rename(source, target) == 0) {
      SetLastErrorCode(K_ERROR_SUCCESS);
      return 1;
    }
  }
  return FailBool(ErrorFromErrno(errno, target));
}

extern "C" KBOOL KAPI MoveFileExA(const char* from, const char* to, KDWORD flags) {
  if (!(flags & K_MOVEFILE_REPLACE_EXISTING)) return MoveFileA(from, to);
  if (flags != K_MOVEFILE_REPLACE_EXISTING) return FailBool(K_ERROR_INVALID_PARAMETER);
  if (HostFileCallFault(kPlatformFileMove, 0) != kPlatformFileProceed)
    return HostFailBool(kPlatformFileMove, K_ERROR_ACCESS_DENIED);
  char source[kHostPathCapacity];
  char target[kHostPathCapacity];
  if (!ToHostPath(from, source) || !ToHostPath(to, target)) return 0;
  struct stat info;
  if (lstat(source, &info) != 0) return FailBool(ErrorFromErrno(errno, source));
  if (OpenWithoutDeleteSharing(info)) return FailBool(K_ERROR_SHARING_VIOLATION);
  // The file replaced goes as if deleted: a folder, or a file held open
  // without delete sharing, stays.
  struct stat existing;
  if (lstat(target, &existing) == 0) {
    if (S_ISDIR(existing.st_mode) || S_ISDIR(info.st_mode)) return FailBool(K_ERROR_ACCESS_DENIED);
    if (OpenWithoutDeleteSharing(existing)) return FailBool(K_ERROR_SHARING_VIOLATION);
  }
  if (rename(source, target) != 0) return FailBool(ErrorFromErrno(errno, target));
  SetLastErrorCode(K_ERROR_SUCCESS);
  return 1;
}

extern "C" KBOOL KAPI DeleteFileA(const char* name) {
  if (HostFileCallFault(kPlatformFileDelete, 0) != kPlatformFileProceed)
    return HostFailBool(kPlatformFileDelete, K_ERROR_ACCESS_DENIED);
  char path[kHostPathCapacity];
  if (!ToHostPath(name, path)) return 0;
  struct stat info;
  if (lstat(path, &info) != 0) return FailBool(ErrorFromErrno(errno, path));
  if (S_ISDIR(info.st_mode)) return FailBool(K_ERROR_ACCESS_DENIED);
  if (OpenWithoutDeleteSharing(info)) return FailBool(K_ERROR_SHARING_VIOLATION);
  if (unlink(path) != 0) return FailBool(ErrorFromErrno(errno, path));
  SetLastErrorCode(K_ERROR_SUCCESS);
  return 1;
}
