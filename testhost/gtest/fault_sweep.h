#pragma once
// Fault sweeps: a scenario is run again and again with one more of its
// allocations (or file calls) failing, the way embedded databases test
// their error paths. For n = 1, 2, ... the n-th allocation or file call
// after the scenario arms the fault fails, until a run in which nothing
// failed; then the same again with every one from the n-th on failing.
//
// After every run the sweep checks what holds for any scenario: every
// failure the stand-in chose reached the library (its platform layer
// returned it), no fault the host detected, and nothing left live that the
// run made (blocks of the host allocator, the libraries' own news, host
// objects). The scenario checks its own invariant (the model file holds
// the old or the new text, the block shows the message of the case, the
// step count stayed bounded, ...).
// Failures are reported with the run that caused them; the sweep stops at
// the first run with a failure.
//
//   FaultSweep sweep(FaultKind::Allocation);
//   sweep.run([&](FaultRun& run) {
//     Block* b = ...;              // set up freely
//     run.arm();                   // the operation under test
//     h.call(b, 5);
//     run.disarm();                // checks read freely
//     EXPECT_...;
//     h.destroyBlock(b);
//   });
#include <cstdint>
#include <functional>
#include <string>

namespace testhost {

enum class FaultKind {
  Allocation,  // host blocks and, while the sweep runs, the libraries' own news
  FileCall,    // CreateFileA, ReadFile, WriteFile, MoveFileA(Ex), DeleteFileA
};

class FaultRun {
 public:
  FaultRun(FaultKind kind, uint64_t n, bool everyFromN);
  ~FaultRun();
  FaultRun(const FaultRun&) = delete;
  FaultRun& operator=(const FaultRun&) = delete;

  FaultKind kind() const { return kind_; }
  uint64_t n() const { return n_; }
  bool everyFromN() const { return everyFromN_; }

  // The fault counts from here. Once per run.
  void arm();
  // No more faults from here; also when the scenario returns.
  void disarm();
  // A fault was injected in this run so far.
  bool injected() const;
  // Of the failures chosen in this run so far, those the library's platform
  // layer did not return (testhost/faults.h).
  uint64_t notReturned() const;
  // "allocation 7 alone", "file call 3 and every one after it".
  std::string describe() const;

 private:
  uint64_t failed() const;

  FaultKind kind_;
  uint64_t n_;
  bool everyFromN_;
  bool armed_ = false;
  bool done_ = false;
  uint64_t failedAtArm_ = 0;
  uint64_t failedAtDisarm_ = 0;
  uint64_t notReturnedAtArm_ = 0;
  uint64_t notReturnedAtDisarm_ = 0;
};

struct SweepReport {
  uint64_t singleRuns = 0;  // runs with the n-th failing alone
  uint64_t fromNRuns = 0;   // runs with every one from the n-th failing
  uint64_t faulted = 0;     // runs in which a call was made to fail
};

class FaultSweep {
 public:
  explicit FaultSweep(FaultKind kind) : kind_(kind) {}
  // At most this many runs per mode (a scenario that never runs out fails).
  FaultSweep& limit(uint64_t runs) {
    limit_ = runs;
    return *this;
  }
  SweepReport run(const std::function<void(FaultRun&)>& scenario);

 private:
  FaultKind kind_;
  uint64_t limit_ = 20000;
};

}  // namespace testhost
