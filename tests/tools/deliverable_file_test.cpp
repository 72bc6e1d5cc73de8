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
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/testhost/elf_file.h"
#include "tests/tools/child_runner.h"
#include "tests/tools/runner_fixture.h"

namespace runner_test {
namespace {

// w38-run's exit code (128 + the signal that ended it) and its stderr; -1
// for a child that could not start or outlived its bound.
int RunChild(std::vector<std::string> args, const std::string& tmp, const std::string& errPath) {
  ChildCommand command(DELIVERABLES_DIR "/w38-run", std::move(args), tmp);
  std::string why;
  const pid_t pid = SpawnRunner(command, errPath, &why);
  int status = 0;
  if (pid < 0) ADD_FAILURE() << why;
  else if (!EndedWithin(pid, std::chrono::seconds(120), &status)) ADD_FAILURE() << "w38-run ran for over 120 s; killed";
  else return ExitCode(status);
  return -1;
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

// w38-run whose address space is limited to what it has once started plus
// room: it is held in the read of its language file, a named pipe, while
// the limit is set from here, then given the file. Its exit code, or -1
// with a failure of the test.
int RunLimited(std::vector<std::string> args, rlim_t room, const std::string& folder) {
  const std::string fifo = folder + "/English.lang", tmp = folder + "/tmp", errPath = folder + "/err";
  std::filesystem::create_directories(tmp);
  std::string text;
  if (mkfifo(fifo.c_str(), 0600) != 0 || !testhost::readFile(w38run::shippedLanguageFile(), &text)) {
    ADD_FAILURE() << "no language file as a named pipe: " << std::strerror(errno);
    return -1;
  }
  args.insert(args.end(), {"--language", fifo});
  ChildCommand command(DELIVERABLES_DIR "/w38-run", std::move(args), tmp);
  std::string why;
  const pid_t pid = SpawnRunner(command, errPath, &why);
  if (pid < 0) {
    ADD_FAILURE() << why;
    return -1;
  }
  int status = 0;
  const std::string proc = "/proc/" + std::to_string(pid);
  // Opened, the pipe waits for the text; the child is in the read of it
  // once its system call is read(2) (/proc/<pid>/syscall).
  int writer = -1;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (std::string call; std::chrono::steady_clock::now() < end;
       std::this_thread::sleep_for(std::chrono::milliseconds(5))) {
    if (writer < 0) writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer >= 0 && testhost::readFile(proc + "/syscall", &call) && std::atol(call.c_str()) == SYS_read) break;
  }
  long pages = 0;
  std::string statm;
  const bool read = testhost::readFile(proc + "/statm", &statm) && (pages = std::atol(statm.c_str())) > 0;
  const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + room;
  const struct rlimit as = {limit, limit};
  const bool limited = writer >= 0 && read && prlimit(pid, RLIMIT_AS, &as, nullptr) == 0;
  if (limited) {
    fcntl(writer, F_SETFL, 0);
    EXPECT_EQ(write(writer, text.data(), text.size()), static_cast<ssize_t>(text.size())) << std::strerror(errno);
  }
  if (writer >= 0) close(writer);
  if (!limited) {
    kill(pid, SIGKILL);
    EndedWithin(pid, std::chrono::seconds(60), &status);
    ADD_FAILURE() << "w38-run was not limited while it read " << fifo << ": " << std::strerror(errno);
    return -1;
  }
  if (!EndedWithin(pid, std::chrono::seconds(120), &status)) {
    ADD_FAILURE() << "w38-run ran for over 120 s; killed";
    return -1;
  }
  return ExitCode(status);
}

// No address space left for a library's segments: out of memory, exit 5,
// naming the deliverable and its file, for a scheme and for --describe.
TEST_F(RunnerTest, ADeliverableTheLoaderHasNoMemoryForIsOutOfMemory) {
  const std::string dir = Folder() + "/oom", file = dir + "/argmax4-model.so";  // a path not loaded before
  std::string bytes;
  ASSERT_TRUE(testhost::readFile(ARGMAX4_PATH, &bytes));
  ASSERT_TRUE(testhost::writeFile(file, bytes));
  // Room for what the runner needs from its start to the load, not for the
  // segments.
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
  int n = 0;
  for (const auto& r : runs) {
    const std::string folder = Folder() + "/run" + std::to_string(++n);
    const int code = RunLimited(r.args, room, folder);
    std::string err;
    testhost::readFile(folder + "/err", &err);
    EXPECT_EQ(std::to_string(code) + " " + err.substr(0, r.start.size() - 2), r.start) << err;
  }
}

}  // namespace
}  // namespace runner_test
