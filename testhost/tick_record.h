#pragma once
// The tick record the stand-in hands to the platform layer
// (platform/host_hooks.h), one file per system. POSIX
// (testhost/posix/tick_record.cpp): while the real clock is in use a ticker
// thread of the stand-in keeps it at the monotonic clock's milliseconds, so
// a read is one load; while a test's fake clock is on, readers ask the tick
// hook, which counts the reads and moves the clock on. Windows
// (testhost/win32/tick_record.cpp): the libraries read the kernel's tick
// count, and there is no record to switch.
#include <cstdint>

namespace testhost {

// Readers ask the tick hook from now on; the ticker rests.
void tickRecordUseFakeClock();
// The record holds the monotonic clock again, current from this call on.
void tickRecordUseRealClock();

}  // namespace testhost
