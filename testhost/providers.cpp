// Function-provider services. Nothing in the system registers as a provider
// or subscribes to one, so the release calls only reach the host from
// provider objects that a test put into that state: the host logs each call
// (n1 = the function id) and answers 1.
#include "testhost/host_internal.h"

using namespace testhost;

namespace {

int32_t logRelease(int num, int32_t id) {
  logCall(serviceCall(num), nullptr, nullptr, id);
  return 1;
}

}  // namespace

extern "C" int32_t ZELCALL zelUnregisterFuncProvider(int32_t id) {
  return serviceBody<int32_t>(0, [&]() -> int32_t {
    return logRelease(kSvc_zelUnregisterFuncProvider, id);
  });
}

extern "C" int32_t ZELCALL zelUnsubscribeFromFuncProvider(int32_t id) {
  return serviceBody<int32_t>(0, [&]() -> int32_t {
    return logRelease(kSvc_zelUnsubscribeFromFuncProvider, id);
  });
}
