// w38-run as a child process, interrupted by SIGINT and SIGTERM in the
// middle of a long search: it ends with 128 + the signal, says so, and
// leaves no temporary folder of the stand-in behind (TMPDIR points the
// child at a folder of the test's own).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/tools/runner_fixture.h"

extern char** environ;

namespace runner_test {
namespace {

using ::testing::HasSubstr;

// 40001 x 2001 points, 10 a step: far longer than the test waits.
const char kLong[] = R"({"deliverables": ["argmax4-model"], "blocks": [{"name": "agent",
    "model": "argmax4-model", "settings": {"tactcount_setup": 10},
    "inputs": {"y_min": 0, "y_max": 4, "y_step": 0.0001, "gamma_min": 0, "gamma_max": 2,
               "gamma_step": 0.001, "r": 1}}], "run": {"max_steps": 100000000}})";

bool Empty(const std::string& dir) {
  std::error_code ec;
  return std::filesystem::is_empty(dir, ec) && !ec;
}

// Polls until done() or the time is up.
template <typename Done>
bool Within(std::chrono::seconds limit, Done done) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

TEST_F(RunnerTest, AnInterruptedRunRemovesItsTemporaryFolderAndSaysSo) {
  const std::string scheme = Write("long.json", kLong);
  for (int signal : {SIGINT, SIGTERM}) {
    const std::string tmp = Folder() + "/tmp" + std::to_string(signal);
    const std::string outPath = Folder() + "/out" + std::to_string(signal);
    std::filesystem::create_directories(tmp);
    std::vector<std::string> env = {"TMPDIR=" + tmp};
    for (char** e = environ; *e; ++e)
      if (std::strncmp(*e, "TMPDIR=", 7) != 0) env.push_back(*e);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(&e[0]);
    envp.push_back(nullptr);
    std::string exe = DELIVERABLES_DIR "/w38-run", arg = scheme;
    char* argv[] = {&exe[0], &arg[0], nullptr};
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&files, 2, (outPath + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, exe.c_str(), &files, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&files);
    ASSERT_EQ(spawned, 0) << std::strerror(spawned);

    // The stand-in's folder appears once the run is under way.
    const bool started = Within(std::chrono::seconds(30), [&] { return !Empty(tmp); });
    if (started) std::this_thread::sleep_for(std::chrono::milliseconds(500));
    kill(pid, signal);
    int status = 0;
    const bool ended = Within(std::chrono::seconds(30), [&] { return waitpid(pid, &status, WNOHANG) == pid; });
    if (!ended) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
    EXPECT_TRUE(started) << "no temporary folder under " << tmp;
    ASSERT_TRUE(ended) << "signal " << signal;
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 128 + signal);
    EXPECT_TRUE(Empty(tmp)) << std::filesystem::directory_iterator(tmp)->path();
    std::string text;
    ASSERT_TRUE(testhost::readFile(outPath, &text));
    EXPECT_THAT(text, HasSubstr(std::string("run: interrupted by ") + (signal == SIGINT ? "SIGINT" : "SIGTERM") +
                                " after "));
    EXPECT_THAT(text, HasSubstr("; no results were written\n"));
  }
}

}  // namespace
}  // namespace runner_test
