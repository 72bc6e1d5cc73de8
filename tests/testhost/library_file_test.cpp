// A library file the loader cannot map soundly is refused before dlopen,
// with what is wrong: cut short (which would fault inside dlopen), of
// another class, byte order, machine or type, no ELF file at all. A load
// that runs out of address space is told as a lack of memory. Each load
// runs in a child process, so that a fault shows as a failed case, not as
// the end of the test program.
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "testhost/elf_check.h"
#include "testhost/gtest/host_test.h"
#include "testhost/paths.h"
#include "tests/testhost/elf_file.h"

namespace testhost {
namespace {

// What a load in a child process came to.
struct ChildLoad {
  int signal = 0;  // the signal that ended the child, 0 when it exited
  bool loaded = false;
  bool outOfMemory = false;
  bool unlimited = false;  // the address-space limit did not hold (qemu-user ignores it)
  std::string error;
};

// Loads path in a child, after limiting its address space to what it has
// now plus extra bytes when extra is not 0.
ChildLoad LoadInChild(const std::string& path, size_t extra = 0) {
  ChildLoad result;
  int fds[2];
  if (pipe(fds) != 0) {
    ADD_FAILURE() << "pipe";
    return result;
  }
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    char flags[3] = {'0', '0', '0'};
    if (extra) {
      long pages = 0;
      FILE* statm = std::fopen("/proc/self/statm", "r");
      if (!statm || std::fscanf(statm, "%ld", &pages) != 1) _exit(2);
      std::fclose(statm);
      const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + extra;
      const struct rlimit as = {limit, limit};
      if (setrlimit(RLIMIT_AS, &as) != 0) _exit(2);
      void* probe = mmap(nullptr, 64 << 20, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (probe != MAP_FAILED) flags[2] = '1';
    }
    if (flags[2] == '0') {
      flags[0] = host().loadLibrary(path) ? '1' : '0';
      flags[1] = host().lastLoadOutOfMemory() ? '1' : '0';
    }
    const std::string& error = host().lastLoadError();
    if (write(fds[1], flags, 3) != 3 || write(fds[1], error.data(), error.size()) < 0) _exit(3);
    _exit(0);
  }
  close(fds[1]);
  std::string text;
  char buffer[256];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  EXPECT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << status;
  if (text.size() >= 3) {
    result.loaded = text[0] == '1';
    result.outOfMemory = text[1] == '1';
    result.unlimited = text[2] == '1';
    result.error = text.substr(3);
  }
  return result;
}

class LibraryFileTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    ASSERT_TRUE(readFile(W38_PROBE_LIBRARY, &bytes));
    end = elf_file::LoadableEnd(bytes);
    ASSERT_GT(end, 0u);
  }
  std::string Write(const std::string& name, const std::string& content) {
    const std::string path = testRoot() + "/libraries/" + name;
    EXPECT_TRUE(writeFile(path, content));
    return path;
  }
  std::string bytes;
  uint64_t end = 0;
};

TEST_F(LibraryFileTest, AFileTheLoaderCannotMapIsRefusedWithWhatIsWrong) {
  const std::string cut = " bytes its loadable segments need";
  const std::string header = " of the " + std::to_string(sizeof(ElfW(Ehdr))) + " bytes of its ELF header";
  const ElfW(Ehdr) h = elf_file::Header(bytes);
  const size_t tableEnd = h.e_phoff + h.e_phnum * sizeof(ElfW(Phdr));
  const struct {
    const char* name;
    std::string content;
    std::string error;
  } cases[] = {
      {"10%", bytes.substr(0, end / 10), ""},
      {"33%", bytes.substr(0, end / 3), ""},
      {"50%", bytes.substr(0, end / 2), ""},
      {"75%", bytes.substr(0, end * 3 / 4), ""},
      {"one byte short", bytes.substr(0, end - 1), ""},
      {"in the header", bytes.substr(0, 20), "cut short: 20" + header},
      {"in the program headers", bytes.substr(0, tableEnd - 1),
       "cut short: " + std::to_string(tableEnd - 1) + " of the " + std::to_string(tableEnd) +
           " bytes its program headers need"},
      {"class", elf_file::Patched(bytes, EI_CLASS, elf_file::kOtherClass),
       std::string("a ") + elf_file::kOtherBits + " library; this runner loads " + elf_file::kOwnBits + " ones"},
      {"byte order", elf_file::Patched(bytes, EI_DATA, static_cast<unsigned char>(ELFDATA2MSB)),
       "a big-endian library; this runner loads little-endian ones"},
      {"machine", elf_file::Patched(bytes, offsetof(ElfW(Ehdr), e_machine), static_cast<uint16_t>(EM_ARM)),
       std::string("built for another machine (ARM, EM 40); this runner loads ") + elf_file::kOwnMachine +
           " ones"},
      {"type", elf_file::Patched(bytes, offsetof(ElfW(Ehdr), e_type), static_cast<uint16_t>(ET_EXEC)),
       "an executable, not a shared library"},
      {"text", "not a library\n" + std::string(4096, '#'), "not an ELF file"},
      {"empty", "", "an empty file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string expected =
        c.error.empty() ? "cut short: " + std::to_string(c.content.size()) + " of the " + std::to_string(end) + cut
                        : c.error;
    const ChildLoad load = LoadInChild(Write(std::string(c.name) + ".so", c.content));
    EXPECT_EQ(load.signal, 0);
    EXPECT_FALSE(load.loaded);
    EXPECT_EQ(load.error, expected);
    EXPECT_FALSE(load.outOfMemory);
  }
  // What follows the loadable segments (the section headers) is not needed.
  ASSERT_LT(end, bytes.size());
  const ChildLoad whole = LoadInChild(Write("segments.so", bytes.substr(0, end)));
  EXPECT_TRUE(whole.loaded) << whole.error;
}

TEST_F(LibraryFileTest, ALoadWithNoAddressSpaceLeftIsOutOfMemory) {
  const ChildLoad load = LoadInChild(Write("limited.so", bytes), 16 << 10);
  if (load.unlimited) GTEST_SKIP() << "the address-space limit does not hold here";
  EXPECT_EQ(load.signal, 0);
  EXPECT_FALSE(load.loaded);
  EXPECT_TRUE(load.outOfMemory) << load.error;
  // Unlimited, the same file loads.
  EXPECT_TRUE(LoadInChild(Write("unlimited.so", bytes)).loaded);
}

// The loader's reasons: what says memory is a lack of it; a failed mapping
// is one only when the library's address space cannot be had either (a
// mount without exec rights fails the mapping too).
TEST(LoadFailureTest, AReasonIsALackOfMemoryWhenItSaysSoOrNoAddressSpaceIsLeft) {
  const struct {
    const char* reason;
    uint64_t span;
    bool outOfMemory;
  } cases[] = {
      {"cannot create shared object descriptor: Cannot allocate memory", 4096, true},
      {"cannot create shared object descriptor", 4096, true},
      {"cannot allocate memory for program header", 4096, true},
      {"out of memory", 4096, true},
      {"failed to map segment from shared object", uint64_t(1) << 62, true},
      {"cannot map zero-fill pages", uint64_t(1) << 62, true},
      {"failed to map segment from shared object", 4096, false},
      {"cannot allocate memory in static TLS block", 4096, false},
      {"invalid ELF header", uint64_t(1) << 62, false},
      {"undefined symbol: zelAllocate", 4096, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(loadFailedForMemory(c.reason, c.span, "/no/such/library.so"), c.outOfMemory)
        << c.reason << ", " << c.span;
}

// The loader names a file it could not open with the error its last system
// call left, also when it found no memory for the file's name: a library's
// own file that is there is one it had no memory for; a missing one, or a
// dependency it names first, is what it says.
TEST(LoadFailureTest, AFileTheLoaderCannotOpenThoughItIsThereIsALackOfMemory) {
  const char kNotThere[] = "cannot open shared object file: No such file or directory";
  const std::string there = W38_PROBE_LIBRARY;
  EXPECT_TRUE(loadFailedForMemory(kNotThere, 4096, there));
  EXPECT_FALSE(loadFailedForMemory(kNotThere, 4096, there + ".missing"));
  EXPECT_FALSE(loadFailedForMemory(std::string("libdep.so: ") + kNotThere, 4096, there));
}

}  // namespace
}  // namespace testhost
