// The runner's outputs are whole or the earlier ones untouched: a write cut
// short by a file-size limit (w38-run as a child with RLIMIT_FSIZE and a
// TMPDIR of its own) leaves the earlier JSON file or CSV tables byte for
// byte and no temporary file; runs at once into one JSON file leave one
// whole document; a replaced file keeps its permissions and its links; a
// device or a named pipe is written directly, its failure reported (a
// pipe with no reader too); a link to a file still to be made is written
// through; a missing folder of --json is made, and every output that cannot
// be written says why, before the run when that can be known (a folder,
// a path through a file, the file stdout goes to, a deliverable beside the
// runner), and after it as a user the folder's permissions stop; a --csv
// folder left with tables of two runs says so; an output of the longest
// name a folder takes is written, and one under a path longer than a name
// may be. The stand-in's folder that cannot be made or written is named
// with the reason.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/tools/child_runner.h"
#include "tests/tools/runner_fixture.h"
#include "tools/output_file.h"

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
// A few rows; and 10001 rows of every table: a JSON file of about 780 kB,
// an ArgMaxTable of about 180 kB that fits the limit and a MaxValueTable
// of about 270 kB, written after it, that does not.
const std::string kSmall = Agent("0.5");
const std::string kLarge = Agent("0.0002");
const rlim_t kLimit = 225 * 1024;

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

// The names in a folder, whatever they are.
std::set<std::string> NamesIn(const std::string& dir) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) names.insert(e.path().filename().string());
  return names;
}

// w38-run (or a copy of it) as a child with its own TMPDIR and the runner's
// signals at their default; stdout and stderr go to <log>.out and <log>.err;
// a file-size limit when one is given; run as another user (and group, with
// no others) when user is not -1.
pid_t StartRunner(std::vector<std::string> args, const std::string& tmp, const std::string& log,
                  rlim_t fileLimit = RLIM_INFINITY, const std::string& runner = DELIVERABLES_DIR "/w38-run",
                  int user = -1) {
  ChildCommand command(runner, std::move(args), tmp);
  const std::string outPath = log + ".out", errPath = log + ".err";
  const pid_t pid = fork();
  if (pid != 0) return pid;
  // The child: only calls that are safe after a fork.
  const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 || !SignalsAtDefaultAfterFork()) _exit(126);
  const struct rlimit limit = {fileLimit, fileLimit};
  if (fileLimit != RLIM_INFINITY && setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
  if (user != -1 && (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(user)) != 0 ||
                     setuid(static_cast<uid_t>(user)) != 0))
    _exit(126);
  execve(command.argv()[0], command.argv(), command.envp());
  _exit(127);
}

// The child's exit code, or 128 + the signal that ended it (as a shell
// shows it); -1 for a child killed since it ran for longer than the bound.
int WaitFor(pid_t pid, std::chrono::seconds limit = std::chrono::seconds(300)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  int status = 0;
  for (pid_t done; (done = waitpid(pid, &status, WNOHANG)) != pid;) {
    if (done < 0 && errno != EINTR) return -1;
    if (std::chrono::steady_clock::now() > end) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string Log(const std::string& log, const char* which) {
  std::string text;
  testhost::readFile(log + which, &text);
  return text;
}

// Every folder above path lets other users through.
bool OthersPassTo(const std::string& path) {
  for (std::filesystem::path p = std::filesystem::path(path).parent_path();; p = p.parent_path()) {
    struct stat st;
    if (stat(p.c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0) return false;
    if (p == p.root_path() || p.empty()) return true;
  }
}

const int kNobody = 65534;

// The user a child runner runs as to meet the system's permission checks:
// nobody when the tests run as the superuser, whom none stops (as they run
// here and in CI), else the tests' own (-1). For nobody the test's folders
// let others through and tmp, the child's TMPDIR, takes nobody's files. ""
// when it can run so, else why not.
std::string UnprivilegedRunner(const std::string& folder, const std::string& tmp, const std::string& scheme,
                               int* user) {
  *user = -1;
  if (geteuid() != 0) return std::string();
  *user = kNobody;
  if (chmod(testhost::testRoot().c_str(), 0755) != 0 || chmod(folder.c_str(), 0755) != 0 ||
      chmod(tmp.c_str(), 01777) != 0)
    return std::strerror(errno);
  if (!OthersPassTo(scheme) || !OthersPassTo(DELIVERABLES_DIR "/w38-run"))
    return "a folder above the test's or the runner's lets no other user through";
  return std::string();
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
    EXPECT_THAT(Log(log, ".err"), HasSubstr(c.failed + ": cannot be written: File too large; no output of this run took its place: every earlier output is as it was\n"));
    EXPECT_THAT(Log(log, ".out"), HasSubstr("search: finished\n"));
    const std::map<std::string, std::string> now = Entries(outputs);
    EXPECT_EQ(Names(now), Names(earlier)) << c.option;
    EXPECT_TRUE(now == earlier) << c.option << ": an earlier output changed";
    EXPECT_EQ(Names(Entries(tmp)), std::set<std::string>()) << c.option;
  }

  // Both outputs, with a limit every table fits and the document does not:
  // the tables, whole as they are, do not take their places either.
  const std::string tmp = Folder() + "/tmp-both", log = Folder() + "/log-both", both = Folder() + "/both",
                    document = both + "/out.json", tables = both + "/tables";
  std::filesystem::create_directories(tmp);
  ASSERT_EQ(WaitFor(StartRunner({small, "--json", document, "--csv", tables}, tmp, log)), w38run::kExitOk)
      << Log(log, ".err");
  // A table of no run beside them is no table of this failed run's either:
  // the warning that names such tables is not given (only the failure is).
  ASSERT_TRUE(testhost::writeFile(tables + "/other.csv", "x\n1\n"));
  const std::map<std::string, std::string> earlierTables = Entries(tables), earlierBoth = Entries(both);
  EXPECT_EQ(WaitFor(StartRunner({large, "--json", document, "--csv", tables}, tmp, log, 400 * 1024)),
            w38run::kExitOutputError)
      << Log(log, ".err");
  EXPECT_EQ(Log(log, ".err"), document + ": cannot be written: File too large; no output of this run took its place: "
                                         "every earlier output is as it was\n");
  EXPECT_TRUE(Entries(tables) == earlierTables) << "an earlier table changed";
  EXPECT_TRUE(Entries(both) == earlierBoth) << "the earlier document changed";
  EXPECT_EQ(Names(Entries(tmp)), std::set<std::string>());
}

// The temporary file beside an output has a name of bounded length: an
// output of the longest name a folder takes (255 bytes) is written as one
// of 200, and so is one whose path is longer than a name may be; one
// longer is refused before the run as the system names it.
TEST_F(RunnerTest, AnOutputOfTheLongestNameIsWrittenAndALongerOneRefused) {
  const std::string scheme = Write("s.json", kSmall), dir = Folder() + "/long";
  std::filesystem::create_directories(dir);
  for (const size_t length : {200, 254, 255}) {
    const std::string name = std::string(length - 5, 'n') + ".json";
    EXPECT_EQ(Main({scheme, "--json", dir + "/" + name}), w38run::kExitOk) << length << "\n" << err;
    std::string text;
    ASSERT_TRUE(testhost::readFile(dir + "/" + name, &text)) << length;
    EXPECT_EQ(json::parse(text)["scheme"], scheme);
    EXPECT_EQ(NamesIn(dir), std::set<std::string>{name}) << length;  // no temporary left
    std::filesystem::remove(dir + "/" + name);
  }
  // A path longer than a name may be, of names that are not: written, the
  // JSON file and the tables alike (a missing folder of --json made).
  const std::string deep = dir + "/" + std::string(120, 'f') + "/" + std::string(120, 'g');
  ASSERT_GT(deep.size(), 255u);
  EXPECT_EQ(Main({scheme, "--json", deep + "/out.json", "--csv", deep + "/tables"}), w38run::kExitOk) << err;
  std::string text;
  ASSERT_TRUE(testhost::readFile(deep + "/out.json", &text));
  EXPECT_EQ(json::parse(text)["scheme"], scheme);
  EXPECT_TRUE(testhost::fileExists(deep + "/tables/agent.MaximaMatrix.csv"));
  EXPECT_EQ(NamesIn(deep), (std::set<std::string>{"out.json", "tables"}));
  std::filesystem::remove_all(dir + "/" + std::string(120, 'f'));

  const std::string tooLong = dir + "/" + std::string(251, 'n') + ".json";
  EXPECT_EQ(Main({scheme, "--json", tooLong}), w38run::kExitUsage);
  EXPECT_EQ(err, "--json " + tooLong + ": File name too long\n");
  EXPECT_EQ(out, "");
  EXPECT_EQ(NamesIn(dir), std::set<std::string>());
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

  // A link to a file still to be made is written through, as "> link"
  // would: the file is made where it points (its folder too), the link stays.
  const struct {
    std::string link, points, lands;
  } dangling[] = {
      {Folder() + "/to-new.json", "dd/real.json", Folder() + "/dd/real.json"},
      {Folder() + "/to-folder.json", "made/by/link.json", Folder() + "/made/by/link.json"},
      {Folder() + "/via/out.json", Folder() + "/elsewhere", Folder() + "/elsewhere/out.json"},
      // Through a folder still to be made and back: that folder is not made.
      {Folder() + "/to-up.json", "nn/../up/x.json", Folder() + "/up/x.json"},
  };
  std::filesystem::create_directories(Folder() + "/dd");
  for (const auto& d : dangling) {
    const std::string link = d.link.find("/via/") == std::string::npos ? d.link : Folder() + "/via";
    ASSERT_EQ(symlink(d.points.c_str(), link.c_str()), 0) << link;
    EXPECT_EQ(Main({scheme, "--json", d.link}), w38run::kExitOk) << d.link << "\n" << err;
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << link << ": the link was replaced";
    ASSERT_TRUE(testhost::readFile(d.lands, &text)) << d.lands;
    EXPECT_THAT(text, HasSubstr("\"scheme\": \"" + scheme + "\""));
  }
  EXPECT_FALSE(testhost::fileExists(Folder() + "/nn"));

  // A table that is a link to a file is written through too.
  const std::string tables = Folder() + "/linked-tables", table = tables + "/agent.MaximaMatrix.csv";
  std::filesystem::create_directories(tables);
  ASSERT_EQ(symlink("../maxima.csv", table.c_str()), 0);
  Write("maxima.csv", "earlier");
  EXPECT_EQ(Main({scheme, "--csv", Folder() + "/n/../linked-tables"}), w38run::kExitOk) << err;
  ASSERT_EQ(lstat(table.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link was replaced";
  ASSERT_TRUE(testhost::readFile(Folder() + "/maxima.csv", &text));
  EXPECT_EQ(text.compare(0, 15, "y,gamma,value\n1"), 0) << text;
}

TEST_F(RunnerTest, ANamedPipeOrADeviceIsWrittenDirectlyAndItsFailureReported) {
  const std::string scheme = Write("s.json", kSmall), pipe = Folder() + "/pipe";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0) << std::strerror(errno);
  // Also through a folder still to be made and back: the pipe is where it lands.
  for (const std::string& spelling : {pipe, Folder() + "/n6/../pipe"}) {
    std::string read;
    std::thread reader([&] {
      const int fd = open(pipe.c_str(), O_RDONLY);
      char buf[4096];
      for (ssize_t n; fd >= 0 && (n = ::read(fd, buf, sizeof buf)) > 0;) read.append(buf, static_cast<size_t>(n));
      if (fd >= 0) close(fd);
    });
    // A writer of the test's own, so that the reader sees the end even if
    // the runner never opened the pipe.
    const int guard = open(pipe.c_str(), O_WRONLY);
    const int code = Main({scheme, "--json", spelling});
    if (guard >= 0) close(guard);
    reader.join();
    EXPECT_EQ(code, w38run::kExitOk) << spelling << "\n" << err;
    struct stat st;
    ASSERT_EQ(stat(pipe.c_str(), &st), 0);
    // Only a runner that writes a device directly may be given one.
    ASSERT_TRUE(S_ISFIFO(st.st_mode)) << spelling << ": the pipe was replaced";
    ASSERT_FALSE(json::parse(read, nullptr, false).is_discarded()) << spelling << ": " << read;
    EXPECT_EQ(json::parse(read)["scheme"], scheme);
  }
  EXPECT_FALSE(testhost::fileExists(Folder() + "/n6"));

  // A device that fails every write: the run's results are shown, the
  // failure is not taken for success.
  EXPECT_EQ(Main({scheme, "--json", "/dev/full"}), w38run::kExitOutputError);
  EXPECT_THAT(out, HasSubstr("search: finished\n"));
  EXPECT_THAT(err, HasSubstr("/dev/full: cannot be written: No space left on device; no output of this run took its place: every earlier output is as it was\n"));
  struct stat st;
  ASSERT_EQ(stat("/dev/full", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST_F(RunnerTest, MissingFoldersOfAnOutputAreMadeAndAnOutputThatCannotBeWrittenSaysWhy) {
  const std::string scheme = Write("s.json", kSmall);
  EXPECT_EQ(Main({scheme, "--json", Folder() + "/made/on/demand.json"}), w38run::kExitOk) << err;
  EXPECT_TRUE(testhost::fileExists(Folder() + "/made/on/demand.json"));
}

// A folder the runner may not write is found before the run, as the
// writes will need it (write and search rights of the effective user):
// refused then (exit 2) with the folder and the reason, nothing run and
// nothing made or changed, also where a folder still to be made would go
// there, or where a table is a link into it. The runner runs as a user
// the system's permissions stop, since the superuser passes them.
TEST_F(RunnerTest, AnOutputFolderTheUserCannotWriteIsRefusedBeforeTheRun) {
  const std::string scheme = Write("s.json", kSmall), locked = Folder() + "/locked", tmp = Folder() + "/tmp",
                    log = Folder() + "/log", free = Folder() + "/free", earlier = Write("locked/m.csv", "earlier");
  std::filesystem::create_directories(tmp);
  std::filesystem::create_directories(free);
  int user = -1;
  const std::string cannot = UnprivilegedRunner(Folder(), tmp, scheme, &user);
  if (!cannot.empty()) GTEST_SKIP() << "a folder that may not be written: " << cannot;
  ASSERT_EQ(symlink("../locked/m.csv", (free + "/agent.MaximaMatrix.csv").c_str()), 0);
  ASSERT_EQ(chmod(free.c_str(), 0777), 0);
  ASSERT_EQ(chmod(locked.c_str(), 0555), 0);
  const std::string denied = " cannot be written: Permission denied (name a place you may write)\n";
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--json", locked + "/out.json"}, "--json " + locked + "/out.json: the folder " + locked + denied},
      {{"--json", locked + "/new/out.json"}, "--json " + locked + "/new/out.json: the folder " + locked + denied},
      {{"--csv", locked}, "--csv " + locked + ": the folder " + locked + denied},
      {{"--csv", locked + "/new"}, "--csv " + locked + "/new: the folder " + locked + denied},
      {{"--csv", free},
       "--csv " + free + ": its table agent.MaximaMatrix.csv lands in the folder " + locked + ", which" + denied},
      // One output refused keeps the other from being written too.
      {{"--csv", free + "/t", "--json", locked + "/out.json"},
       "--json " + locked + "/out.json: the folder " + locked + denied},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {scheme};
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(WaitFor(StartRunner(args, tmp, log, RLIM_INFINITY, DELIVERABLES_DIR "/w38-run", user),
                      std::chrono::seconds(60)),
              w38run::kExitUsage)
        << c.message << Log(log, ".err");
    EXPECT_EQ(Log(log, ".err"), c.message);
    EXPECT_EQ(Log(log, ".out"), "");
  }
  EXPECT_EQ(Names(Entries(locked)), std::set<std::string>{"m.csv"});
  EXPECT_EQ(Names(Entries(free)), std::set<std::string>{"agent.MaximaMatrix.csv"});
  EXPECT_EQ(Names(Entries(tmp)), std::set<std::string>());
  std::string text;
  ASSERT_TRUE(testhost::readFile(earlier, &text));
  EXPECT_EQ(text, "earlier");
  chmod(locked.c_str(), 0755);
}

// A folder on a read-only file system is refused before the run for every
// user, the superuser too. Skipped where no read-only folder is mounted.
TEST_F(RunnerTest, AnOutputOnAReadOnlyFileSystemIsRefusedBeforeTheRun) {
  std::string readOnly;
  for (const char* candidate : {"/sys/fs/cgroup", "/sys", "/proc/sys"}) {
    struct statvfs fs;
    struct stat st;
    if (stat(candidate, &st) == 0 && S_ISDIR(st.st_mode) && statvfs(candidate, &fs) == 0 &&
        (fs.f_flag & ST_RDONLY)) {
      readOnly = candidate;
      break;
    }
  }
  if (readOnly.empty()) GTEST_SKIP() << "no read-only file system is mounted here";
  const std::string scheme = Write("s.json", kSmall);
  EXPECT_EQ(Main({scheme, "--json", readOnly + "/w38-out.json"}), w38run::kExitUsage);
  EXPECT_EQ(err, "--json " + readOnly + "/w38-out.json: the folder " + readOnly +
                     " cannot be written: Read-only file system (name a place you may write)\n");
  EXPECT_EQ(out, "");
}

// A named pipe that no one reads is a write error, not a wait: the run
// ends, and a signal is not needed to end it.
TEST_F(RunnerTest, ANamedPipeWithNoReaderIsAWriteErrorNotAWait) {
  const std::string scheme = Write("s.json", kSmall), fifo = Folder() + "/out.fifo", tmp = Folder() + "/tmp",
                    log = Folder() + "/log";
  std::filesystem::create_directories(tmp);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
  for (const std::string& spelling : {fifo, Folder() + "/n6/../out.fifo"}) {
    EXPECT_EQ(WaitFor(StartRunner({scheme, "--json", spelling}, tmp, log), std::chrono::seconds(60)),
              w38run::kExitOutputError)
        << spelling;
    EXPECT_THAT(Log(log, ".out"), HasSubstr("search: finished\n"));
    EXPECT_EQ(Log(log, ".err"), spelling + ": cannot be written: a named pipe with no reader; no output of this run took its place: every earlier output is as it was\n");
    struct stat st;
    ASSERT_EQ(stat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << spelling << ": the pipe was replaced";
    EXPECT_EQ(Names(Entries(tmp)), std::set<std::string>());
  }
  EXPECT_FALSE(testhost::fileExists(Folder() + "/n6"));
}

// What cannot take an output is known before the run: refused with exit 2,
// nothing run, nothing made or removed, under every spelling that lands
// there (".." after a folder still to be made). A child runner each, so
// that a check that lets one through cannot hang the test on a pipe, nor
// a link loop followed without end.
TEST_F(RunnerTest, WhatCannotTakeAnOutputIsRefusedBeforeTheRun) {
  const std::string scheme = Write("s.json", kSmall), file = Write("file", "not a folder"), f = Folder(),
                    tables = f + "/tables", tmp = f + "/tmp";
  std::filesystem::create_directories(tmp);
  std::filesystem::create_directories(f + "/folder");
  std::filesystem::create_directories(tables + "/agent.MaximaMatrix.csv");
  std::filesystem::create_directories(f + "/pipe-tables");
  std::filesystem::create_directories(f + "/logs");
  ASSERT_EQ(mkfifo((f + "/pipe-tables/agent.ArgMaxTable.csv").c_str(), 0600), 0) << std::strerror(errno);
  Write("lost-tables/notes.txt", "mine");
  ASSERT_EQ(symlink("gone.csv", (f + "/lost-tables/agent.MaxValueTable.csv").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", (f + "/lost").c_str()), 0);
  ASSERT_EQ(symlink("loop-b", (f + "/loop-a").c_str()), 0);
  ASSERT_EQ(symlink("loop-a", (f + "/loop-b").c_str()), 0);
  ASSERT_EQ(symlink("loop-self", (f + "/loop-self").c_str()), 0);
  const std::string loop = ": Too many levels of symbolic links\n";
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--json", f + "/folder"}, "--json " + f + "/folder: is a folder, not a file (name a file in it)\n"},
      {{"--json", f + "/n5/../folder"}, "--json " + f + "/n5/../folder: is a folder, not a file (name a file in it)\n"},
      {{"--json", "/"}, "--json /: is a folder, not a file (name a file in it)\n"},
      {{"--json", f + "/nd/"}, "--json " + f + "/nd/: ends in '/', which names a folder (name a file)\n"},
      {{"--json", f + "/o.json/."}, "--json " + f + "/o.json/.: ends in '/.', which names a folder (name a file)\n"},
      {{"--json", f + "/nd/sub/.."},
       "--json " + f + "/nd/sub/..: ends in '/..', which names a folder (name a file)\n"},
      {{"--json", file + "/x.json"}, "--json " + file + "/x.json: " + file + " is not a folder\n"},
      {{"--json", file + "/deeper/x.json"}, "--json " + file + "/deeper/x.json: " + file + " is not a folder\n"},
      {{"--json", f + "/n8/../file/x.json"},
       "--json " + f + "/n8/../file/x.json: " + f + "/n8/../file is not a folder\n"},
      {{"--json", f + "/loop-a"}, "--json " + f + "/loop-a" + loop},
      {{"--json", f + "/loop-self"}, "--json " + f + "/loop-self" + loop},
      {{"--csv", f + "/loop-b/csv"}, "--csv " + f + "/loop-b/csv" + loop},
      {{"--csv", file}, "--csv " + file + ": is a file, not a folder\n"},
      {{"--csv", file + "/csv"}, "--csv " + file + "/csv: " + file + " is not a folder\n"},
      {{"--csv", f + "/lost"}, "--csv " + f + "/lost: is a symbolic link to nowhere, which does not exist\n"},
      {{"--csv", f + "/n7/../lost"},
       "--csv " + f + "/n7/../lost: is a symbolic link to nowhere, which does not exist\n"},
      {{"--csv", f + "/lost/csv"},
       "--csv " + f + "/lost/csv: " + f + "/lost is a symbolic link to nowhere, which does not exist\n"},
      {{"--csv", tables},
       "--csv " + tables + ": " + tables +
           "/agent.MaximaMatrix.csv is a folder, not a table (move it away, or name another folder)\n"},
      {{"--csv", f + "/pipe-tables"},
       "--csv " + f + "/pipe-tables: " + f +
           "/pipe-tables/agent.ArgMaxTable.csv is a named pipe, not a table (move it away, or name another folder)\n"},
      {{"--csv", f + "/n9/../pipe-tables"},
       "--csv " + f + "/n9/../pipe-tables: " + f +
           "/n9/../pipe-tables/agent.ArgMaxTable.csv is a named pipe, not a table (move it away, or name another "
           "folder)\n"},
      {{"--csv", f + "/lost-tables"},
       "--csv " + f + "/lost-tables: " + f +
           "/lost-tables/agent.MaxValueTable.csv is a symbolic link to gone.csv, which does not exist (move it "
           "away, or name another folder)\n"},
  };
  const std::set<std::string> before = NamesIn(f);
  int n = 0;
  for (const auto& c : cases) {
    std::vector<std::string> args = {scheme};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const std::string log = f + "/logs/" + std::to_string(n++);
    EXPECT_EQ(WaitFor(StartRunner(args, tmp, log), std::chrono::seconds(60)), w38run::kExitUsage) << c.message;
    EXPECT_EQ(Log(log, ".err"), c.message);
    EXPECT_EQ(Log(log, ".out"), "") << c.message;  // nothing run
  }
  EXPECT_EQ(NamesIn(f), before);
  EXPECT_TRUE(std::filesystem::is_directory(tables + "/agent.MaximaMatrix.csv"));
  EXPECT_EQ(NamesIn(f + "/lost-tables"), (std::set<std::string>{"agent.MaxValueTable.csv", "notes.txt"}));
}

// The file stdout or stderr goes to is no output: what the runner prints
// there would be lost, under any spelling that lands on it (through a
// folder still to be made and back, a link to such a path, a table that is
// the file itself). A --json /dev/stdout into a pipe is written there.
TEST_F(RunnerTest, TheFileStdoutOrStderrGoesToIsRefusedAsAnOutput) {
  const std::string scheme = Write("s.json", kSmall), tmp = Folder() + "/tmp", log = Folder() + "/log",
                    tables = Folder() + "/tables", d = Folder() + "/d", toOut = Folder() + "/to-out";
  std::filesystem::create_directories(tmp);
  std::filesystem::create_directories(tables);
  std::filesystem::create_directories(d);
  Write("log.out", "");
  Write("log.err", "");
  ASSERT_EQ(symlink((log + ".out").c_str(), (tables + "/agent.MaximaMatrix.csv").c_str()), 0);
  ASSERT_EQ(link((log + ".out").c_str(), (d + "/agent.ArgMaxTable.csv").c_str()), 0);
  ASSERT_EQ(symlink("n3/../log.out", toOut.c_str()), 0);
  const std::string toStdout = ": would overwrite the file stdout goes to\n";
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--json", log + ".out"}, "--json " + log + ".out" + toStdout},
      {{"--json", Folder() + "/n1/../log.out"}, "--json " + Folder() + "/n1/../log.out" + toStdout},
      {{"--json", toOut}, "--json " + toOut + toStdout},
      {{"--json", "/dev/stdout"}, "--json /dev/stdout" + toStdout},
      {{"--json", log + ".err"}, "--json " + log + ".err: would overwrite the file stderr goes to\n"},
      {{"--json", Folder() + "/a/b/../../log.err"},
       "--json " + Folder() + "/a/b/../../log.err: would overwrite the file stderr goes to\n"},
      {{"--csv", tables},
       "--csv " + tables + ": its table agent.MaximaMatrix.csv would overwrite the file stdout goes to\n"},
      {{"--csv", Folder() + "/n4/../d"},
       "--csv " + Folder() + "/n4/../d: its table agent.ArgMaxTable.csv would overwrite the file stdout goes to\n"},
  };
  const std::set<std::string> before = NamesIn(Folder());
  for (const auto& c : cases) {
    std::vector<std::string> args = {scheme};
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(WaitFor(StartRunner(args, tmp, log), std::chrono::seconds(60)), w38run::kExitUsage) << c.message;
    EXPECT_EQ(Log(log, ".err"), c.message);
    EXPECT_EQ(Log(log, ".out"), "") << c.message;
    struct stat st;
    ASSERT_EQ(lstat((tables + "/agent.MaximaMatrix.csv").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << c.message;
    ASSERT_EQ(lstat((d + "/agent.ArgMaxTable.csv").c_str(), &st), 0);
    EXPECT_EQ(st.st_nlink, 2u) << c.message;
    EXPECT_EQ(NamesIn(Folder()), before) << c.message;  // no folder made
  }

  // stdout a pipe (the child opens <log>.out, here a named pipe the test
  // holds open both ways, so that nothing waits).
  const std::string piped = Folder() + "/piped";
  ASSERT_EQ(mkfifo((piped + ".out").c_str(), 0600), 0) << std::strerror(errno);
  const int reader = open((piped + ".out").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(WaitFor(StartRunner({scheme, "--json", "/dev/stdout"}, tmp, piped), std::chrono::seconds(60)),
            w38run::kExitOk)
      << Log(piped, ".err");
  std::string text;
  char piece[4096];
  for (ssize_t n; (n = read(reader, piece, sizeof piece)) > 0;) text.append(piece, static_cast<size_t>(n));
  close(reader);
  EXPECT_THAT(text, HasSubstr("search: finished\n"));
  EXPECT_THAT(text, HasSubstr("\"exit_code\": 0"));

  // A pipe with no name, which the system reaches through /dev/fd/N
  // although the link's text ("pipe:[...]") names no file. Its ends are
  // not closed on exec: the child writes to one (the document is smaller
  // than what a pipe holds).
  int ends[2];
  ASSERT_EQ(pipe(ends), 0) << std::strerror(errno);
  const int code =
      WaitFor(StartRunner({scheme, "--json", "/dev/fd/" + std::to_string(ends[1])}, tmp, log), std::chrono::seconds(60));
  close(ends[1]);
  text.clear();
  for (ssize_t n; (n = read(ends[0], piece, sizeof piece)) > 0;) text.append(piece, static_cast<size_t>(n));
  close(ends[0]);
  EXPECT_EQ(code, w38run::kExitOk) << Log(log, ".err");
  EXPECT_THAT(text, HasSubstr("\"exit_code\": 0"));
}

// The runner looks for a deliverable in its own folder too: an output onto
// one found there is refused as well. A copy of the runner and of the
// deliverable in a folder of the test's, so that a check that lets the
// write through destroys only the copy.
TEST_F(RunnerTest, AnOutputOntoADeliverableInTheRunnersOwnFolderIsRefused) {
  const std::string scheme = Write("s.json", kSmall), own = Folder() + "/own", tmp = Folder() + "/tmp",
                    log = Folder() + "/log", runner = own + "/w38-run", so = own + "/argmax4-model.so";
  std::filesystem::create_directories(own);
  std::filesystem::create_directories(tmp);
  std::filesystem::copy_file(DELIVERABLES_DIR "/w38-run", runner);
  std::filesystem::copy_file(DELIVERABLES_DIR "/argmax4-model.so", so);
  std::string library, text;
  ASSERT_TRUE(testhost::readFile(so, &library));
  // The copy finds the deliverable beside it.
  ASSERT_EQ(WaitFor(StartRunner({scheme, "--json", own + "/out.json"}, tmp, log, RLIM_INFINITY, runner)),
            w38run::kExitOk)
      << Log(log, ".err");
  ASSERT_THAT(Log(log, ".out"), HasSubstr("deliverable argmax4-model: " + so + "\n"));
  for (const std::string option : {"--json", "--csv"}) {
    const std::string target = option == "--json" ? so : Folder() + "/csv-onto-so";
    if (option == "--csv") {
      std::filesystem::create_directories(target);
      ASSERT_EQ(symlink(so.c_str(), (target + "/agent.MaximaMatrix.csv").c_str()), 0);
    }
    EXPECT_EQ(WaitFor(StartRunner({scheme, option, target}, tmp, log, RLIM_INFINITY, runner)), w38run::kExitUsage)
        << option;
    EXPECT_THAT(Log(log, ".err"), HasSubstr(" would overwrite the deliverable " + so + "\n"));
    ASSERT_TRUE(testhost::readFile(so, &text));
    EXPECT_TRUE(text == library) << option << ": the deliverable was written over";
  }
}

// The stand-in's temporary folder, where the language file goes: when it
// cannot be made or written, the message names it and the reason, and the
// exit is that of a file the runner could not write, not a wrong language
// file.
TEST_F(RunnerTest, AStandInFolderThatCannotBeMadeOrWrittenIsNamedWithTheReason) {
  const std::string scheme = EXAMPLES_DIR "/simplecalc4.json", none = Folder() + "/none", log = Folder() + "/log";
  std::filesystem::create_directories(Folder());
  for (const std::vector<std::string>& args : {std::vector<std::string>{scheme},
                                               std::vector<std::string>{"--describe", "simplecalc4-model"}}) {
    EXPECT_EQ(WaitFor(StartRunner(args, none, log)), w38run::kExitOutputError) << args[0];
    EXPECT_EQ(Log(log, ".err"), "the stand-in's temporary folder cannot be made: " + none +
                                    "/w38-testhost-XXXXXX: No such file or directory (TMPDIR names where it goes)\n");
    EXPECT_FALSE(testhost::fileExists(none));
  }
  // A file-size limit smaller than the language file.
  const std::string tmp = Folder() + "/tmp";
  std::filesystem::create_directories(tmp);
  for (const std::vector<std::string>& args : {std::vector<std::string>{scheme},
                                               std::vector<std::string>{"--describe", "simplecalc4-model"}}) {
    EXPECT_EQ(WaitFor(StartRunner(args, tmp, log, 1024)), w38run::kExitOutputError) << args[0];
    const std::string err = Log(log, ".err");
    EXPECT_THAT(err, HasSubstr("the language file cannot be put where the blocks read it: " + tmp + "/w38-testhost-"));
    EXPECT_THAT(err, HasSubstr("/zel/Interface/Language/English/Dll/W38.bin: File too large\n"));
    EXPECT_EQ(Names(Entries(tmp)), std::set<std::string>());
  }
}

// The rename that puts an output in its place may be refused when the
// file is written: in a sticky folder, a file of another user's cannot be
// replaced. The run then fails, the earlier file stays and the temporary
// file goes. The superuser passes that check, so the runner runs as nobody
// (possible only for the superuser, as the tests run here and in CI).
TEST_F(RunnerTest, ARefusedRenameFailsTheRunAndLeavesTheEarlierFileAndNoTemporary) {
  if (geteuid() != 0) GTEST_SKIP() << "only the superuser can run the runner as another user";
  const int nobody = 65534;
  const std::string scheme = Write("s.json", kSmall), sticky = Folder() + "/sticky", tmp = Folder() + "/tmp",
                    log = Folder() + "/log", target = Write("sticky/out.json", "earlier");
  std::filesystem::create_directories(tmp);
  // The test's own folders let nobody through; the sticky one and the
  // TMPDIR take nobody's files.
  ASSERT_EQ(chmod(testhost::testRoot().c_str(), 0755), 0);
  ASSERT_EQ(chmod(Folder().c_str(), 0755), 0);
  ASSERT_EQ(chmod(sticky.c_str(), 01777), 0);
  ASSERT_EQ(chmod(tmp.c_str(), 01777), 0);
  if (!OthersPassTo(scheme) || !OthersPassTo(DELIVERABLES_DIR "/w38-run"))
    GTEST_SKIP() << "a folder above the test's or the runner's lets no other user through";
  EXPECT_EQ(WaitFor(StartRunner({scheme, "--json", target}, tmp, log, RLIM_INFINITY, DELIVERABLES_DIR "/w38-run",
                                nobody)),
            w38run::kExitOutputError)
      << Log(log, ".err");
  EXPECT_THAT(Log(log, ".out"), HasSubstr("search: finished\n"));
  EXPECT_EQ(Log(log, ".err"), target + ": cannot be written: Operation not permitted; no output of this run took its place: every earlier output is as it was\n");
  std::string text;
  ASSERT_TRUE(testhost::readFile(target, &text));
  EXPECT_EQ(text, "earlier");
  EXPECT_EQ(NamesIn(sticky), std::set<std::string>{"out.json"});
  EXPECT_EQ(NamesIn(tmp), std::set<std::string>());

  // A table's rename refused after the first tables took their places:
  // the message says which tables are this run's and which as before.
  const std::string tables = Folder() + "/tables", matrix = Write("sticky/m.csv", "earlier");
  std::filesystem::create_directories(tables);
  ASSERT_EQ(chmod(tables.c_str(), 0777), 0);
  ASSERT_EQ(symlink("../sticky/m.csv", (tables + "/agent.MaximaMatrix.csv").c_str()), 0);
  EXPECT_EQ(WaitFor(StartRunner({scheme, "--csv", tables}, tmp, log, RLIM_INFINITY, DELIVERABLES_DIR "/w38-run",
                                nobody)),
            w38run::kExitOutputError);
  EXPECT_EQ(Log(log, ".err"), tables + "/agent.MaximaMatrix.csv: cannot be written: Operation not permitted; now in place: --csv " +
                                  tables + ": this run's agent.ArgMaxTable.csv, agent.MaxValueTable.csv; as before the "
                                           "run: agent.MaximaMatrix.csv, agent.MaximaY.csv, agent.MaximaGamma.csv, "
                                           "agent.MaximaValue.csv\n");
  ASSERT_TRUE(testhost::readFile(matrix, &text));
  EXPECT_EQ(text, "earlier");
  EXPECT_TRUE(testhost::fileExists(tables + "/agent.ArgMaxTable.csv"));
  EXPECT_EQ(NamesIn(sticky), (std::set<std::string>{"m.csv", "out.json"}));
  EXPECT_EQ(NamesIn(tmp), std::set<std::string>());
}

// A file whose write failed, or that was never finished, is never put in
// place as if it had been.
TEST(StagedFileTest, AFileThatWasNotWrittenIsNotPlaced) {
  std::string error;
  w38run::StagedFile failed;
  EXPECT_FALSE(failed.open("nonexistent/out.json", "/nonexistent-folder/out.json", &error));
  error.clear();
  EXPECT_FALSE(failed.place(&error));
  EXPECT_EQ(error, "nonexistent/out.json: cannot be written: No such file or directory");
  w38run::StagedFile unwritten;
  EXPECT_FALSE(unwritten.place(&error));
  const std::string path = testhost::testRoot() + "/unfinished.json";
  w38run::StagedFile unfinished;
  ASSERT_TRUE(unfinished.open(path, path, &error)) << error;
  unfinished.append("text");
  EXPECT_FALSE(unfinished.place(&error));
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace runner_test
