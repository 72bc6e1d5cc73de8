// GetTickCount on POSIX. The caller reads it after every unit of work, so
// its common path is in line (platform/kernel.h): one load from the tick
// record the host keeps current (platform/host_hooks.h). This file answers
// the rest: the first call looks the hooks up (once per library); without a
// record in plain mode the host's tick hook answers (a test host with a
// deterministic clock); without either the coarse monotonic clock gives
// milliseconds, wrapping at 32 bits like the kernel's counter.
#include <dlfcn.h>
#include <time.h>

#include "platform/host_hooks.h"
#include "platform/kernel.h"

namespace {

// Stands for the host's record while there is none; never in plain mode.
const PlatformTickRecord noRecord{{0}, {kPlatformTickAskHook}};
bool hooksResolved = false;
PlatformHostTickCountFn tickHook = nullptr;

void ResolveHooks() {
  tickHook = reinterpret_cast<PlatformHostTickCountFn>(
      dlsym(RTLD_DEFAULT, PLATFORM_HOST_TICK_COUNT));
  const PlatformHostTickRecordFn recordHook = reinterpret_cast<PlatformHostTickRecordFn>(
      dlsym(RTLD_DEFAULT, PLATFORM_HOST_TICK_RECORD));
  const PlatformTickRecord* record = recordHook != nullptr ? recordHook() : nullptr;
  if (record != nullptr) platformTickSource = record;
  hooksResolved = true;
}

}  // namespace

const PlatformTickRecord* platformTickSource = &noRecord;

extern "C" KDWORD PlatformTickCountSlow(void) {
  if (!hooksResolved) {
    ResolveHooks();
    return GetTickCount();
  }
  if (tickHook != nullptr) {
    uint32_t ticks = 0;
    if (tickHook(&ticks) != 0) return ticks;
  }
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  const uint64_t ms = static_cast<uint64_t>(now.tv_sec) * 1000u +
                      static_cast<uint64_t>(now.tv_nsec) / 1000000u;
  return static_cast<KDWORD>(ms);
}
