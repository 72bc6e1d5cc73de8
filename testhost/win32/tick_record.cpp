// The tick record on Windows (testhost/tick_record.h): there is none. The
// libraries read the kernel's own tick count (GetTickCount), which no clock
// of a test reaches; the switches have nothing to switch.
#include "testhost/tick_record.h"

namespace testhost {

void tickRecordUseFakeClock() {}
void tickRecordUseRealClock() {}

}  // namespace testhost
