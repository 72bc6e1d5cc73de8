// The sweep's own check: a run whose chosen failure a platform layer asked
// for and then went on past, without returning it, fails.
#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/host_hooks.h"
#include "testhost/posix/hook_exports.h"

#include "tests/faults/sweep_fixture.h"

namespace sweep_test {
namespace {

using testhost::FaultKind;
using testhost::FaultRun;
using testhost::FaultSweep;

// A platform layer's side of one call: it asks the host, and when the host
// fails it, returns that failure (or, faulty, goes on as if allowed).
void AskFileRead(bool returned) {
  if (PlatformHostFileCall(kPlatformFileRead, 8) != kPlatformFileProceed && returned)
    PlatformHostFileFailed(kPlatformFileRead);
}
void AskNew(bool returned) {
  if (PlatformHostAllocation(kPlatformNewAsk, nullptr, 8) != 0 && returned)
    PlatformHostAllocation(kPlatformNewRefused, nullptr, 8);
}

TEST_F(SweepTest, ARunWhoseFailureNeverReachedTheLibraryFails) {
  struct Case {
    const char* what;
    FaultKind kind;
    std::function<void(bool)> ask;
    bool returned;
  };
  const Case cases[] = {
      {"file call returned", FaultKind::FileCall, AskFileRead, true},
      {"file call gone on past", FaultKind::FileCall, AskFileRead, false},
      {"new returned", FaultKind::Allocation, AskNew, true},
      {"new gone on past", FaultKind::Allocation, AskNew, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ::testing::TestPartResultArray failures;
    testhost::SweepReport report;
    {
      ::testing::ScopedFakeTestPartResultReporter spy(
          ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
      report = FaultSweep(c.kind).run([&](FaultRun& run) {
        run.arm();
        c.ask(c.returned);
        run.disarm();
      });
    }
    EXPECT_EQ(report.faulted, 2u);
    std::vector<std::string> messages;
    for (int i = 0; i < failures.size(); ++i)
      messages.push_back(failures.GetTestPartResult(i).message());
    if (c.returned) {
      EXPECT_THAT(messages, ::testing::IsEmpty());
    } else {
      // Each faulted run, and nothing else.
      EXPECT_THAT(messages, ::testing::ElementsAre(
                                ::testing::HasSubstr("never reached the library"),
                                ::testing::HasSubstr("never reached the library")));
    }
  }
}

}  // namespace
}  // namespace sweep_test
