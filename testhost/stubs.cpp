// Weak definitions of every host service. A service the system never calls
// stays this stub: the call is logged as "unexpected" and fails the running
// test. A file that implements a service gives a strong definition, which
// the linker takes instead.
#include "testhost/host_internal.h"

namespace testhost {
namespace {

template <class T>
T zeroResult() {
  return T();
}
template <>
void zeroResult<void>() {}

void unexpected(int num) {
  noteCall(num);
  Event e;
  e.what = "unexpected";
  e.text = serviceName(num);
  e.hasText = true;
  e.n1 = num;
  logEvent(e);
  hostFault(std::string("unexpected host service ") + serviceName(num));
}

}  // namespace
}  // namespace testhost

extern "C" {
#define ZEL_SERVICE(num, name, ret, params)          \
  __attribute__((weak)) ret ZELCALL name params {    \
    testhost::serviceBody([] { testhost::unexpected(num); }); \
    return testhost::zeroResult<ret>();              \
  }
#include "hostapi/services.def"
#undef ZEL_SERVICE
}
