#pragma once
// The stand-in host's exports: every host service under its own name with
// the C calling convention, visible in the executable's dynamic symbol
// table, so a library finds it by name.
#include <cstddef>
#include <cstdint>

#include "hostapi/records.h"

struct PlatformTickRecord;

#define W38_HOST_EXPORT __attribute__((visibility("default")))

extern "C" {
#define ZEL_SERVICE(num, name, ret, params) W38_HOST_EXPORT ret ZELCALL name params;
#include "hostapi/services.def"
#undef ZEL_SERVICE

// Hooks of the platform layer (platform/host_hooks.h).
W38_HOST_EXPORT int32_t PlatformHostExportVisible(const char* name);
W38_HOST_EXPORT int32_t PlatformHostTickCount(uint32_t* ticks);
W38_HOST_EXPORT const PlatformTickRecord* PlatformHostTickRecord(void);
W38_HOST_EXPORT int32_t PlatformHostFileCall(int32_t call, uint32_t bytes);
W38_HOST_EXPORT void PlatformHostFileFailed(int32_t call);
W38_HOST_EXPORT int32_t PlatformHostAllocation(int32_t event, void* block, size_t bytes);
}
