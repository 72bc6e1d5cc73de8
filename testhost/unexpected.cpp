// A call of a service the stand-in does not implement (service_stub.h).
#include "testhost/host_internal.h"
#include "testhost/service_stub.h"

namespace testhost {

void unexpectedService(int num) {
  noteCall(num);
  Event e;
  e.what = "unexpected";
  e.text = serviceName(num);
  e.hasText = true;
  e.n1 = num;
  logEvent(e);
  hostFault(std::string("unexpected host service ") + serviceName(num));
}

}  // namespace testhost
