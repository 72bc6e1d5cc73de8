#pragma once
// Floating-point guard of the entry point: masks the six floating-point
// exceptions for the duration of a call and gives the caller's masks back.
#include <cstdint>

struct FpState {
  uint16_t x87Control;  // the caller's x87 control word
  uint32_t mxcsr;       // the caller's SSE control and status register
};

// Remember the caller's control words, then mask all six exceptions in the
// x87 control word (0x3f) and in MXCSR (0x1f80); precision and rounding
// control stay as they are.
void FpGuardOn(FpState* saved);
// Clear the pending exception flags of both units, then put the six mask
// bits of both back to the caller's values.
void FpGuardOff(const FpState* saved);
