/*
 * Runs a scenario again and again under an injected allocation or file-call fault and checks what
 * each run left behind. FaultRun arms the fault when the scenario asks, reads the host's failure
 * counters at arm and at disarm, and judges from their difference whether a fault struck.
 * FaultSweep::run raises n from 1, first with the n-th call failing alone, then with every call
 * from the n-th on failing, until a run has nothing left to fail. It stops at the first run that
 * adds a gtest failure.
 */
#include "testhost/gtest/fault_sweep.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testhost/testhost.h"
#include "testhost/faults.h"

namespace testhost {

FaultRun::FaultRun(FaultKind kind, uint64_t n, bool everyFromN)
    : kind_(kind), n_(n), everyFromN_(everyFromN) {}

FaultRun::~FaultRun() { disarm(); }

uint64_t FaultRun::failed() const {
  return kind_ == FaultKind::Allocation ? host().failedAllocations() : failedFileCalls();
}

void FaultRun::arm() {
  if (armed_) return;
  armed_ = true;
  // The counters run on through the test, so arm keeps their values here and the readers report
  // only the change; with 3 failures at arm and 4 at disarm, injected() is true.
  failedAtArm_ = failed();
  notReturnedAtArm_ = faultsNotReturned();
  if (kind_ == FaultKind::Allocation) {
    if (everyFromN_)
      host().failAllocationsFrom(n_);
    else
      host().failNthAllocation(n_);
  } else {
    if (everyFromN_)
      failFileCallsFrom(FileCall::Any, n_);
    else
      failNthFileCall(FileCall::Any, n_);
  }
}

void FaultRun::disarm() {
  // A run never armed has nothing to clear, and done_ keeps a later call, such as the
  // destructor's, from overwriting the values taken at the first.
  if (!armed_ || done_) return;
  done_ = true;
  failedAtDisarm_ = failed();
  notReturnedAtDisarm_ = faultsNotReturned();
  // Both kinds are cleared, whatever kind this run has.
  host().clearAllocationFailures();
  clearFileCallFailures();
}

bool FaultRun::injected() const {
  if (!armed_) return false;
  // Before disarm the live counter is read, so a scenario can ask in the middle of a run.
  return (done_ ? failedAtDisarm_ : failed()) != failedAtArm_;
}

uint64_t FaultRun::notReturned() const {
  if (!armed_) return 0;
  return (done_ ? notReturnedAtDisarm_ : faultsNotReturned()) - notReturnedAtArm_;
}

std::string FaultRun::describe() const {
  return std::string(kind_ == FaultKind::Allocation ? "allocation " : "file call ") +
         std::to_string(n_) + (everyFromN_ ? " and every one after it" : " alone");
}

SweepReport FaultSweep::run(const std::function<void(FaultRun&)>& scenario) {
  Host& h = host();
  SweepReport report;
  const ::testing::TestResult* result =
      ::testing::UnitTest::GetInstance()->current_test_info()->result();
  // A growing part count means some check of this test has failed.
  const int partsBefore = result->total_part_count();
  const bool countedBefore = libraryNewsCounted();
  // The libraries' news are counted only in allocation sweeps; the earlier setting is restored on
  // each return.
  if (kind_ == FaultKind::Allocation) countLibraryNews(true);
  for (bool fromN : {false, true}) {
    bool ranOut = false;
    for (uint64_t n = 1; n <= limit_ && !ranOut; ++n) {
      // Taken before the run, so that only what the run itself left live is blamed on it.
      const uint64_t firstSerial = h.allocationCount();
      const size_t liveBlocks = h.liveBlockCount();
      const size_t liveNews = liveLibraryNews();
      const size_t liveObjects = liveHostObjects();
      bool injected = false;
      {
        FaultRun run(kind_, n, fromN);
        SCOPED_TRACE(run.describe());
        scenario(run);
        // Also covers a scenario that armed but never disarmed, so the checks below run with no
        // fault set.
        run.disarm();
        injected = run.injected();
        // No call failed, so n is past the scenario's last call: this mode ends after this run.
        if (!injected) ranOut = true;
        if (run.notReturned() != 0)
          ADD_FAILURE() << run.notReturned() << " of the failures chosen never reached the "
                        << "library: its platform layer went on as if the call was allowed";
        for (const std::string& e : h.takeErrors()) ADD_FAILURE() << "host: " << e;
        if (h.liveBlockCount() != liveBlocks) {
          // Only blocks allocated after the run began are reported as its leaks.
          for (const LeakInfo& leak : h.leaks())
            if (leak.serial > firstSerial)
              ADD_FAILURE() << "leaked " << leak.bytes << " bytes from " << leak.origin;
        }
        EXPECT_EQ(liveLibraryNews(), liveNews) << "blocks of the libraries' new left live";
        EXPECT_EQ(liveHostObjects(), liveObjects) << "host objects left undeleted";
      }
      (fromN ? report.fromNRuns : report.singleRuns) += 1;
      if (injected) ++report.faulted;
      if (result->total_part_count() != partsBefore) {
        countLibraryNews(countedBefore);
        return report;
      }
    }
    // With limit(50), a scenario still failing at n = 50 fails here.
    EXPECT_TRUE(ranOut) << "a run with nothing failing within " << limit_ << " runs";
  }
  countLibraryNews(countedBefore);
  return report;
}

}  // namespace testhost
