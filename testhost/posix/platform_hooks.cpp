// The hooks the POSIX platform layer asks (platform/host_hooks.h): which
// names the host module exports (so a test can hide a service from the
// binding), the tick clock (so a test controls GetTickCount; while a fake
// clock is on, every read goes through the tick hook, so it is counted and
// moves the clock on; with the real clock the readers load the tick record,
// testhost/tick_record.h), and the file calls and allocations the fault
// knobs answer (testhost/faults.cpp).
#include "testhost/faults_internal.h"
#include "testhost/host_internal.h"
#include "testhost/posix/hook_exports.h"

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

extern "C" int32_t PlatformHostFileCall(int32_t call, uint32_t bytes) { return answerFileCall(call, bytes); }

extern "C" void PlatformHostFileFailed(int32_t call) { noteFileCallFailed(call); }

extern "C" int32_t PlatformHostAllocation(int32_t event, void* block, size_t bytes) {
  return answerLibraryAllocation(event, block, bytes);
}
