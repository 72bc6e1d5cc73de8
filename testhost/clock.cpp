// The test's clock and the services hidden from the binding, as the
// stand-in keeps them. On POSIX the platform layer asks for both through the
// host hooks (testhost/posix/platform_hooks.cpp); on Windows the libraries
// read the kernel's tick count and bind through the kernel's GetProcAddress,
// so there both reach the stand-in's own services only.
#include "testhost/host_internal.h"
#include "testhost/tick_record.h"

namespace testhost {

void Host::setClock(uint32_t ms) {
  HostState& s = state();
  s.fakeClock = true;
  s.clockNow = ms;
  tickRecordUseFakeClock();
}

void Host::advanceClock(uint32_t ms) {
  HostState& s = state();
  s.fakeClock = true;
  s.clockNow += ms;  // unsigned: wraps like the real counter
  tickRecordUseFakeClock();
}

void Host::setClockAutoAdvance(uint32_t ms) {
  HostState& s = state();
  s.fakeClock = true;
  s.clockStep = ms;
  tickRecordUseFakeClock();
}

void Host::useRealClock() {
  HostState& s = state();
  s.fakeClock = false;
  s.clockStep = 0;
  tickRecordUseRealClock();
}

uint32_t Host::clock() const { return state().clockNow; }
uint64_t Host::clockReads() const { return state().clockReads; }

void Host::hideService(const std::string& name) { state().hidden.insert(name); }
void Host::showAllServices() { state().hidden.clear(); }
bool Host::serviceVisible(const std::string& name) const {
  return serviceNumber(name) != 0 && state().hidden.count(name) == 0;
}

}  // namespace testhost
