#pragma once
// The runner's command line run in the test's process with the process's
// allocations counted and failed as asked (tests/tools/counting_new.h):
// the counting covers runnerMain alone, and what it prints goes to fixed
// buffers, so that the test's own work costs no counted allocation.
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "tests/tools/counting_new.h"
#include "tools/runner.h"

namespace runner_test {

class FixedBuffer : public std::streambuf {
 public:
  FixedBuffer() { setp(bytes_, bytes_ + sizeof bytes_); }
  std::string text() const { return std::string(pbase(), pptr()); }

 private:
  char bytes_[1 << 16];
};

struct CountedRun {
  int code = 0;
  uint64_t counted = 0;  // allocations made
  uint64_t failed = 0;   // of them made to fail
  uint64_t failedSite = 0;  // the site of the first that failed (when depth is given)
  std::string out, err;
};

// w38-run with args and --lib-dir DELIVERABLES_DIR; sites as
// alloc_sweep::startCounting takes them.
inline CountedRun RunCounted(const std::vector<std::string>& args,
                             const alloc_sweep::Failures& failures, uint64_t* sites = nullptr,
                             uint64_t capacity = 0, int depth = 0) {
  std::vector<std::string> line = {"w38-run"};
  line.insert(line.end(), args.begin(), args.end());
  line.push_back("--lib-dir");
  line.push_back(DELIVERABLES_DIR);
  std::vector<char*> argv;
  for (std::string& a : line) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  FixedBuffer o, e;
  std::ostream os(&o), es(&e);
  CountedRun run;
  alloc_sweep::startCounting(failures, sites, capacity, depth);
  run.code = w38run::runnerMain(static_cast<int>(line.size()), argv.data(), os, es);
  run.counted = alloc_sweep::stopCounting();
  run.failed = alloc_sweep::failedSinceStart();
  run.failedSite = alloc_sweep::siteOfFirstFailure();
  run.out = o.text();
  run.err = e.text();
  return run;
}

// The run ended as the runner out of memory ends: exit 5, the line last
// and said once (or, once the outputs took their places, the one that says
// so).
inline bool EndedOutOfMemory(const CountedRun& run) {
  const std::string line = w38run::kOutOfMemoryLine, after = w38run::kOutOfMemoryAfterResults;
  if (run.code != w38run::kExitStopped || run.err.empty() || run.err.back() != '\n') return false;
  if (run.err.find(line) != run.err.rfind(line)) return false;
  if (run.err.size() >= line.size() && run.err.compare(run.err.size() - line.size(), line.size(), line) == 0)
    return true;
  const size_t end = run.err.rfind('\n', run.err.size() - 2);
  const size_t last = end == std::string::npos ? 0 : end + 1;
  return run.err.compare(last, after.size(), after) == 0;
}

}  // namespace runner_test
