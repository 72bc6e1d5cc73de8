// w38-run as a child process with a TMPDIR of its own, ended by a signal or
// a closed stdout: it says what happened, ends with the code for it and
// leaves no temporary folder of the stand-in behind. A second signal ends
// it at once (while the outputs are written, with their temporary files
// removed), one after the last step lets the results be written, and one
// ends a wait for an input file (a named pipe), which is read only once.
// The moments the signals come are found in /proc (the call the child
// waits in, the signals it has not taken yet), not by sleeping.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/tools/child_runner.h"
#include "tests/tools/runner_fixture.h"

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

// The system call a process waits in (-1 when it runs) and its first
// argument, from /proc/<pid>/syscall.
long WaitingIn(pid_t pid, long* first = nullptr) {
  std::string text;
  if (!testhost::readFile("/proc/" + std::to_string(pid) + "/syscall", &text)) return -1;
  char* end = nullptr;
  const long call = std::strtol(text.c_str(), &end, 10);
  if (end == text.c_str()) return -1;
  if (first) *first = std::strtol(end, nullptr, 16);
  return call;
}

// Whether the process waits in a read of the named file.
bool ReadingFrom(pid_t pid, const std::string& file) {
  long fd = -1;
  if (WaitingIn(pid, &fd) != SYS_read) return false;
  // (std::filesystem::equivalent does not compare named pipes.)
  struct stat open, named;
  return stat(("/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd)).c_str(), &open) == 0 &&
         stat(file.c_str(), &named) == 0 && open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

// Whether the signal's bit is set in one of the masks of the status of a
// process or thread (/proc/<pid> or /proc/<pid>/task/<tid>; "SigPnd:",
// "SigCgt:", ...).
bool InStatus(const std::string& proc, int signal, std::initializer_list<const char*> keys) {
  std::string text;
  if (!testhost::readFile(proc + "/status", &text)) return false;
  for (const char* key : keys) {
    const size_t at = text.find(std::string("\n") + key);
    if (at != std::string::npos &&
        (std::strtoull(text.c_str() + at + 1 + std::strlen(key), nullptr, 16) >> (signal - 1) & 1))
      return true;
  }
  return false;
}

// Whether a signal sent to the process has not reached it yet.
bool Pending(pid_t pid, int signal) {
  return InStatus("/proc/" + std::to_string(pid), signal, {"SigPnd:", "ShdPnd:"});
}

// Whether the process has a handler for the signal.
bool Caught(pid_t pid, int signal) { return InStatus("/proc/" + std::to_string(pid), signal, {"SigCgt:"}); }

// The threads of a process but its first, as /proc/<pid>/task/<tid>.
std::vector<std::string> OtherThreads(pid_t pid) {
  std::vector<std::string> threads;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(tasks, ec))
    if (e.path().filename() != std::to_string(pid)) threads.push_back(e.path().string());
  return threads;
}

// w38-run with TMPDIR a folder of its own, stdout the given descriptor and
// stderr a file, the runner's signals at their default but `keep`; killed
// when it outlives the test.
class Child {
 public:
  Child(const std::string& folder, std::vector<std::string> args, int out, int keep = 0)
      : tmp_(folder + "/tmp") {
    std::filesystem::create_directories(tmp_);
    ChildCommand command(DELIVERABLES_DIR "/w38-run", std::move(args), tmp_);
    errPath_ = folder + "/stderr";
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_adddup2(&files, out, 1);
    posix_spawn_file_actions_addopen(&files, 2, errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    EXPECT_TRUE(SignalsAtDefault(&attr, keep));
    const int spawned =
        posix_spawn(&pid_, command.argv()[0], &files, &attr, command.argv(), command.envp());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&files);
    EXPECT_EQ(spawned, 0) << std::strerror(spawned);
    if (spawned) pid_ = 0;
  }
  ~Child() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, &status_, 0);
  }
  pid_t pid() const { return pid_; }
  const std::string& tmp() const { return tmp_; }
  // False when the child has not ended within the bound.
  bool Ended(std::chrono::seconds limit) {
    if (pid_ <= 0) return false;
    if (!Within(limit, [&] { return waitpid(pid_, &status_, WNOHANG) == pid_; })) return false;
    pid_ = 0;
    return true;
  }
  // How it ended: "exit N" or "signal N".
  std::string End() const {
    return WIFEXITED(status_) ? "exit " + std::to_string(WEXITSTATUS(status_))
                              : "signal " + std::to_string(WIFSIGNALED(status_) ? WTERMSIG(status_) : 0);
  }
  std::string Err() const {
    std::string text;
    testhost::readFile(errPath_, &text);
    return text;
  }

 private:
  std::string tmp_, errPath_;
  pid_t pid_ = 0;
  int status_ = 0;
};

// A file descriptor closed with its owner.
struct Fd {
  explicit Fd(int fd = -1) : fd(fd) {}
  ~Fd() { Close(); }
  void Close() {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  int fd;
};

// The two ends of a pipe.
struct Pipe {
  Pipe() {
    int ends[2];
    EXPECT_EQ(pipe2(ends, O_CLOEXEC), 0) << std::strerror(errno);
    read.fd = ends[0];
    write.fd = ends[1];
  }
  Fd read, write;
};

// Whether the process is stopped (SIGSTOP), from /proc/<pid>/stat.
bool Stopped(pid_t pid) {
  std::string text;
  if (!testhost::readFile("/proc/" + std::to_string(pid) + "/stat", &text)) return false;
  const size_t at = text.rfind(')');
  return at != std::string::npos && at + 2 < text.size() && text[at + 2] == 'T';
}

std::string Signal(int signal) { return std::string(" (") + strsignal(signal) + ")"; }

// A run under way when its stand-in folder is there.
bool UnderWay(const Child& child) {
  return Within(std::chrono::seconds(30), [&] { return !Empty(child.tmp()); });
}

TEST_F(RunnerTest, AnInterruptedRunRemovesItsTemporaryFolderAndSaysSo) {
  const std::string scheme = Write("long.json", kLong);
  const struct {
    int signal;
    const char* name;
  } cases[] = {{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}, {SIGQUIT, "SIGQUIT"}};
  for (const auto& c : cases) {
    const int signal = c.signal;
    const std::string folder = Folder() + "/" + std::to_string(signal);
    const std::string outPath = Write(std::to_string(signal) + "/out", "");
    Fd out(open(outPath.c_str(), O_WRONLY | O_CLOEXEC));
    Child child(folder, {scheme}, out.fd);
    EXPECT_TRUE(UnderWay(child)) << "no temporary folder under " << child.tmp() << Signal(signal);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    kill(child.pid(), signal);
    ASSERT_TRUE(child.Ended(std::chrono::seconds(30))) << Signal(signal);
    EXPECT_EQ(child.End(), "exit " + std::to_string(128 + signal)) << Signal(signal);
    EXPECT_TRUE(Empty(child.tmp())) << Signal(signal);
    std::string text;
    ASSERT_TRUE(testhost::readFile(outPath, &text));
    EXPECT_THAT(text, HasSubstr(std::string("run: interrupted by ") + c.name + " after "));
    EXPECT_THAT(text, HasSubstr("; no results were written\n"));
  }
}

// nohup, or a background job of a script: the signal is not the runner's.
TEST_F(RunnerTest, ASignalIgnoredWhenTheRunnerStartsStaysIgnored) {
  const std::string scheme = Write("long.json", kLong);
  Fd out(open("/dev/null", O_WRONLY | O_CLOEXEC));
  struct sigaction ignore = {}, before = {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGHUP, &ignore, &before);
  Child child(Folder(), {scheme}, out.fd, SIGHUP);
  sigaction(SIGHUP, &before, nullptr);
  EXPECT_TRUE(UnderWay(child));
  kill(child.pid(), SIGHUP);
  kill(child.pid(), SIGTERM);
  ASSERT_TRUE(child.Ended(std::chrono::seconds(30)));
  EXPECT_EQ(child.End(), "exit " + std::to_string(128 + SIGTERM));
  EXPECT_TRUE(Empty(child.tmp()));
}

// The first signal is taken while the runner waits on a full stdout (the
// write goes on); the second, of the same kind or another, ends it.
TEST_F(RunnerTest, ASecondSignalEndsTheRunnerAtOnce) {
  const std::string scheme = Write(
      "wordy.json", R"({"description": ")" + std::string(256 << 10, 'x') +
                        R"(", "deliverables": ["simplecalc4-model"], "blocks": [{"name": "agent",
          "model": "simplecalc4-model", "inputs": {"y": 1.2, "gamma": 1, "r": 2}}]})");
  const struct {
    int first, second;
  } cases[] = {{SIGINT, SIGINT}, {SIGTERM, SIGHUP}};
  for (const auto& c : cases) {
    const std::string folder = Folder() + "/" + std::to_string(c.first);
    Pipe out;  // never read
    Child child(folder, {scheme}, out.write.fd);
    auto waiting = [&] {
      long fd = -1;
      return WaitingIn(child.pid(), &fd) == SYS_write && fd == 1;
    };
    ASSERT_TRUE(Within(std::chrono::seconds(30), waiting)) << "no wait on stdout" << Signal(c.first);
    kill(child.pid(), c.first);
    ASSERT_TRUE(Within(std::chrono::seconds(10), [&] { return !Pending(child.pid(), c.first); }));
    ASSERT_TRUE(Within(std::chrono::seconds(10), waiting)) << "the write did not go on" << Signal(c.first);
    kill(child.pid(), c.second);
    ASSERT_TRUE(child.Ended(std::chrono::seconds(10))) << "not ended by the second signal" << Signal(c.second);
    EXPECT_EQ(child.End(), "signal " + std::to_string(c.second)) << Signal(c.second);
  }
}

// The handler runs only on the thread that runs the scheme: every other
// thread (the stand-in's ticker) has the runner's signals blocked, so that
// a second signal is never taken beside the first nor the run going on
// beside the handler.
TEST_F(RunnerTest, EveryOtherThreadOfTheRunnerBlocksItsSignals) {
  const std::string scheme = Write("long.json", kLong);
  Fd out(open("/dev/null", O_WRONLY | O_CLOEXEC));
  Child child(Folder(), {scheme}, out.fd);
  ASSERT_TRUE(UnderWay(child));
  std::vector<std::string> threads;
  ASSERT_TRUE(Within(std::chrono::seconds(30), [&] { return !(threads = OtherThreads(child.pid())).empty(); }))
      << "the runner started no thread (the ticker)";
  for (const std::string& thread : threads)
    for (int signal : kRunnerSignals)
      EXPECT_TRUE(InStatus(thread, signal, {"SigBlk:"})) << thread << " takes" << Signal(signal);
}

// Two signals sent together (two keys at once, a terminal closing as a
// script sends its own): taken one after the other, the second ends the
// runner at once. They come while the runner is stopped (SIGSTOP), so
// that both wait for it; tried a few times, since which thread would take
// them is the system's choice.
TEST_F(RunnerTest, TwoSignalsTakenTogetherEndTheRunnerAsASecondOne) {
  const std::string scheme = Write("long.json", kLong);
  Fd out(open("/dev/null", O_WRONLY | O_CLOEXEC));
  const struct {
    int first, second;
  } pairs[] = {{SIGINT, SIGTERM}, {SIGTERM, SIGHUP}, {SIGHUP, SIGINT}};
  for (int trial = 0; trial < 12; ++trial) {
    const auto& p = pairs[trial % 3];
    const std::string trace = "trial " + std::to_string(trial) + Signal(p.first) + Signal(p.second);
    Child child(Folder() + "/" + std::to_string(trial), {scheme}, out.fd);
    ASSERT_TRUE(UnderWay(child)) << trace;
    kill(child.pid(), SIGSTOP);
    ASSERT_TRUE(Within(std::chrono::seconds(10), [&] { return Stopped(child.pid()); })) << trace;
    kill(child.pid(), p.first);
    kill(child.pid(), p.second);
    kill(child.pid(), SIGCONT);
    ASSERT_TRUE(child.Ended(std::chrono::seconds(30))) << trace;
    EXPECT_THAT(child.End(), ::testing::AnyOf("signal " + std::to_string(p.first), "signal " + std::to_string(p.second)))
        << trace << "\n" << child.Err();
  }
}

// The signal comes while the runner prints its results into a full pipe:
// they are printed and written whole, and the run ends as it would have.
TEST_F(RunnerTest, ASignalAfterTheLastStepLetsTheResultsBeWritten) {
  std::string blocks;
  for (int i = 0; i < 400; ++i)
    blocks += std::string(i ? ", " : "") + R"({"name": "b)" + std::to_string(i) +
              R"(", "model": "simplecalc4-model", "inputs": {"y": 1.2, "gamma": 1, "r": 2}})";
  const std::string scheme =
      Write("many.json", R"({"deliverables": ["simplecalc4-model"], "blocks": [)" + blocks + "]}");
  const std::string jsonPath = Folder() + "/out.json";
  Pipe out;
  ASSERT_GT(fcntl(out.write.fd, F_SETPIPE_SZ, 4096), 0) << std::strerror(errno);
  Child child(Folder(), {scheme, "--json", jsonPath}, out.write.fd);
  out.write.Close();
  // Read until the end of the steps is printed, then no more for a while.
  std::string text;
  char piece[256];
  while (text.find("\nrun: ") == std::string::npos) {
    const ssize_t n = read(out.read.fd, piece, sizeof piece);
    ASSERT_GT(n, 0) << "no end of the steps in:\n" << text;
    text.append(piece, static_cast<size_t>(n));
  }
  ASSERT_TRUE(Within(std::chrono::seconds(30), [&] { return WaitingIn(child.pid()) == SYS_write; }))
      << "the runner does not wait on its stdout";
  kill(child.pid(), SIGINT);
  ASSERT_TRUE(Within(std::chrono::seconds(10), [&] { return !Pending(child.pid(), SIGINT); }));
  for (ssize_t n; (n = read(out.read.fd, piece, sizeof piece)) > 0;) text.append(piece, static_cast<size_t>(n));
  ASSERT_TRUE(child.Ended(std::chrono::seconds(30)));
  EXPECT_EQ(child.End(), "exit 0") << child.Err();
  EXPECT_THAT(text, HasSubstr("run: 1 step, then a step would have changed nothing\n"));
  EXPECT_THAT(text, HasSubstr("\nb399 (simplecalc4-model)\n  value: 0.84\n"));
  std::string doc;
  ASSERT_TRUE(testhost::readFile(jsonPath, &doc));
  EXPECT_EQ(json::parse(doc)["exit_code"], 0);
  EXPECT_TRUE(Empty(child.tmp()));
}

// The temporary files of the outputs in a folder (".<name>.w38-<pid>-<n>.tmp").
std::vector<std::string> Temporaries(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    const std::string name = e.path().filename().string();
    if (name[0] == '.' && name.find(".w38-") != std::string::npos && name.size() > 4 &&
        name.compare(name.size() - 4, 4, ".tmp") == 0)
      names.push_back(name);
  }
  return names;
}

// Every file of a folder with its bytes.
std::map<std::string, std::string> Files(const std::string& dir) {
  std::map<std::string, std::string> files;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec))
    testhost::readFile(e.path().string(), &files[e.path().filename().string()]);
  return files;
}

// Two signals at once while the outputs are written, as a user who presses
// Ctrl-C twice: the runner is stopped (SIGSTOP) once the folder holds the
// temporary files (for --csv a finished table waiting beside the one being
// written), both signals are sent, and it goes on to take them. The second
// ends it; the temporary files go with it, the earlier outputs stay.
TEST_F(RunnerTest, ASecondSignalWhileTheOutputsAreWrittenLeavesNoTemporaryFile) {
  const std::string small = EXAMPLES_DIR "/argmax2-direct.json";
  // A DirectTable of a million rows (some 30 MB as CSV), then three tables
  // of some 50000 rows each.
  const std::string large = Write("large.json", R"({"deliverables": ["argmax2-model"], "blocks": [
      {"name": "agent", "model": "argmax2-model",
       "inputs": {"y_min": 0, "y_max": 3, "y_step": 3e-6, "gamma": 0.8, "r": 1.5}}]})");
  // Six small blocks before it: their 24 tables wait beside the large one
  // as it is written, many temporary files at once.
  std::string blocks;
  for (int i = 0; i < 6; ++i)
    blocks += R"({"name": "b)" + std::to_string(i) + R"(", "model": "argmax2-model",
       "inputs": {"y_min": 0, "y_max": 3, "y_step": 0.1, "gamma": 0.8, "r": 1.5}}, )";
  const std::string many = Write("many.json", R"({"deliverables": ["argmax2-model"], "blocks": [)" + blocks +
                                                  R"({"name": "agent", "model": "argmax2-model",
       "inputs": {"y_min": 0, "y_max": 3, "y_step": 3e-6, "gamma": 0.8, "r": 1.5}}]})");
  const struct {
    const char* option;
    std::string scheme;
    std::string target, dir;  // the file or folder the option names; the folder of the outputs
    size_t temporaries;       // how many the folder holds at the moment
  } cases[] = {
      {"--json", large, Folder() + "/json/out.json", Folder() + "/json", 1},
      {"--csv", large, Folder() + "/tables", Folder() + "/tables", 2},
      {"--csv", many, Folder() + "/many", Folder() + "/many", 25},
  };
  Fd out(open("/dev/null", O_WRONLY | O_CLOEXEC));
  for (const auto& c : cases) {
    Child first(c.dir + "-small", {small, c.option, c.target}, out.fd);
    ASSERT_TRUE(first.Ended(std::chrono::seconds(60)));
    ASSERT_EQ(first.End(), "exit 0") << first.Err();
    const std::map<std::string, std::string> earlier = Files(c.dir);

    Child child(c.dir + "-large", {c.scheme, c.option, c.target}, out.fd);
    bool held = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!held && std::chrono::steady_clock::now() < end) {
      if (Temporaries(c.dir).size() < c.temporaries) continue;
      kill(child.pid(), SIGSTOP);
      ASSERT_TRUE(Within(std::chrono::seconds(10), [&] { return Stopped(child.pid()); }));
      held = Temporaries(c.dir).size() >= c.temporaries;
      if (!held) kill(child.pid(), SIGCONT);
    }
    ASSERT_TRUE(held) << c.option << ": no moment with " << c.temporaries << " temporary files in " << c.dir;
    kill(child.pid(), SIGINT);
    kill(child.pid(), SIGTERM);
    kill(child.pid(), SIGCONT);
    ASSERT_TRUE(child.Ended(std::chrono::seconds(30))) << c.option;
    EXPECT_THAT(child.End(), ::testing::AnyOf("signal " + std::to_string(SIGINT), "signal " + std::to_string(SIGTERM)))
        << c.option << "\n" << child.Err();
    EXPECT_EQ(Temporaries(c.dir), std::vector<std::string>()) << c.option;
    EXPECT_TRUE(Files(c.dir) == earlier) << c.option << ": an earlier output changed";
  }
}

// `w38-run scheme | true`: the printing ends, the run does not.
TEST_F(RunnerTest, AClosedStdoutEndsThePrintingButNotTheRun) {
  const std::string jsonPath = Folder() + "/out.json";
  Pipe out;
  out.read.Close();
  Child child(Folder(), {EXAMPLES_DIR "/agent-principal.json", "--json", jsonPath}, out.write.fd);
  ASSERT_TRUE(child.Ended(std::chrono::seconds(60)));
  EXPECT_EQ(child.End(), "exit " + std::to_string(w38run::kExitOutputError));
  EXPECT_THAT(child.Err(), HasSubstr("stdout could not be written: what the runner printed there is incomplete\n"));
  EXPECT_TRUE(Empty(child.tmp()));
  // The run went on to its end, and says how it ended.
  std::string doc;
  ASSERT_TRUE(testhost::readFile(jsonPath, &doc));
  EXPECT_EQ(json::parse(doc)["end"], "done");
  EXPECT_EQ(json::parse(doc)["exit_code"], w38run::kExitOutputError);

  // What else prints there says so too.
  Child describe(Folder() + "/describe", {"--describe", "argmax4-model"}, out.write.fd);
  ASSERT_TRUE(describe.Ended(std::chrono::seconds(60)));
  EXPECT_EQ(describe.End(), "exit " + std::to_string(w38run::kExitOutputError));
  EXPECT_THAT(describe.Err(), HasSubstr("stdout could not be written"));
}

// A named pipe as the language file: read once, so that the run goes on
// once its writer has closed it (a second open would wait for ever).
TEST_F(RunnerTest, ALanguageFileFromANamedPipeIsReadOnce) {
  const std::string fifo = Folder() + "/English.lang";
  std::filesystem::create_directories(Folder());
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
  std::string text;
  ASSERT_TRUE(testhost::readFile(w38run::shippedLanguageFile(), &text));
  // Opened both ways, the pipe takes the text before the runner opens it.
  Fd writer(open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
  ASSERT_EQ(write(writer.fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  Fd out(open("/dev/null", O_WRONLY | O_CLOEXEC));
  Child child(Folder(), {EXAMPLES_DIR "/simplecalc4.json", "--language", fifo}, out.fd);
  ASSERT_TRUE(Within(std::chrono::seconds(30), [&] { return ReadingFrom(child.pid(), fifo); }))
      << "the runner does not read the pipe";
  writer.Close();
  ASSERT_TRUE(child.Ended(std::chrono::seconds(30))) << "the runner waits on the pipe again";
  EXPECT_EQ(child.End(), "exit 0") << child.Err();
  EXPECT_TRUE(Empty(child.tmp()));
}

// A signal ends a wait for an input: a named pipe no one writes, or one
// whose writer has not finished.
TEST_F(RunnerTest, ASignalEndsAWaitForAnInputFile) {
  const std::string scheme = Write("s.json", kLong);
  for (const bool isScheme : {false, true}) {
    const std::string folder = Folder() + (isScheme ? "/scheme" : "/language");
    const std::string fifo = folder + "/input";
    std::filesystem::create_directories(folder);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
    Fd writer;
    if (isScheme) {
      writer.fd = open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
      ASSERT_EQ(write(writer.fd, "{", 1), 1);
    }
    Fd out(open("/dev/null", O_WRONLY | O_CLOEXEC));
    Child child(folder, isScheme ? std::vector<std::string>{fifo} : std::vector<std::string>{scheme, "--language", fifo},
                out.fd);
    // A wait in the open of the pipe, with the handler already there (the
    // signal would otherwise end the child by its default action).
    ASSERT_TRUE(Within(std::chrono::seconds(30), [&] {
      return Caught(child.pid(), SIGTERM) &&
             (isScheme ? ReadingFrom(child.pid(), fifo) : WaitingIn(child.pid()) == SYS_openat);
    })) << "the runner does not wait on " << fifo;
    kill(child.pid(), SIGTERM);
    ASSERT_TRUE(child.Ended(std::chrono::seconds(10))) << "the wait on " << fifo << " goes on";
    EXPECT_EQ(child.End(), "exit " + std::to_string(128 + SIGTERM));
    EXPECT_EQ(child.Err(), fifo + ": interrupted by SIGTERM while it was read; nothing was run\n");
    EXPECT_TRUE(Empty(child.tmp()));
  }
}

}  // namespace
}  // namespace runner_test
