#pragma once
// w38-run started as child processes with the failing C allocator
// (tests/tools/failing_alloc.c) preloaded, a few at a time, each bounded in
// time: one that outlives its bound is killed and told as such. A child is
// started by posix_spawn of the built runner (no fork of the test process,
// whose threads and allocator state a forked child would share), with the
// test's environment but TMPDIR, the preload and the allocator's settings,
// and the runner's signals at their default.
//
// The runs go through slots, one folder each that the caller owns: before
// a run starts, the caller readies its slot and says what to run there;
// once it has ended, the caller looks at the slot before the next run
// takes it. Both calls come on the calling thread, one at a time.
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace runner_test {

struct PreloadedRun {
  std::vector<std::string> args;  // after the runner's path
  std::string tmp;                // the child's TMPDIR
  std::string outPath, errPath;   // stdout and stderr go there
  std::string countPath;          // the allocator's counters (W38_ALLOC_COUNT)
  uint64_t failAt = 0;            // the call that fails, 1-based (0: none)
  bool onward = false;            // it and every later one fail
};

struct PreloadedEnd {
  bool started = false;
  bool timedOut = false;
  int code = -1;    // the exit code; -1 when a signal ended it
  int signal = 0;   // the signal that ended it (SIGKILL when timed out)
  uint64_t calls = 0, failed = 0;  // the allocator's counters
  double seconds = 0;
  std::string out, err;
};

// Runs count runs, at most jobs at once, each killed after boundSeconds.
// ready(slot, i) says what run i is (its slot's folder readied);
// ended(slot, i, end) is told how it ended.
void RunPreloaded(size_t count, int jobs, double boundSeconds,
                  const std::function<PreloadedRun(size_t slot, size_t i)>& ready,
                  const std::function<void(size_t slot, size_t i, const PreloadedEnd&)>& ended);

// The number of runs at once: W38_ALLOC_SWEEP_JOBS, or the processors.
int PreloadedJobs();

}  // namespace runner_test
