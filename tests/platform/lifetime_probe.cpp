// A library with two static objects and the platform lifetime after them;
// every step is reported to the test executable.

#include "platform/lifetime.h"

extern "C" void PlatformTestLifetimeEvent(const char* event, const void* module);

namespace {

class Provider {
 public:
  explicit Provider(int number) : number_(number) {
    PlatformTestLifetimeEvent(number_ == 0 ? "build provider 0" : "build provider 1", nullptr);
  }
  ~Provider() {
    PlatformTestLifetimeEvent(number_ == 0 ? "destroy provider 0" : "destroy provider 1", nullptr);
  }

 private:
  int number_;
};

Provider provider0(0);
Provider provider1(1);

}  // namespace

PLATFORM_LIBRARY_LIFETIME();

extern "C" int LibraryEntry(KHANDLE module, KDWORD reason, void* reserved) {
  PlatformTestLifetimeEvent(reason == 1 ? "entry 1" : reason == 0 ? "entry 0" : "entry other",
                            module);
  return 1;
}

extern "C" __attribute__((visibility("default"))) int PlatformProbeMarker(void) { return 1; }
