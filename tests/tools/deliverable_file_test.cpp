// A deliverable's file cut short (a copy or a build stopped by a full
// disk), of full size with a hole where the loader reads (a copy that set
// the size first and was stopped) or built for another class or machine
// is refused, exit 1, naming
// the deliverable, its file and what is wrong, for a scheme and for
// --describe alike, and the stand-in's folder is removed. w38-run runs as
// a child with a TMPDIR of its own: a file mapped past its end would end
// it with SIGBUS, a failed case here rather than the end of the tests. A
// deliverable the loader has no memory for is exit 5.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/testhost/elf_file.h"
#include "tests/tools/child_runner.h"
#include "tests/tools/runner_fixture.h"

namespace runner_test {
namespace {

// w38-run's exit code (128 + the signal that ended it) and its stderr.
int RunChild(std::vector<std::string> args, const std::string& tmp, const std::string& errPath) {
  ChildCommand command(DELIVERABLES_DIR "/w38-run", std::move(args), tmp);
  const pid_t pid = fork();
  if (pid == 0) {
    const int out = open("/dev/null", O_WRONLY);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(126);
    execve(command.argv()[0], command.argv(), command.envp());
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST_F(RunnerTest, ADeliverableCutShortOrOfAnotherKindIsRefusedNamingItsFile) {
  std::string bytes;
  ASSERT_TRUE(testhost::readFile(ARGMAX4_PATH, &bytes));
  const uint64_t end = elf_file::LoadableEnd(bytes);
  ASSERT_GT(end, 0u);
  const std::string cut = " bytes its loadable segments need";
  const uint64_t block = elf_file::kBlock;
  const ElfW(Phdr) dynamic = elf_file::ProgramHeader(bytes, elf_file::LastOfType(bytes, PT_DYNAMIC));
  ASSERT_EQ(dynamic.p_type, static_cast<uint32_t>(PT_DYNAMIC));
  const uint64_t dynamicEnd = dynamic.p_offset + dynamic.p_filesz;
  const struct {
    const char* name;
    std::string content;
    std::string problem;      // "" for a cut file: cut short, N of end bytes
    uint64_t holeFrom = 0, holeTo = 0;  // a hole in the file when holeTo is not 0
  } cases[] = {
      {"10%", bytes.substr(0, end / 10), ""},
      {"33%", bytes.substr(0, end / 3), ""},
      {"50%", bytes.substr(0, end / 2), ""},
      {"75%", bytes.substr(0, end * 3 / 4), ""},
      {"one byte short", bytes.substr(0, end - 1), ""},
      {"class", elf_file::Patched(bytes, EI_CLASS, elf_file::kOtherClass),
       std::string("a ") + elf_file::kOtherBits + " library; this runner loads " + elf_file::kOwnBits + " ones"},
      {"machine", elf_file::Patched(bytes, offsetof(ElfW(Ehdr), e_machine), static_cast<uint16_t>(EM_ARM)),
       std::string("built for another machine (ARM, EM 40); this runner loads ") + elf_file::kOwnMachine +
           " ones"},
      {"written up to byte 4096", bytes,
       "a hole at its end: data up to byte 4096 of the " + std::to_string(end) + cut, 4096, bytes.size()},
      {"a hole over its dynamic section", bytes,
       "a hole in its dynamic section (bytes " + std::to_string(dynamic.p_offset) + " to " +
           std::to_string(dynamicEnd - 1) + ")",
       dynamic.p_offset / block * block, (dynamicEnd + block - 1) / block * block},
  };
  const std::string scheme = EXAMPLES_DIR "/agent-principal.json";
  const std::string lib = Folder() + "/lib", tmp = Folder() + "/tmp", errPath = Folder() + "/err";
  std::filesystem::create_directories(tmp);
  const std::string file = lib + "/argmax4-model.so";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(testhost::writeFile(file, c.content));
    if (c.holeTo) {
      const std::string why = elf_file::WriteWithHole(file, c.content, c.holeFrom, c.holeTo);
      if (!why.empty()) GTEST_SKIP() << why;
    }
    const std::string problem =
        c.problem.empty() ? "cut short: " + std::to_string(c.content.size()) + " of the " + std::to_string(end) + cut
                          : c.problem;
    const std::string message = "cannot load argmax4-model from " + file + ": " + problem + "\n";
    const struct {
      std::vector<std::string> args;
      std::string err;
    } runs[] = {
        {{scheme, "--lib-dir", lib}, scheme + ": deliverables[0]: " + message},
        {{"--describe", "argmax4-model", "--lib-dir", lib}, message},
    };
    for (const auto& r : runs) {
      EXPECT_EQ(RunChild(r.args, tmp, errPath), w38run::kExitSchemeError) << r.args[0];
      std::string err;
      EXPECT_TRUE(testhost::readFile(errPath, &err));
      EXPECT_EQ(err, r.err);
      EXPECT_TRUE(std::filesystem::is_empty(tmp)) << "the stand-in's folder is left";
      std::filesystem::remove_all(tmp);
      std::filesystem::create_directories(tmp);
    }
  }
}

// The runner of the test's own process (RunnerTest::Main) run in a child
// whose address space is limited to what it has plus room: "<exit code>
// <stderr>", or "-1 " when the limit does not hold (qemu-user ignores it).
template <typename Run>
std::string InLimitedChild(rlim_t room, Run run) {
  int fds[2];
  if (pipe(fds) != 0) return "pipe failed";
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    long pages = 0;
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm || std::fscanf(statm, "%ld", &pages) != 1) _exit(2);
    std::fclose(statm);
    const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + room;
    const struct rlimit as = {limit, limit};
    if (setrlimit(RLIMIT_AS, &as) != 0) _exit(2);
    std::string report = "-1 ";
    if (mmap(nullptr, 256 << 20, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0) == MAP_FAILED)
      report = run();
    if (write(fds[1], report.data(), report.size()) != static_cast<ssize_t>(report.size())) _exit(3);
    _exit(0);
  }
  close(fds[1]);
  std::string report;
  char buffer[256];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    report.append(buffer, static_cast<size_t>(n));
  }
  close(fds[0]);
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return "the child ended with status " + std::to_string(status) + ": " + report;
  return report;
}

// No address space left for a library's segments: out of memory, exit 5,
// naming the deliverable and its file, for a scheme and for --describe.
TEST_F(RunnerTest, ADeliverableTheLoaderHasNoMemoryForIsOutOfMemory) {
  const std::string dir = Folder() + "/oom", file = dir + "/argmax4-model.so";  // a path not loaded before
  std::string bytes;
  ASSERT_TRUE(testhost::readFile(ARGMAX4_PATH, &bytes));
  ASSERT_TRUE(testhost::writeFile(file, bytes));
  // Room for what the runner needs before the load, not for the segments.
  const rlim_t room = elf_file::LoadableEnd(bytes) / 2;
  const std::string scheme = EXAMPLES_DIR "/agent-principal.json";
  const std::string message = "cannot load argmax4-model from " + file + ": out of memory (";
  const struct {
    std::vector<std::string> args;
    std::string start;  // of the report
  } runs[] = {
      {{scheme, "--lib-dir", dir}, "5 " + scheme + ": deliverables[0]: " + message},
      {{"--describe", "argmax4-model", "--lib-dir", dir}, "5 " + message},
  };
  for (const auto& r : runs) {
    const std::string report =
        InLimitedChild(room, [&] { return std::to_string(Main(r.args, false)) + " " + err; });
    if (report == "-1 ") GTEST_SKIP() << "the address-space limit does not hold here";
    EXPECT_EQ(report.compare(0, r.start.size(), r.start), 0) << report;
  }
}

}  // namespace
}  // namespace runner_test
