// Weak definitions of every host service (testhost/service_stub.h). A file
// that implements a service gives a strong definition, which the linker
// takes instead.
#include "testhost/host_internal.h"
#include "testhost/service_stub.h"

extern "C" {
#define ZEL_SERVICE(num, name, ret, params) \
  __attribute__((weak)) ret ZELCALL name params W38_SERVICE_STUB_BODY(num, ret)
#include "hostapi/services.def"
#undef ZEL_SERVICE
}
