// GetTickCount on POSIX. A host that drives its own clock (a test host
// with a deterministic clock) exports the tick hook of platform/host_hooks.h;
// otherwise the coarse monotonic clock gives milliseconds, wrapping at 32
// bits like the kernel's counter. The callers read it once per unit of
// work, so the hook is looked up once and the rest is one clock read.
#include <dlfcn.h>
#include <time.h>

#include "platform/host_hooks.h"
#include "platform/kernel.h"

namespace {

bool hookResolved = false;
PlatformHostTickCountFn tickHook = nullptr;

}  // namespace

extern "C" KDWORD KAPI GetTickCount(void) {
  if (!hookResolved) {
    tickHook = reinterpret_cast<PlatformHostTickCountFn>(
        dlsym(RTLD_DEFAULT, PLATFORM_HOST_TICK_COUNT));
    hookResolved = true;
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
