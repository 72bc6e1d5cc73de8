// Bounded, parallel children of the built runner with the failing C
// allocator preloaded (tests/tools/preloaded_runs.h).
#include "tests/tools/preloaded_runs.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "tests/tools/child_runner.h"

namespace runner_test {
namespace {

using Clock = std::chrono::steady_clock;

// Reads the whole file as bytes; a file that cannot be opened yields an empty string.
std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The test's environment but what the child is given anew.
std::vector<std::string> ChildEnvironment(const PreloadedRun& run) {
  // Each prefix includes its "=", so only these exact names are dropped from the inherited
  // environment, and each then appears once, with this run's value.
  const char* const kOwn[] = {"TMPDIR=", "LD_PRELOAD=", "W38_FAIL_ALLOC=", "W38_FAIL_MODE=",
                              "W38_ALLOC_COUNT="};
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    bool own = false;
    for (const char* k : kOwn) own = own || std::strncmp(*e, k, std::strlen(k)) == 0;
    if (!own) env.push_back(*e);
  }
  env.push_back("TMPDIR=" + run.tmp);
  env.push_back(std::string("LD_PRELOAD=") + FAILING_ALLOC_PATH);
  env.push_back("W38_FAIL_ALLOC=" + std::to_string(run.failAt));
  env.push_back(std::string("W38_FAIL_MODE=") + (run.onward ? "from" : "once"));
  env.push_back("W38_ALLOC_COUNT=" + run.countPath);
  return env;
}

// Returns 0 if the signal attributes cannot be set or posix_spawn fails; the caller reports that
// as a run that never started.
pid_t Spawn(const PreloadedRun& run) {
  std::vector<std::string> args = run.args, env = ChildEnvironment(run);
  args.insert(args.begin(), W38_RUN_PATH);
  std::vector<char*> argv, envp;
  // The pointers point into args and env, which are not resized afterwards, so they stay valid
  // through posix_spawn.
  for (std::string& a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  for (std::string& e : env) envp.push_back(&e[0]);
  envp.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
  // Truncating the output files means an earlier run in the same slot leaves nothing behind.
  posix_spawn_file_actions_addopen(&files, 1, run.outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&files, 2, run.errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  pid_t pid = 0;
  const bool spawned = SignalsAtDefault(&attr) &&
                       posix_spawn(&pid, argv[0], &files, &attr, argv.data(), envp.data()) == 0;
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&files);
  return spawned ? pid : 0;
}

struct Slot {
  // A pid of 0 marks the slot as free.
  pid_t pid = 0;
  size_t index = 0;
  Clock::time_point start;
  bool timedOut = false;
  PreloadedRun run;
};

// The counts file holds two native uint64 values, calls then failures. A shorter or missing file
// reports both as 0, and code stays -1 when a signal ended the child.
PreloadedEnd Ended(const Slot& s, int status) {
  PreloadedEnd end;
  end.started = true;
  end.timedOut = s.timedOut;
  end.seconds = std::chrono::duration<double>(Clock::now() - s.start).count();
  if (WIFEXITED(status)) end.code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
  const std::string counts = Contents(s.run.countPath);
  uint64_t c[2] = {0, 0};
  if (counts.size() >= sizeof c) std::memcpy(c, counts.data(), sizeof c);
  end.calls = c[0];
  end.failed = c[1];
  end.out = Contents(s.run.outPath);
  end.err = Contents(s.run.errPath);
  return end;
}

}  // namespace

int PreloadedJobs() {
  const char* given = std::getenv("W38_ALLOC_SWEEP_JOBS");
  // A non-numeric or non-positive setting, or a failed sysconf (-1), falls back to 1 job.
  const int n = given ? std::atoi(given) : static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
  return n > 0 ? n : 1;
}

void RunPreloaded(size_t count, int jobs, double boundSeconds,
                  const std::function<PreloadedRun(size_t slot, size_t i)>& ready,
                  const std::function<void(size_t slot, size_t i, const PreloadedEnd&)>& ended) {
  // A jobs value of 0 or less runs one child at a time.
  std::vector<Slot> slots(jobs > 0 ? jobs : 1);
  size_t next = 0, running = 0;
  // For example, 2.5 seconds becomes the steady clock's tick count for 2.5 s.
  const auto bound = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(boundSeconds));
  while (next < count || running > 0) {
    for (size_t k = 0; k < slots.size() && next < count; ++k) {
      if (slots[k].pid) continue;
      Slot& s = slots[k];
      s.index = next++;
      s.run = ready(k, s.index);
      s.timedOut = false;
      s.start = Clock::now();
      s.pid = Spawn(s.run);
      // A failed spawn reports a default end (started false) and leaves the slot free, so a later
      // pass gives it the next run.
      if (!s.pid) {
        ended(k, s.index, PreloadedEnd());
        continue;
      }
      ++running;
    }
    int status = 0;
    // Non-blocking, so the loop can keep checking the time bound; it reaps any child of the
    // process, not only the ones in these slots.
    const pid_t pid = waitpid(-1, &status, WNOHANG);
    if (pid > 0) {
      for (size_t k = 0; k < slots.size(); ++k) {
        if (slots[k].pid != pid) continue;
        slots[k].pid = 0;
        --running;
        ended(k, slots[k].index, Ended(slots[k], status));
      }
      // Skips the pause so further exits are reaped and freed slots are refilled at once.
      continue;
    }
    const Clock::time_point now = Clock::now();
    for (Slot& s : slots)
      if (s.pid && !s.timedOut && now - s.start > bound) {
        s.timedOut = true;
        kill(s.pid, SIGKILL);
      }
    // A 1 ms poll interval, so elapsed times and kills are at most about this late.
    const timespec pause = {0, 1000000};
    nanosleep(&pause, nullptr);
  }
}

}  // namespace runner_test
