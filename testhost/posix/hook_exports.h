#pragma once
// The hooks the POSIX platform layer looks up in the host executable
// (platform/host_hooks.h), exported by the stand-in. Windows has none: there
// the libraries call the kernel itself.
#include <cstddef>
#include <cstdint>

#include "platform/host_hooks.h"

#define W38_HOOK_EXPORT __attribute__((visibility("default")))

extern "C" {
W38_HOOK_EXPORT int32_t PlatformHostExportVisible(const char* name);
W38_HOOK_EXPORT int32_t PlatformHostTickCount(uint32_t* ticks);
W38_HOOK_EXPORT const PlatformTickRecord* PlatformHostTickRecord(void);
W38_HOOK_EXPORT int32_t PlatformHostFileCall(int32_t call, uint32_t bytes);
W38_HOOK_EXPORT void PlatformHostFileFailed(int32_t call);
W38_HOOK_EXPORT int32_t PlatformHostAllocation(int32_t event, void* block, size_t bytes);
}
