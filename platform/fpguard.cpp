// The floating-point guard for x86 (x86-64, i386 and 32-bit Windows), with
// GCC inline assembly so that every build shares one implementation.
#include "platform/fpguard.h"

#if !defined(__i386__) && !defined(__x86_64__)
#error "the floating-point guard is written for x86"
#endif

namespace {

// The memory clobbers keep the compiler from moving memory accesses across
// the control-word changes.
uint16_t ReadX87Control() {
  uint16_t cw;
  __asm__ __volatile__("fnstcw %0" : "=m"(cw) : : "memory");
  return cw;
}

void WriteX87Control(uint16_t cw) {
  __asm__ __volatile__("fldcw %0" : : "m"(cw) : "memory");
}

void ClearX87Flags() { __asm__ __volatile__("fnclex" : : : "memory"); }

uint32_t ReadMxcsr() {
  uint32_t value;
  __asm__ __volatile__("stmxcsr %0" : "=m"(value) : : "memory");
  return value;
}

void WriteMxcsr(uint32_t value) {
  __asm__ __volatile__("ldmxcsr %0" : : "m"(value) : "memory");
}

}  // namespace

void FpGuardOn(FpState* saved) {
  const uint16_t cw = ReadX87Control();
  const uint32_t mxcsr = ReadMxcsr();
  saved->x87Control = cw;
  saved->mxcsr = mxcsr;
  WriteX87Control(static_cast<uint16_t>(cw | kFpX87Masks));
  WriteMxcsr(mxcsr | kFpMxcsrMasks);
}

void FpGuardOff(const FpState* saved) {
  // Flags first: a flag still pending when its mask is cleared would trap
  // at the caller's next x87 instruction.
  ClearX87Flags();
  uint32_t mxcsr = ReadMxcsr() & ~kFpMxcsrFlags;
  mxcsr = (mxcsr & ~kFpMxcsrMasks) | (saved->mxcsr & kFpMxcsrMasks);
  WriteMxcsr(mxcsr);
  const uint16_t cw = ReadX87Control();
  WriteX87Control(static_cast<uint16_t>((cw & ~kFpX87Masks) |
                                        (saved->x87Control & kFpX87Masks)));
}
