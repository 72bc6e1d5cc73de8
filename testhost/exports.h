#pragma once
// The stand-in host's exports: every host service under its own name with
// the C calling convention, so a library finds it by name. POSIX: visible in
// the executable's dynamic symbol table. Windows: exported by name through
// the module-definition file made from hostapi/services.def
// (testhost/CMakeLists.txt), every service the stand-in does not implement
// as a generated stub (cmake/win32-stubs.cmake).
#include <cstddef>
#include <cstdint>

#include "hostapi/records.h"

#if defined(_WIN32)
#define W38_HOST_EXPORT
#else
#define W38_HOST_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {
#define ZEL_SERVICE(num, name, ret, params) W38_HOST_EXPORT ret ZELCALL name params;
#include "hostapi/services.def"
#undef ZEL_SERVICE
}
