#pragma once
// What the POSIX kernel layer shares: the last-error value, the
// translation of errno and of path names, and the handle table.
#include <sys/types.h>

#include <cstddef>

#include "platform/kernel.h"

// The last-error value of the process. The system runs on one thread, so
// one value serves all (the kernel keeps one per thread).
void SetLastErrorCode(KDWORD code);

// The kernel's error code for errno value err, raised by an operation on
// path (may be null). A missing file in an existing folder is
// ERROR_FILE_NOT_FOUND; a missing or non-folder component on the way is
// ERROR_PATH_NOT_FOUND.
KDWORD ErrorFromErrno(int err, const char* path);

// Room for a converted path name, terminating zero included.
enum { kHostPathCapacity = 4096 };

// Copies name into out (kHostPathCapacity bytes) with every '\' turned into
// '/', so that names written with the kernel's separator work too. False
// (last error set) for a null, empty or too long name.
bool ToHostPath(const char* name, char* out);

enum class HandleKind { Free, File, Find };

struct HandleEntry {
  HandleKind kind;
  int fd;          // open descriptor of a file handle, -1 otherwise
  KDWORD access;   // K_GENERIC_READ / K_GENERIC_WRITE of the open
  KDWORD share;    // K_FILE_SHARE_* of the open
  dev_t device;    // identity of the open file
  ino_t inode;
};

// Enters entry into the table; the handle, or null (last error set) when
// the table cannot grow.
KHANDLE AddHandle(const HandleEntry& entry);
// The live entry of the given kind behind handle, or null.
HandleEntry* FindHandle(KHANDLE handle, HandleKind kind);
// Frees the slot of a handle that FindHandle accepted.
void RemoveHandle(KHANDLE handle);
// Number of slots, and the slot at index (kind Free when unused).
size_t HandleSlotCount();
const HandleEntry& HandleSlot(size_t index);

// The host's answer (platform/host_hooks.h) for a file call of the given
// kind moving bytes; kPlatformFileProceed without a host hook.
int32_t HostFileCallFault(int32_t call, KDWORD bytes);
// Tells the host that a call it failed returns that failure.
void HostFileCallFailed(int32_t call);
