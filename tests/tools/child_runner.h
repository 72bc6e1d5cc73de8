#pragma once
// The command line of w38-run started as a child process: its arguments
// and the test's environment with TMPDIR set to a folder of the test's own,
// so that the child's stand-in folder can be looked for and found removed.
// The vectors of pointers point into the strings and live as long as they.
#include <cstring>
#include <string>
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

}  // namespace runner_test
