#pragma once
// The operating-system calls the libraries make, under the kernel's own
// names and meanings. On Windows these are the kernel's functions; on POSIX
// systems the platform layer implements them (platform/posix/), taking path
// names with either '/' or '\' as the separator.
#include <cstddef>
#include <cstdint>

typedef void* KHANDLE;
typedef uint32_t KDWORD;
typedef int32_t KBOOL;
typedef int32_t KLONG;

#if defined(_WIN32)
#define KAPI __stdcall
#define KIMPORT __declspec(dllimport)
#else
#define KAPI
#define KIMPORT
#endif

#define K_INVALID_HANDLE_VALUE ((KHANDLE)(intptr_t)-1)
#define K_INVALID_FILE_SIZE ((KDWORD)0xFFFFFFFFu)
#define K_INVALID_SET_FILE_POINTER ((KDWORD)0xFFFFFFFFu)

// Access rights.
#define K_GENERIC_READ 0x80000000u
#define K_GENERIC_WRITE 0x40000000u
// Sharing modes.
#define K_FILE_SHARE_READ 0x1u
#define K_FILE_SHARE_WRITE 0x2u
#define K_FILE_SHARE_DELETE 0x4u
// Creation dispositions.
#define K_CREATE_NEW 1u
#define K_CREATE_ALWAYS 2u
#define K_OPEN_EXISTING 3u
#define K_OPEN_ALWAYS 4u
#define K_TRUNCATE_EXISTING 5u
// Attributes.
#define K_FILE_ATTRIBUTE_READONLY 0x1u
#define K_FILE_ATTRIBUTE_DIRECTORY 0x10u
#define K_FILE_ATTRIBUTE_NORMAL 0x80u
// Move methods of SetFilePointer.
#define K_FILE_BEGIN 0u
#define K_FILE_CURRENT 1u
#define K_FILE_END 2u
// Flags of MoveFileExA.
#define K_MOVEFILE_REPLACE_EXISTING 0x1u
// Error codes that matter to the callers.
#define K_ERROR_SUCCESS 0u
#define K_ERROR_FILE_NOT_FOUND 2u
#define K_ERROR_PATH_NOT_FOUND 3u
#define K_ERROR_TOO_MANY_OPEN_FILES 4u
#define K_ERROR_ACCESS_DENIED 5u
#define K_ERROR_INVALID_HANDLE 6u
#define K_ERROR_NOT_ENOUGH_MEMORY 8u
#define K_ERROR_NOT_SAME_DEVICE 17u
#define K_ERROR_NO_MORE_FILES 18u
#define K_ERROR_GEN_FAILURE 31u
#define K_ERROR_SHARING_VIOLATION 32u
#define K_ERROR_HANDLE_EOF 38u
#define K_ERROR_FILE_EXISTS 80u
#define K_ERROR_INVALID_PARAMETER 87u
#define K_ERROR_DISK_FULL 112u
#define K_ERROR_INVALID_NAME 123u
#define K_ERROR_MOD_NOT_FOUND 126u
#define K_ERROR_PROC_NOT_FOUND 127u
#define K_ERROR_NEGATIVE_SEEK 131u
#define K_ERROR_ALREADY_EXISTS 183u
#define K_ERROR_FILENAME_EXCED_RANGE 206u

// The find-data record of FindFirstFileA (ANSI form).
struct K_FILETIME {
  KDWORD dwLowDateTime;
  KDWORD dwHighDateTime;
};
struct K_WIN32_FIND_DATAA {
  KDWORD dwFileAttributes;
  K_FILETIME ftCreationTime;
  K_FILETIME ftLastAccessTime;
  K_FILETIME ftLastWriteTime;
  KDWORD nFileSizeHigh;
  KDWORD nFileSizeLow;
  KDWORD dwReserved0;
  KDWORD dwReserved1;
  char cFileName[260];
  char cAlternateFileName[14];
};
// The kernel's layout of the record (the same in both pointer widths).
static_assert(sizeof(K_FILETIME) == 8, "K_FILETIME layout");
static_assert(offsetof(K_WIN32_FIND_DATAA, nFileSizeHigh) == 28, "find data layout");
static_assert(offsetof(K_WIN32_FIND_DATAA, cFileName) == 44, "find data layout");
static_assert(offsetof(K_WIN32_FIND_DATAA, cAlternateFileName) == 304, "find data layout");
static_assert(sizeof(K_WIN32_FIND_DATAA) == 320, "find data layout");

typedef void(KAPI* K_FARPROC)(void);

extern "C" {
KIMPORT KHANDLE KAPI CreateFileA(const char* name, KDWORD access, KDWORD share,
                                 void* security, KDWORD disposition,
                                 KDWORD attributes, KHANDLE templ);
KIMPORT KBOOL KAPI ReadFile(KHANDLE file, void* buffer, KDWORD toRead,
                            KDWORD* read, void* overlapped);
KIMPORT KBOOL KAPI WriteFile(KHANDLE file, const void* buffer, KDWORD toWrite,
                             KDWORD* written, void* overlapped);
KIMPORT KDWORD KAPI SetFilePointer(KHANDLE file, KLONG distance,
                                   KLONG* distanceHigh, KDWORD method);
KIMPORT KDWORD KAPI GetFileSize(KHANDLE file, KDWORD* sizeHigh);
KIMPORT KBOOL KAPI CloseHandle(KHANDLE handle);
KIMPORT KDWORD KAPI GetLastError(void);
KIMPORT void KAPI SetLastError(KDWORD code);
KIMPORT KHANDLE KAPI FindFirstFileA(const char* name, K_WIN32_FIND_DATAA* data);
KIMPORT KBOOL KAPI FindClose(KHANDLE find);
KIMPORT KBOOL KAPI MoveFileA(const char* from, const char* to);
KIMPORT KBOOL KAPI MoveFileExA(const char* from, const char* to, KDWORD flags);
KIMPORT KBOOL KAPI DeleteFileA(const char* name);
#if defined(_WIN32)
KIMPORT KDWORD KAPI GetTickCount(void);
#endif
KIMPORT KHANDLE KAPI GetModuleHandleA(const char* name);
KIMPORT K_FARPROC KAPI GetProcAddress(KHANDLE module, const char* name);
}

#if !defined(_WIN32)
// GetTickCount on POSIX reads the host's tick record in line: one load
// while the host keeps it current (platform/host_hooks.h). Anything else
// (the first call, a host without a record, a test clock) is answered by
// PlatformTickCountSlow (platform/posix/clock.cpp).
#include "platform/host_hooks.h"

extern "C" {
// Never null: a record in a mode other than plain until the hooks are known.
extern __attribute__((visibility("hidden"))) const PlatformTickRecord* platformTickSource;
__attribute__((visibility("hidden"))) KDWORD PlatformTickCountSlow(void);

inline KDWORD GetTickCount(void) {
  const PlatformTickRecord* record = platformTickSource;
  if (record->mode.load(std::memory_order_relaxed) == kPlatformTickPlain)
    return record->ticks.load(std::memory_order_relaxed);
  return PlatformTickCountSlow();
}
}
#endif
