#pragma once
// Hooks through which a host process on a POSIX system narrows its export
// table and supplies the tick clock. The host executable exports them
// (extern "C", default visibility); the platform layer looks them up once
// with dlsym and falls back to the plain behaviour when they are absent.
#include <atomic>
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

#define PLATFORM_HOST_EXPORT_VISIBLE "PlatformHostExportVisible"
#define PLATFORM_HOST_TICK_COUNT "PlatformHostTickCount"
#define PLATFORM_HOST_TICK_RECORD "PlatformHostTickRecord"
