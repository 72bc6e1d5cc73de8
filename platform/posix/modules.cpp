// Modules on POSIX: the executable is the host, other modules are shared
// objects already loaded into the process. A host may narrow what it
// exports through the hook of platform/host_hooks.h.
#include <dlfcn.h>
#include <stdint.h>

#include "platform/host_hooks.h"
#include "platform/lifetime.h"
#include "platform/posix/internal.h"

namespace {

void* executable = nullptr;
PlatformHostExportVisibleFn exportVisible = nullptr;

void* Executable() {
  if (executable == nullptr) {
    executable = dlopen(nullptr, RTLD_LAZY);
    if (executable != nullptr) {
      exportVisible = reinterpret_cast<PlatformHostExportVisibleFn>(
          dlsym(executable, PLATFORM_HOST_EXPORT_VISIBLE));
    }
  }
  return executable;
}

}  // namespace

KHANDLE PlatformModuleOf(const void* address) {
  Dl_info info;
  if (dladdr(address, &info) == 0) return nullptr;
  return info.dli_fbase;
}

extern "C" KHANDLE KAPI GetModuleHandleA(const char* name) {
  if (name == nullptr) {
    void* module = Executable();
    SetLastErrorCode(module != nullptr ? K_ERROR_SUCCESS : K_ERROR_MOD_NOT_FOUND);
    return module;
  }
  char path[kHostPathCapacity];
  if (!ToHostPath(name, path)) return nullptr;
  // Only a module that is already loaded counts; the reference that dlopen
  // takes is given back at once, as the kernel's call takes none.
  void* module = dlopen(path, RTLD_LAZY | RTLD_NOLOAD);
  if (module == nullptr) {
    SetLastErrorCode(K_ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  dlclose(module);
  SetLastErrorCode(K_ERROR_SUCCESS);
  return module;
}

extern "C" K_FARPROC KAPI GetProcAddress(KHANDLE module, const char* name) {
  if (module == nullptr) {
    SetLastErrorCode(K_ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // Values below 0x10000 are ordinals, not texts; no module here exports by
  // ordinal, and the value must not be read as a pointer.
  if (reinterpret_cast<uintptr_t>(name) < 0x10000) {
    SetLastErrorCode(K_ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  if (module == Executable() && exportVisible != nullptr && exportVisible(name) == 0) {
    SetLastErrorCode(K_ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  void* address = dlsym(module, name);
  if (address == nullptr) {
    SetLastErrorCode(K_ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  SetLastErrorCode(K_ERROR_SUCCESS);
  return reinterpret_cast<K_FARPROC>(address);
}
