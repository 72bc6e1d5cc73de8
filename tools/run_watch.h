#pragma once
// What the runner watches from step to step and reports when the steps are
// over: per block, how far its grid scan got (tools/outcome.h ScanWatch);
// per connection, whether its copies still changed their destination; and,
// once the run has ended, the elements no copy found, the line that tells
// how the run ended and, at the step limit, how far the searches got and
// how to go on.
#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

#include "testhost/simulation.h"
#include "tools/outcome.h"
#include "tools/report.h"
#include "tools/scheme_file.h"

namespace w38run {

// "1 step", "12 steps".
std::string steps(int64_t n);

class RunWatch {
 public:
  // The blocks are the run's, made in the scheme's order; the vector may
  // still grow until the first observe.
  RunWatch(const SchemeSpec& scheme, const std::vector<ReportBlock>& blocks)
      : scheme_(scheme), blocks_(blocks) {}

  // The host's id of the scheme's connection `index`.
  void addConnection(int32_t hostId, size_t index);
  // Before the first step: the phase each block starts in.
  void start();
  // After every step: the scans, and which connections' copies of the
  // step changed their destinations (the host's ids).
  void observe(int64_t step, const std::vector<int32_t>& changedConnections);

  // One warning per element that no copy of the run found in its matrix:
  // "connections[1]: element 3 of agent.MaximaY was beyond its end at
  // every copy (it holds 1 element at the end): nothing was copied", or
  // "... came only after the last copy: nothing was copied".
  std::vector<std::string> missingElements(const std::vector<testhost::MissingElement>& missing) const;

  // The line that says how the run ended, and at the step limit how far
  // the searches got and how to go on.
  void showEnd(testhost::RunEnd end, int64_t stepsMade, int64_t limit, bool workLeft,
               const std::string& stoppedBy, std::ostream& out) const;

 private:
  void showStepLimit(int64_t limit, bool workLeft, std::ostream& out) const;
  std::string restlessCopies(int64_t limit, std::vector<char>* signalled) const;

  const SchemeSpec& scheme_;
  const std::vector<ReportBlock>& blocks_;
  std::vector<ScanWatch> scans_;  // per block, for the step limit's hint
  std::map<int32_t, size_t> connectionOf_;  // host connection id -> scheme connection
  // Per scheme connection, the first step of the unbroken run of steps up
  // to the last one whose copy changed its destination; 0 when the last
  // step's copy changed nothing.
  std::vector<int64_t> changingSince_;
};

}  // namespace w38run
