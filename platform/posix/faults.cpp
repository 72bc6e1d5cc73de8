// The host's file hooks (platform/host_hooks.h), looked up once per library:
// a test host counts the file calls of every library, fails the ones it
// chooses and is told when a failure it chose is returned. Without the
// hooks every call runs as usual.
#include <dlfcn.h>

#include "platform/host_hooks.h"
#include "platform/posix/internal.h"

namespace {

bool resolved = false;
PlatformHostFileCallFn fileHook = nullptr;
PlatformHostFileFailedFn failedHook = nullptr;

void Resolve() {
  if (resolved) return;
  fileHook = reinterpret_cast<PlatformHostFileCallFn>(dlsym(RTLD_DEFAULT, PLATFORM_HOST_FILE_CALL));
  failedHook =
      reinterpret_cast<PlatformHostFileFailedFn>(dlsym(RTLD_DEFAULT, PLATFORM_HOST_FILE_FAILED));
  resolved = true;
}

}  // namespace

int32_t HostFileCallFault(int32_t call, KDWORD bytes) {
  Resolve();
  return fileHook != nullptr ? fileHook(call, bytes) : kPlatformFileProceed;
}

void HostFileCallFailed(int32_t call) {
  Resolve();
  if (failedHook != nullptr) failedHook(call);
}
