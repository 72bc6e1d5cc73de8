// The host's file hook (platform/host_hooks.h), looked up once per library:
// a test host counts the file calls of every library and fails the ones it
// chooses. Without the hook every call runs as usual.
#include <dlfcn.h>

#include "platform/host_hooks.h"
#include "platform/posix/internal.h"

namespace {

bool resolved = false;
PlatformHostFileCallFn fileHook = nullptr;

}  // namespace

int32_t HostFileCallFault(int32_t call, KDWORD bytes) {
  if (!resolved) {
    fileHook = reinterpret_cast<PlatformHostFileCallFn>(dlsym(RTLD_DEFAULT, PLATFORM_HOST_FILE_CALL));
    resolved = true;
  }
  return fileHook != nullptr ? fileHook(call, bytes) : kPlatformFileProceed;
}
