// The hooks the platform layer asks: which names the host module exports
// (so a test can hide a service from the binding) and the tick clock (so a
// test controls GetTickCount). While a fake clock is on, every read goes
// through the tick hook, so it is counted and moves the clock on; with the
// real clock the readers load the tick record (testhost/tick_record.h).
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

using namespace testhost;

extern "C" int32_t PlatformHostExportVisible(const char* name) {
  if (!name) return 0;
  return state().hidden.count(name) ? 0 : 1;
}

extern "C" int32_t PlatformHostTickCount(uint32_t* ticks) {
  HostState& s = state();
  if (!s.fakeClock || !ticks) return 0;
  ++s.clockReads;
  *ticks = s.clockNow;
  s.clockNow += s.clockStep;
  return 1;
}
