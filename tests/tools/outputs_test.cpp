// The runner's outputs are whole or the earlier ones untouched: a write cut
// short by a file-size limit (w38-run as a child with RLIMIT_FSIZE and a
// TMPDIR of its own) leaves the earlier JSON file or CSV tables byte for
// byte and no temporary file; runs at once into one JSON file leave one
// whole document; a replaced file keeps its permissions and its links; a
// device or a named pipe is written directly, its failure reported; a
// missing folder of --json is made, and every output that cannot be
// written says why.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/tools/runner_fixture.h"

extern char** environ;

namespace runner_test {
namespace {

using ::testing::HasSubstr;

// One argmax4-model block; gammaStep sets the size of its tables.
std::string Agent(const std::string& gammaStep) {
  return R"({"deliverables": ["argmax4-model"], "blocks": [{"name": "agent",
      "model": "argmax4-model", "settings": {"tactcount_setup": 1000000},
      "inputs": {"y_min": 0, "y_max": 1, "y_step": 0.5, "gamma_min": 0, "gamma_max": 2,
                 "gamma_step": )" +
         gammaStep + R"(, "r": 1}}]})";
}
// A few rows; and 10001 rows of every table: a JSON file of about 1.6 MB,
// an ArgMaxTable of about 230 kB that fits the limit and a MaxValueTable
// of about 350 kB, written after it, that does not.
const std::string kSmall = Agent("0.5");
const std::string kLarge = Agent("0.0002");
const rlim_t kLimit = 300 * 1024;

// Every entry of a folder by name, with its bytes ("" for a folder).
std::map<std::string, std::string> Entries(const std::string& dir) {
  std::map<std::string, std::string> entries;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    std::string bytes;
    if (!e.is_directory()) {
      EXPECT_TRUE(testhost::readFile(e.path().string(), &bytes)) << e.path();
    }
    entries[e.path().filename().string()] = bytes;
  }
  return entries;
}

std::set<std::string> Names(const std::map<std::string, std::string>& entries) {
  std::set<std::string> names;
  for (const auto& e : entries) names.insert(e.first);
  return names;
}

// w38-run as a child with its own TMPDIR; stdout and stderr go to
// <log>.out and <log>.err; a file-size limit when one is given.
pid_t StartRunner(std::vector<std::string> args, const std::string& tmp, const std::string& log,
                  rlim_t fileLimit = RLIM_INFINITY) {
  std::vector<std::string> env = {"TMPDIR=" + tmp};
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "TMPDIR=", 7) != 0) env.push_back(*e);
  args.insert(args.begin(), DELIVERABLES_DIR "/w38-run");
  std::vector<char*> argv, envp;
  for (std::string& a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  for (std::string& e : env) envp.push_back(&e[0]);
  envp.push_back(nullptr);
  const std::string outPath = log + ".out", errPath = log + ".err";
  const pid_t pid = fork();
  if (pid != 0) return pid;
  // The child: only calls that are safe after a fork.
  const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(126);
  const struct rlimit limit = {fileLimit, fileLimit};
  if (fileLimit != RLIM_INFINITY && setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
  execve(argv[0], argv.data(), envp.data());
  _exit(127);
}

// The child's exit code, or 128 + the signal that ended it (as a shell
// shows it).
int WaitFor(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string Log(const std::string& log, const char* which) {
  std::string text;
  testhost::readFile(log + which, &text);
  return text;
}

TEST_F(RunnerTest, AWriteCutShortLeavesTheEarlierOutputsByteForByteAndNoTemporaryFile) {
  const std::string small = Write("small.json", kSmall), large = Write("large.json", kLarge);
  const struct {
    const char* option;
    std::string target;  // the file or folder the option names
    std::string failed;  // the file the message names
  } cases[] = {
      {"--json", Folder() + "/json/out.json", Folder() + "/json/out.json"},
      {"--csv", Folder() + "/tables", Folder() + "/tables/agent.MaxValueTable.csv"},
  };
  std::filesystem::create_directories(Folder() + "/json");
  for (const auto& c : cases) {
    const std::string tmp = Folder() + "/tmp" + c.option, log = Folder() + "/log" + c.option;
    std::filesystem::create_directories(tmp);
    ASSERT_EQ(WaitFor(StartRunner({small, c.option, c.target}, tmp, log)), w38run::kExitOk)
        << Log(log, ".err");
    const std::string outputs = c.option == std::string("--json") ? Folder() + "/json" : c.target;
    const std::map<std::string, std::string> earlier = Entries(outputs);
    ASSERT_FALSE(earlier.empty());

    // The same outputs, larger than the limit allows.
    EXPECT_EQ(WaitFor(StartRunner({large, c.option, c.target}, tmp, log, kLimit)), w38run::kExitOutputError)
        << c.option << "\n" << Log(log, ".err");
    EXPECT_THAT(Log(log, ".err"), HasSubstr(c.failed + ": cannot be written: File too large\n"));
    EXPECT_THAT(Log(log, ".out"), HasSubstr("search: finished\n"));
    const std::map<std::string, std::string> now = Entries(outputs);
    EXPECT_EQ(Names(now), Names(earlier)) << c.option;
    EXPECT_TRUE(now == earlier) << c.option << ": an earlier output changed";
    EXPECT_EQ(Names(Entries(tmp)), std::set<std::string>()) << c.option;
  }
}

TEST_F(RunnerTest, AReaderAndRunsAtOnceIntoOneJsonFileEachFindOneWholeDocument) {
  // A program that opened the earlier document reads it whole while the
  // next run writes: the new one takes its place only once it is written.
  const std::string dir = Folder() + "/same", target = dir + "/out.json";
  std::filesystem::create_directories(dir);
  ASSERT_EQ(Main({Write("a.json", kSmall), "--json", target}), w38run::kExitOk) << err;
  std::string earlier, now;
  ASSERT_TRUE(testhost::readFile(target, &earlier));
  const int reader = open(target.c_str(), O_RDONLY);
  ASSERT_GE(reader, 0);
  ASSERT_EQ(Main({Write("bb.json", kSmall), "--json", target}), w38run::kExitOk) << err;
  std::string read(earlier.size() + 1, '\0');
  const ssize_t n = pread(reader, &read[0], read.size(), 0);
  close(reader);
  EXPECT_EQ(read.substr(0, n < 0 ? 0 : static_cast<size_t>(n)), earlier);
  ASSERT_TRUE(testhost::readFile(target, &now));
  EXPECT_EQ(json::parse(now)["scheme"], Folder() + "/bb.json");

  // Scheme files of different name lengths: documents of different lengths,
  // so that one written over another in place leaves a tail behind.
  std::set<std::string> schemes;
  for (size_t i = 1; i <= 4; ++i) schemes.insert(Write("s" + std::string(i, 'x') + ".json", kLarge));
  const std::string tmp = Folder() + "/tmp";
  std::filesystem::create_directories(tmp);
  for (int round = 0; round < 3; ++round) {
    std::vector<pid_t> runs;
    int n = 0;
    for (const std::string& s : schemes)
      runs.push_back(StartRunner({s, "--json", target}, tmp, Folder() + "/log" + std::to_string(n++)));
    for (pid_t pid : runs) EXPECT_EQ(WaitFor(pid), w38run::kExitOk);
    std::string text;
    ASSERT_TRUE(testhost::readFile(target, &text));
    const json doc = json::parse(text, nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << "round " << round << ": not one document (" << text.size() << " bytes)";
    EXPECT_EQ(schemes.count(doc["scheme"].get<std::string>()), 1u) << doc["scheme"];
    EXPECT_EQ(Names(Entries(dir)), std::set<std::string>{"out.json"});
  }
  EXPECT_EQ(Names(Entries(tmp)), std::set<std::string>());
}

TEST_F(RunnerTest, AReplacedOutputKeepsItsPermissionsAndALinkToItStaysALink) {
  const std::string scheme = Write("s.json", kSmall), real = Write("real.json", "earlier"),
                    linked = Folder() + "/linked.json";
  ASSERT_EQ(chmod(real.c_str(), 0640), 0);
  ASSERT_EQ(symlink(real.c_str(), linked.c_str()), 0);
  ASSERT_EQ(Main({scheme, "--json", linked}), w38run::kExitOk) << err;
  struct stat st;
  ASSERT_EQ(lstat(linked.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(stat(real.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  std::string text;
  ASSERT_TRUE(testhost::readFile(real, &text));
  EXPECT_THAT(text, HasSubstr("\"scheme\": \"" + scheme + "\""));
}

TEST_F(RunnerTest, ANamedPipeOrADeviceIsWrittenDirectlyAndItsFailureReported) {
  const std::string scheme = Write("s.json", kSmall), pipe = Folder() + "/pipe";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0) << std::strerror(errno);
  std::string read;
  std::thread reader([&] {
    const int fd = open(pipe.c_str(), O_RDONLY);
    char buf[4096];
    for (ssize_t n; fd >= 0 && (n = ::read(fd, buf, sizeof buf)) > 0;) read.append(buf, static_cast<size_t>(n));
    if (fd >= 0) close(fd);
  });
  // A writer of the test's own, so that the reader sees the end even if the
  // runner never opened the pipe.
  const int guard = open(pipe.c_str(), O_WRONLY);
  const int code = Main({scheme, "--json", pipe});
  if (guard >= 0) close(guard);
  reader.join();
  EXPECT_EQ(code, w38run::kExitOk) << err;
  struct stat st;
  ASSERT_EQ(stat(pipe.c_str(), &st), 0);
  // Only a runner that writes a device directly may be given one.
  ASSERT_TRUE(S_ISFIFO(st.st_mode)) << "the pipe was replaced";
  ASSERT_FALSE(json::parse(read, nullptr, false).is_discarded()) << read;
  EXPECT_EQ(json::parse(read)["scheme"], scheme);

  // A device that fails every write: the run's results are shown, the
  // failure is not taken for success.
  EXPECT_EQ(Main({scheme, "--json", "/dev/full"}), w38run::kExitOutputError);
  EXPECT_THAT(out, HasSubstr("search: finished\n"));
  EXPECT_THAT(err, HasSubstr("/dev/full: cannot be written: No space left on device\n"));
  ASSERT_EQ(stat("/dev/full", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST_F(RunnerTest, MissingFoldersOfAnOutputAreMadeAndAnOutputThatCannotBeWrittenSaysWhy) {
  const std::string scheme = Write("s.json", kSmall), blocker = Write("file", "not a folder");
  EXPECT_EQ(Main({scheme, "--json", Folder() + "/made/on/demand.json"}), w38run::kExitOk) << err;
  EXPECT_TRUE(testhost::fileExists(Folder() + "/made/on/demand.json"));

  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  std::vector<Case> cases = {
      {{"--json", blocker + "/out.json"}, blocker + ": cannot be made a folder: Not a directory\n"},
      {{"--json", Folder() + "/made"}, Folder() + "/made: cannot be written: Is a directory\n"},
      {{"--csv", blocker + "/csv"}, blocker + "/csv: cannot be made a folder: Not a directory\n"},
  };
  // The superuser writes anywhere.
  const std::string locked = Folder() + "/locked";
  std::filesystem::create_directories(locked);
  if (geteuid() != 0 && chmod(locked.c_str(), 0555) == 0) {
    cases.push_back({{"--json", locked + "/out.json"}, locked + "/out.json: cannot be written: Permission denied\n"});
    cases.push_back({{"--csv", locked}, ".csv: cannot be written: Permission denied\n"});
  }
  for (const Case& c : cases) {
    std::vector<std::string> args = {scheme};
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(Main(args), w38run::kExitOutputError) << c.message;
    EXPECT_THAT(err, HasSubstr(c.message));
  }
  EXPECT_EQ(Names(Entries(locked)), std::set<std::string>());
  chmod(locked.c_str(), 0755);
}

}  // namespace
}  // namespace runner_test
