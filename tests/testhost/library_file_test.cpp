// A library file the loader cannot map soundly is refused before dlopen,
// with what is wrong: cut short or of full size with holes where the
// loader reads (which would fault inside dlopen), of another class, byte
// order, machine or type, no ELF file at all. A load
// that runs out of address space is told as a lack of memory. Each load
// runs in a child process, a program of its own, so that a fault shows as
// a failed case, not as the end of the test program.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "testhost/library_file.h"
#include "testhost/posix/loader_memory.h"
#include "testhost/gtest/host_test.h"
#include "testhost/paths.h"
#include "tests/testhost/elf_file.h"

extern char** environ;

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

// Loads path in a child, a fresh process (tests/testhost/load_child.cpp),
// after limiting its address space to what it has then plus extra bytes
// when extra is not 0. A child that outlives its bound is killed, a
// failure of the test.
ChildLoad LoadInChild(const std::string& path, size_t extra = 0) {
  ChildLoad result;
  const std::string outPath = path + ".out";
  std::vector<std::string> args = {LOAD_CHILD, path};
  if (extra) args.push_back(std::to_string(extra));
  if (EMULATOR[0]) args.insert(args.begin(), EMULATOR);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, argv[0], &files, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  if (spawned != 0) {
    ADD_FAILURE() << "cannot start " << argv[0] << ": " << std::strerror(spawned);
    return result;
  }
  int status = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (waitpid(pid, &status, WNOHANG) != pid) {
    if (std::chrono::steady_clock::now() > end) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      ADD_FAILURE() << "the load of " << path << " ran for over 120 s; killed";
      return result;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  EXPECT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << status;
  std::string text;
  readFile(outPath, &text);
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
      {"one byte short, its segment's program header the table's last",
       elf_file::LastLoadLast(bytes).substr(0, end - 1), ""},
      {"in the header", bytes.substr(0, 20), "cut short: 20" + header},
      {"5 bytes: the class but not the byte order", bytes.substr(0, 5), "cut short: 5" + header},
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
  // Nor the order of the program headers but the loadable ones'.
  const ChildLoad reordered = LoadInChild(Write("reordered.so", elf_file::LastLoadLast(bytes)));
  EXPECT_TRUE(reordered.loaded) << reordered.error;
}

// A file of full size whose bytes were not all written (its size set
// first) reads as zeros in its holes: refused where the loader would
// fault on them, loaded where the holes are a sparse copy's zeros or lie
// past what the loader reads; a dynamic section whose start or end lies in
// a hole is refused however much of it is data.
TEST_F(LibraryFileTest, AFileOfFullSizeWithAHoleWhereTheLoaderReadsIsRefused) {
  const uint64_t block = elf_file::kBlock, size = bytes.size();
  const size_t dynamicIndex = elf_file::LastOfType(bytes, PT_DYNAMIC);
  ASSERT_LT(dynamicIndex, elf_file::Header(bytes).e_phnum);
  const ElfW(Phdr) dynamic = elf_file::ProgramHeader(bytes, dynamicIndex);
  const uint64_t dynamicEnd = dynamic.p_offset + dynamic.p_filesz, next = dynamic.p_offset / block * block + block;
  // The dynamic section made to reach 8 bytes into the next block, where a
  // hole takes its end only.
  const std::string reaching = elf_file::Patched(
      bytes, elf_file::Header(bytes).e_phoff + dynamicIndex * sizeof(ElfW(Phdr)) + offsetof(ElfW(Phdr), p_filesz),
      static_cast<decltype(dynamic.p_filesz)>(next + 8 - dynamic.p_offset));
  const auto inDynamic = [](uint64_t first, uint64_t last) {
    return "a hole in its dynamic section (bytes " + std::to_string(first) + " to " + std::to_string(last) + ")";
  };
  const std::string atEnd =
      "a hole at its end: data up to byte 4096 of the " + std::to_string(end) + " bytes its loadable segments need";
  ASSERT_NE(bytes.find(std::string(2 * block, '\0')), std::string::npos) << "the probe holds no page of zeros";
  ASSERT_GE(next, 2 * block) << "the dynamic section starts in the header's block";
  const uint64_t afterSegments = (end + block - 1) / block * block;
  ASSERT_LT(afterSegments, size);
  const struct {
    const char* name;
    std::string content;
    bool sparse;        // every block of zeros a hole, else the hole from..to
    uint64_t from, to;  // to: the end for a file whose rest was never written
    std::string error;  // "" when it loads
  } cases[] = {
      {"a sparse copy", bytes, true, 0, 0, ""},
      {"written up to the end of its segments", bytes, false, afterSegments, size, ""},
      {"written up to byte 4096", bytes, false, 4096, size, atEnd},
      {"written up to byte 4096, its segment's program header the table's last", elf_file::LastLoadLast(bytes),
       false, 4096, size, atEnd},
      {"a hole over its dynamic section", bytes, false, dynamic.p_offset / block * block,
       (dynamicEnd + block - 1) / block * block, inDynamic(dynamic.p_offset, dynamicEnd - 1)},
      {"a hole over its dynamic section's end", reaching, false, next, next + block,
       inDynamic(dynamic.p_offset, next + 7)},
      // Its first bytes in the hole, the rest in the data after it.
      {"a hole over its dynamic section's start", reaching, false, next - block, next,
       inDynamic(dynamic.p_offset, next + 7)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = Write(std::string(c.name) + ".so", "");
    const std::string problem = c.sparse ? elf_file::WriteSparse(path, c.content)
                                         : elf_file::WriteWithHole(path, c.content, c.from, c.to);
    if (!problem.empty()) GTEST_SKIP() << problem;
    const ChildLoad load = LoadInChild(path);
    EXPECT_EQ(load.signal, 0);
    EXPECT_EQ(load.loaded, c.error.empty());
    EXPECT_EQ(load.error, c.error);
  }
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
