#pragma once
// Helpers shared by the framework tests: loading a probe library, reaching
// the probe object of a block, reading all accessors of a probe, and the
// caller's side of the floating-point state.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "testhost/gtest/host_test.h"
#include "testhost/testhost.h"
#include "tests/framework/probe_block.h"

using Probe4 = ProbeBlock<ProbeArgMax4Vars>;
using ProbeCalc = ProbeBlock<ProbeSimpleCalcVars>;

// The cell offsets of the two layouts, as the host lays the areas out.
inline const std::vector<size_t>& ArgMax4Offsets() {
  static const std::vector<size_t> offsets = {
      0,  1,  2,  4,  6,  7,  8,  16,  17,  21,  25,  26,  27,
      28, 29, 30, 31, 39, 40, 41, 42,  50,  58,  66,  74,  82,
      90, 98, 106, 114, 122, 130, 138, 146, 154, 162, 170};
  return offsets;
}
inline const std::vector<size_t>& SimpleCalcOffsets() {
  static const std::vector<size_t> offsets = {0, 1, 2, 4, 6, 7, 8, 16, 17, 25, 33};
  return offsets;
}

// What one accessor holds; bound is -1 for scalar accessors.
struct AccessorView {
  int index;
  const void* data;
  int bound;
};

template <class A>
AccessorView ViewOf(const A& a) {
  if constexpr (A::kCell == zelbmodCell::ML || A::kCell == zelbmodCell::MD) {
    return {a.index, a.data, a.bound};
  } else {
    return {a.index, a.data, -1};
  }
}

template <class Probe, size_t... I>
std::vector<AccessorView> ViewsOf(const Probe& p, std::index_sequence<I...>) {
  return {ViewOf(p.*std::get<I>(Probe::kAccessors))...};
}

template <class Probe>
std::vector<AccessorView> Views(const Probe* p) {
  constexpr size_t n = std::tuple_size<std::remove_cv_t<decltype(Probe::kAccessors)>>::value;
  return ViewsOf(*p, std::make_index_sequence<n>{});
}

// Every accessor k bound to area + offsets[k], numbered k, matrices bound.
inline void ExpectBoundTo(const std::vector<AccessorView>& views, const void* area,
                          const std::vector<size_t>& offsets) {
  ASSERT_EQ(views.size(), offsets.size());
  const unsigned char* base = static_cast<const unsigned char*>(area);
  for (size_t k = 0; k < views.size(); ++k) {
    EXPECT_EQ(views[k].index, static_cast<int>(k)) << "accessor " << k;
    EXPECT_EQ(views[k].data, base + offsets[k]) << "accessor " << k;
    if (views[k].bound != -1) {
      EXPECT_EQ(views[k].bound, 1) << "accessor " << k;
    }
  }
}

inline bool Unbound(const std::vector<AccessorView>& views) {
  for (const AccessorView& v : views) {
    if (v.index != -1 || v.bound == 1) return false;
  }
  return true;
}

class ProbeTest : public testhost::HostTest {
 protected:
  testhost::Library* Load(const char* path) {
    testhost::Library* lib = h.loadLibrary(path);
    EXPECT_NE(lib, nullptr) << h.lastLoadError();
    return lib;
  }
  // A block of the library with its object created (mode 0 only).
  testhost::Block* Created(testhost::Library* lib, const char* type) {
    testhost::Block* b = h.createBlock(lib, *testhost::builtinBlockType(type));
    h.call(b, 0);
    return b;
  }
  template <class P>
  P* Object(testhost::Block* b) {
    return static_cast<P*>(h.blockData(b)->ModelObject);
  }
};

// ---- the caller's floating-point state -------------------------------------

struct FpWords {
  uint16_t control;  // x87 control word
  uint16_t status;   // x87 status word
  uint32_t mxcsr;
};

inline FpWords ReadFp() {
  FpWords w;
  __asm__ __volatile__("fnstcw %0" : "=m"(w.control) : : "memory");
  __asm__ __volatile__("fnstsw %0" : "=m"(w.status) : : "memory");
  __asm__ __volatile__("stmxcsr %0" : "=m"(w.mxcsr) : : "memory");
  return w;
}

// Unmasks invalid operation and division by zero in both units and leaves
// an inexact flag pending in both (inexact stays masked, so it cannot trap).
inline void SetCallerFp() {
  uint16_t control;
  __asm__ __volatile__("fnstcw %0" : "=m"(control) : : "memory");
  control = static_cast<uint16_t>((control | 0x3f) & ~0x05);
  __asm__ __volatile__("fldcw %0" : : "m"(control) : "memory");
  uint32_t mxcsr;
  __asm__ __volatile__("stmxcsr %0" : "=m"(mxcsr) : : "memory");
  mxcsr = ((mxcsr | 0x1f80u) & ~0x0280u) | 0x20u;
  __asm__ __volatile__("ldmxcsr %0" : : "m"(mxcsr) : "memory");
  // The x87 status word sits at byte 4 of the 28-byte environment.
  unsigned char env[28];
  __asm__ __volatile__("fnstenv %0" : "=m"(env) : : "memory");
  env[4] = static_cast<unsigned char>(env[4] | 0x20);
  __asm__ __volatile__("fldenv %0" : : "m"(env) : "memory");
}

inline void RestoreFp(const FpWords& words) {
  __asm__ __volatile__("fnclex" : : : "memory");
  __asm__ __volatile__("fldcw %0" : : "m"(words.control) : "memory");
  __asm__ __volatile__("ldmxcsr %0" : : "m"(words.mxcsr) : "memory");
}

// Runs call as a caller with the state of SetCallerFp; returns the words as
// that caller finds them afterwards (in *caller the words it had before).
// The test's own state is back when this returns.
template <class Call>
FpWords FpAfterCall(Call&& call, FpWords* caller) {
  const FpWords original = ReadFp();
  SetCallerFp();
  *caller = ReadFp();
  call();
  const FpWords after = ReadFp();
  RestoreFp(original);
  return after;
}

// The caller's masks (and every other control bit) are back, and no
// exception flag is pending.
inline void ExpectCallerFpBack(const FpWords& caller, const FpWords& after) {
  EXPECT_EQ(after.control, caller.control);
  EXPECT_EQ(after.status & 0x3f, 0);
  EXPECT_EQ(after.mxcsr, caller.mxcsr & ~0x3fu);
}
