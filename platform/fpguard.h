#pragma once
// Floating-point guard of the entry point: masks the six floating-point
// exceptions for the duration of a call and gives the caller's masks back.
// Both units are covered: the x87 control word and MXCSR, since the doubles
// of every build are computed with SSE while the x87 unit still returns
// values on 32-bit targets; masking one unit alone would still let the
// other trap.
#include <cstdint>

struct FpState {
  uint16_t x87Control;  // the caller's x87 control word
  uint32_t mxcsr;       // the caller's SSE control and status register
};

// The six exception masks of the x87 control word and of MXCSR, and the
// six pending-exception flags of MXCSR.
constexpr uint16_t kFpX87Masks = 0x003f;
constexpr uint32_t kFpMxcsrMasks = 0x1f80;
constexpr uint32_t kFpMxcsrFlags = 0x003f;

// Remember the caller's control words, then mask all six exceptions in the
// x87 control word (0x3f) and in MXCSR (0x1f80); precision, rounding and
// the other bits stay as they are.
void FpGuardOn(FpState* saved);
// Clear the pending exception flags of both units, then put the six mask
// bits of both back to the caller's values; the other bits are not touched.
void FpGuardOff(const FpState* saved);
