// A deliverable's file cut short (a copy or a build stopped by a full
// disk) or built for another class or machine is refused, exit 1, naming
// the deliverable, its file and what is wrong, for a scheme and for
// --describe alike, and the stand-in's folder is removed. w38-run runs as
// a child with a TMPDIR of its own: a file mapped past its end would end
// it with SIGBUS, a failed case here rather than the end of the tests.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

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
  const struct {
    const char* name;
    std::string content;
    std::string problem;  // "" for a cut file: cut short, N of end bytes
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
  };
  const std::string scheme = EXAMPLES_DIR "/agent-principal.json";
  const std::string lib = Folder() + "/lib", tmp = Folder() + "/tmp", errPath = Folder() + "/err";
  std::filesystem::create_directories(tmp);
  const std::string file = lib + "/argmax4-model.so";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(testhost::writeFile(file, c.content));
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

}  // namespace
}  // namespace runner_test
