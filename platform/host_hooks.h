#pragma once
// Hooks through which a host process on a POSIX system narrows its export
// table, supplies the tick clock, and counts and fails the file calls and
// the libraries' own allocations (so that a test host can reach the copy of
// the platform layer inside each loaded library). The host executable exports them
// (extern "C", default visibility); the platform layer looks them up once
// with dlsym and falls back to the plain behaviour when they are absent.
#include <atomic>
#include <cstddef>
#include <cstdint>

// A tick count the host keeps current in its own memory, so that a read is
// one load, as the Windows kernel's shared tick count is. While `mode` is
// kPlatformTickPlain, `ticks` holds the milliseconds; in any other mode the
// reader asks the tick hook instead (a host that counts or moves its clock
// on every read). Relaxed atomics: the host updates it from its own thread.
enum : int32_t { kPlatformTickAskHook = 0, kPlatformTickPlain = 1 };

struct PlatformTickRecord {
  std::atomic<uint32_t> ticks;
  std::atomic<int32_t> mode;
};
static_assert(std::atomic<uint32_t>::is_always_lock_free &&
                  std::atomic<int32_t>::is_always_lock_free,
              "the tick record is read without locks");
static_assert(sizeof(PlatformTickRecord) == 8, "two 32-bit words");

extern "C" {
// Non-zero when the host exports `name`; GetProcAddress on the host module
// answers null for a name this refuses.
typedef int32_t (*PlatformHostExportVisibleFn)(const char* name);
// Non-zero when the host supplies the tick count; *ticks then holds it.
typedef int32_t (*PlatformHostTickCountFn)(uint32_t* ticks);
// The host's tick record (valid for the rest of the process), or null.
typedef const PlatformTickRecord* (*PlatformHostTickRecordFn)(void);
}

// The file calls the host is asked about, at the start of each.
enum : int32_t {
  kPlatformFileCreate = 0,  // CreateFileA
  kPlatformFileRead = 1,    // ReadFile
  kPlatformFileWrite = 2,   // WriteFile
  kPlatformFileMove = 3,    // MoveFileA, MoveFileExA
  kPlatformFileDelete = 4,  // DeleteFileA
};
// What the host answers for one file call.
enum : int32_t {
  kPlatformFileProceed = 0,  // the call runs as usual
  kPlatformFileFail = 1,     // the call fails at once and changes nothing
  kPlatformFileShort = 2,    // WriteFile: half of the bytes are written, then the disk is full
};

// The libraries' own operator new(std::nothrow) (list nodes, block objects)
// and their deletes, as the host is told of them.
enum : int32_t {
  kPlatformNewAsk = 0,   // before an allocation of bytes: non-zero fails it
  kPlatformNewMade = 1,  // block was handed out
  kPlatformDeleted = 2,  // block (never null) goes back
  kPlatformNewRefused = 3,  // an allocation the host failed returns null
};

extern "C" {
// The host's answer for a file call (kind, bytes asked to move: 0 for
// calls that move none).
typedef int32_t (*PlatformHostFileCallFn)(int32_t call, uint32_t bytes);
// Told as a file call that the host failed returns that failure to its
// caller (a short write once its half is written), so that the host can
// tell a fault the library saw from one it only decided.
typedef void (*PlatformHostFileFailedFn)(int32_t call);
typedef int32_t (*PlatformHostAllocationFn)(int32_t event, void* block, size_t bytes);
}

#define PLATFORM_HOST_EXPORT_VISIBLE "PlatformHostExportVisible"
#define PLATFORM_HOST_TICK_COUNT "PlatformHostTickCount"
#define PLATFORM_HOST_TICK_RECORD "PlatformHostTickRecord"
#define PLATFORM_HOST_FILE_CALL "PlatformHostFileCall"
#define PLATFORM_HOST_FILE_FAILED "PlatformHostFileFailed"
#define PLATFORM_HOST_ALLOCATION "PlatformHostAllocation"
