#pragma once
// The body of a host service the stand-in does not implement: the call is
// logged as "unexpected" and fails the running test, and the caller gets the
// zero of the result type. POSIX defines every service so, weak, and a file
// that implements one overrides it (testhost/posix/stubs.cpp); Windows
// cannot export a weak symbol, so there the stubs are strong and made only
// for the services no file implements (cmake/win32-stubs.cmake).
namespace testhost {

void unexpectedService(int num);

template <class T>
T zeroResult() {
  return T();
}
template <>
inline void zeroResult<void>() {}

}  // namespace testhost

#define W38_SERVICE_STUB_BODY(num, ret)                                   \
  {                                                                       \
    testhost::serviceBody([] { testhost::unexpectedService(num); });      \
    return testhost::zeroResult<ret>();                                   \
  }
