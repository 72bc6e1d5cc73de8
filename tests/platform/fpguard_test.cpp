// The entry point's floating-point guard: no trap inside, the caller's
// masks and other control bits back afterwards, no flag left pending.
#include <fenv.h>
#include <gtest/gtest.h>

#include <cmath>

#include "platform/fpguard.h"

namespace {

// Raw access to both control words, independent of the guard's own code.
struct FpWords {
  uint16_t x87;
  uint32_t mxcsr;
};

FpWords ReadWords() {
  FpWords words;
  __asm__ __volatile__("fnstcw %0" : "=m"(words.x87) : : "memory");
  __asm__ __volatile__("stmxcsr %0" : "=m"(words.mxcsr) : : "memory");
  return words;
}

void WriteWords(const FpWords& words) {
  __asm__ __volatile__("fnclex" : : : "memory");
  __asm__ __volatile__("fldcw %0" : : "m"(words.x87) : "memory");
  __asm__ __volatile__("ldmxcsr %0" : : "m"(words.mxcsr) : "memory");
}

uint16_t ReadX87Status() {
  uint16_t status;
  __asm__ __volatile__("fnstsw %0" : "=m"(status) : : "memory");
  return status;
}

struct GuardRun {
  FpState saved;
  FpWords inside;
  FpWords after;
};

// Runs the guard around nothing from the caller's words; the test's own
// words are back before anything else runs. No floating-point arithmetic
// may happen while the caller's words are set.
__attribute__((noinline)) GuardRun RunGuard(const FpWords& caller) {
  const FpWords original = ReadWords();
  GuardRun run;
  WriteWords(caller);
  FpGuardOn(&run.saved);
  run.inside = ReadWords();
  FpGuardOff(&run.saved);
  run.after = ReadWords();
  WriteWords(original);
  return run;
}

struct CallerCase {
  const char* name;
  FpWords caller;
};

TEST(FpGuard, MasksEverythingInsideAndGivesTheCallerItsWordsBack) {
  // Bit 6 of the x87 word always reads as set. 0x0240/0x0e40: precision
  // and rounding control; 0xe000 in MXCSR: flush-to-zero and rounding.
  const CallerCase cases[] = {
      {"everything masked", {0x037f, 0x1f80}},
      {"division by zero unmasked in both", {0x037b, 0x1d80}},
      {"invalid and overflow unmasked, other rounding", {0x0e76, 0xfb00}},
      {"nothing masked", {0x0240, 0x6000}},
  };
  for (const CallerCase& c : cases) {
    SCOPED_TRACE(c.name);
    const GuardRun run = RunGuard(c.caller);
    EXPECT_EQ(c.caller.x87, run.saved.x87Control);
    EXPECT_EQ(c.caller.mxcsr, run.saved.mxcsr);
    EXPECT_EQ(c.caller.x87 | kFpX87Masks, run.inside.x87);
    EXPECT_EQ(c.caller.mxcsr | kFpMxcsrMasks, run.inside.mxcsr);
    EXPECT_EQ(c.caller.x87, run.after.x87);
    EXPECT_EQ(c.caller.mxcsr, run.after.mxcsr);
  }
}

struct FaultRun {
  double sseQuotient;
  double sseInvalid;
  long double x87Quotient;
  FpWords after;
  uint16_t x87StatusAfter;
};

// The caller unmasks division by zero and invalid operation in both units
// (as feenableexcept does, or a host program on Windows through its control
// words) and calls into a guarded region that divides by zero in both.
__attribute__((noinline)) FaultRun DivideByZeroUnderGuard() {
  const FpWords original = ReadWords();
  volatile double zero = 0.0;
  volatile double one = 1.0;
  volatile long double longZero = 0.0L;
  volatile long double longOne = 1.0L;
  FaultRun run;
  feclearexcept(FE_ALL_EXCEPT);  // a pending flag would trap once unmasked
  FpWords trapping = ReadWords();
  trapping.x87 &= static_cast<uint16_t>(~(0x1u | 0x4u));  // IM, ZM
  trapping.mxcsr &= ~((1u << 7) | (1u << 9));             // IM, ZM
  WriteWords(trapping);
  FpState saved;
  FpGuardOn(&saved);
  run.sseQuotient = one / zero;
  run.sseInvalid = zero / zero;
  run.x87Quotient = longOne / longZero;
  FpGuardOff(&saved);
  run.after = ReadWords();
  run.x87StatusAfter = ReadX87Status();
  WriteWords(original);
  return run;
}

TEST(FpGuard, FaultsInsideGiveInfinitiesAndLeaveNoFlagBehind) {
  const FaultRun run = DivideByZeroUnderGuard();
  EXPECT_TRUE(std::isinf(run.sseQuotient));
  EXPECT_TRUE(std::isnan(run.sseInvalid));
  EXPECT_TRUE(std::isinf(run.x87Quotient));
  // The caller's unmasked exceptions are unmasked again.
  EXPECT_EQ(0, run.after.x87 & 0x05);          // invalid (0x01), zero divide (0x04)
  EXPECT_EQ(0u, run.after.mxcsr & 0x0280u);    // invalid (0x80), zero divide (0x200)
  EXPECT_EQ(0, run.x87StatusAfter & 0x3f);     // no x87 flag pending
  EXPECT_EQ(0u, run.after.mxcsr & kFpMxcsrFlags);
}

// A nested call runs its own guard: closing the inner one keeps the outer
// masks, closing the outer one gives the caller's back.
TEST(FpGuard, NestedGuardsRestoreTheirOwnCallers) {
  const FpWords original = ReadWords();
  const FpWords caller = {0x037b, 0x1d80};
  WriteWords(caller);
  FpState outer;
  FpState inner;
  FpGuardOn(&outer);
  FpGuardOn(&inner);
  FpGuardOff(&inner);
  const FpWords between = ReadWords();
  FpGuardOff(&outer);
  const FpWords after = ReadWords();
  WriteWords(original);
  EXPECT_EQ(caller.x87 | kFpX87Masks, between.x87);
  EXPECT_EQ(caller.mxcsr | kFpMxcsrMasks, between.mxcsr);
  EXPECT_EQ(caller.x87, after.x87);
  EXPECT_EQ(caller.mxcsr, after.mxcsr);
}

}  // namespace
