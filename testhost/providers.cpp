// Function-provider services. Nothing in the system registers as a provider
// or subscribes to one, so the release calls only reach the host from
// provider objects that a test put into that state: the host logs each call
// (n1 = the function id) and answers 1.
#include "testhost/host_internal.h"

using namespace testhost;

namespace {

int32_t logRelease(int num, const char* what, int32_t id) {
  noteCall(num);
  Event e;
  e.what = what;
  e.n1 = id;
  if (Frame* f = innermost()) e.block = f->block->handle;
  logEvent(e);
  return 1;
}

}  // namespace

extern "C" int32_t ZELCALL zelUnregisterFuncProvider(int32_t id) {
  return logRelease(kSvc_zelUnregisterFuncProvider, "zelUnregisterFuncProvider", id);
}

extern "C" int32_t ZELCALL zelUnsubscribeFromFuncProvider(int32_t id) {
  return logRelease(kSvc_zelUnsubscribeFromFuncProvider,
                    "zelUnsubscribeFromFuncProvider", id);
}
