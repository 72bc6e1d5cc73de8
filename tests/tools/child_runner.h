#pragma once
// The command line of w38-run started as a child process: its arguments
// and the test's environment with TMPDIR set to a folder of the test's own,
// so that the child's stand-in folder can be looked for and found removed.
// The vectors of pointers point into the strings and live as long as they.
// The child starts with the signals the runner handles at their default and
// none blocked, whatever the test process started with (nohup, a background
// job of a script), since the runner keeps an ignored signal ignored.
// Every wait for a child has a bound: a child that outlives it is killed,
// and the test fails saying so rather than hanging.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace runner_test {

class ChildCommand {
 public:
  ChildCommand(const std::string& runner, std::vector<std::string> args, const std::string& tmp)
      : args_(std::move(args)), env_{"TMPDIR=" + tmp} {
    args_.insert(args_.begin(), runner);
    for (char** e = environ; *e; ++e)
      if (std::strncmp(*e, "TMPDIR=", 7) != 0) env_.push_back(*e);
    for (std::string& a : args_) argv_.push_back(&a[0]);
    argv_.push_back(nullptr);
    for (std::string& e : env_) envp_.push_back(&e[0]);
    envp_.push_back(nullptr);
  }
  ChildCommand(const ChildCommand&) = delete;
  ChildCommand& operator=(const ChildCommand&) = delete;

  char* const* argv() { return argv_.data(); }
  char* const* envp() { return envp_.data(); }

 private:
  std::vector<std::string> args_, env_;
  std::vector<char*> argv_, envp_;
};

// The signals the runner acts on.
constexpr int kRunnerSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};

// For posix_spawn: those signals at their default but `keep` (0: none),
// which the child has as the test process has it; none blocked.
inline bool SignalsAtDefault(posix_spawnattr_t* attr, int keep = 0) {
  sigset_t defaults, none;
  sigemptyset(&defaults);
  sigemptyset(&none);
  for (int s : kRunnerSignals)
    if (s != keep) sigaddset(&defaults, s);
  return posix_spawnattr_setsigdefault(attr, &defaults) == 0 &&
         posix_spawnattr_setsigmask(attr, &none) == 0 &&
         posix_spawnattr_setflags(attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK) == 0;
}

// The same in a forked child before its exec: only calls that are safe
// after a fork.
inline bool SignalsAtDefaultAfterFork() {
  struct sigaction fallback = {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  for (int s : kRunnerSignals)
    if (sigaction(s, &fallback, nullptr) != 0) return false;
  sigset_t none;
  sigemptyset(&none);
  return sigprocmask(SIG_SETMASK, &none, nullptr) == 0;
}

// Waits for the child at most limit: true with its status, or false once
// it is killed for outliving the bound (or cannot be waited for).
inline bool EndedWithin(pid_t pid, std::chrono::seconds limit, int* status) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (pid_t done; (done = waitpid(pid, status, WNOHANG)) != pid;) {
    if (done < 0 && errno != EINTR) return false;
    if (std::chrono::steady_clock::now() > end) {
      kill(pid, SIGKILL);
      waitpid(pid, status, 0);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// w38-run started with stdout on /dev/null and stderr into errPath, the
// runner's signals at their default; its pid, or -1 with the reason in
// *why.
inline pid_t SpawnRunner(ChildCommand& command, const std::string& errPath, std::string* why) {
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&files, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  pid_t pid = -1;
  const int spawned = SignalsAtDefault(&attr)
                          ? posix_spawn(&pid, command.argv()[0], &files, &attr, command.argv(), command.envp())
                          : EINVAL;
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&files);
  if (spawned == 0) return pid;
  *why = std::string("cannot start ") + command.argv()[0] + ": " + std::strerror(spawned);
  return -1;
}

// The exit code of a status, or 128 + the signal that ended the child (as
// a shell shows it).
inline int ExitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

}  // namespace runner_test
