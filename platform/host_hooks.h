#pragma once
// Hooks through which a host process on a POSIX system narrows its export
// table and supplies the tick clock. The host executable exports them
// (extern "C", default visibility); the platform layer looks them up once
// with dlsym and falls back to the plain behaviour when they are absent.
#include <cstdint>

extern "C" {
// Non-zero when the host exports `name`; GetProcAddress on the host module
// answers null for a name this refuses.
typedef int32_t (*PlatformHostExportVisibleFn)(const char* name);
// Non-zero when the host supplies the tick count; *ticks then holds it.
typedef int32_t (*PlatformHostTickCountFn)(uint32_t* ticks);
}

#define PLATFORM_HOST_EXPORT_VISIBLE "PlatformHostExportVisible"
#define PLATFORM_HOST_TICK_COUNT "PlatformHostTickCount"
