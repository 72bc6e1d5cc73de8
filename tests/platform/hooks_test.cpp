// A host executable that exports the platform hooks: its clock (the tick
// record, the tick hook), its export filter and its file-call hook take over.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <time.h>

#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/host_hooks.h"
#include "platform/kernel.h"
#include "tests/platform/temp_folder.h"

namespace {

// While false, the tick hook declines and the layer uses its own clock.
bool clockAnswers = false;
// The value the tick hook hands back while it answers.
uint32_t clockTicks = 0;
// Counts calls into the tick hook, so a test can show the hook was skipped.
int hookReads = 0;
// Starts in ask-hook mode with ticks 0; TearDown puts the mode back after each test.
PlatformTickRecord tickRecord{{0}, {kPlatformTickAskHook}};
// Names the export filter reports as hidden.
std::set<std::string> hiddenNames;
// The file calls asked about (kind, bytes), and the answer for each kind.
std::vector<std::pair<int32_t, uint32_t>> fileCalls;
// Answer per call kind 0 to 4; TearDown resets each one to kPlatformFileProceed.
int32_t fileAnswer[5] = {};
// The failures the layer reported as returned, by kind.
std::vector<int32_t> failuresReturned;

}  // namespace

extern "C" {
// Returns 0 to decline; otherwise it stores clockTicks and returns 1.
__attribute__((visibility("default"))) int32_t PlatformHostTickCount(uint32_t* ticks) {
  ++hookReads;
  if (!clockAnswers) return 0;
  *ticks = clockTicks;
  return 1;
}

__attribute__((visibility("default"))) const PlatformTickRecord* PlatformHostTickRecord(void) {
  return &tickRecord;
}

// Returns 1 for visible and 0 for a name listed in hiddenNames.
__attribute__((visibility("default"))) int32_t PlatformHostExportVisible(const char* name) {
  return hiddenNames.count(name) == 0 ? 1 : 0;
}

// Records every call with its byte count; kinds outside 0 to 4 always get kPlatformFileProceed.
__attribute__((visibility("default"))) int32_t PlatformHostFileCall(int32_t call, uint32_t bytes) {
  fileCalls.emplace_back(call, bytes);
  return call >= 0 && call < 5 ? fileAnswer[call] : kPlatformFileProceed;
}

__attribute__((visibility("default"))) void PlatformHostFileFailed(int32_t call) {
  failuresReturned.push_back(call);
}

// Two exported functions with no body, whose addresses GetProcAddress on the host must return.
__attribute__((visibility("default"))) void PlatformTestServiceA(void) {}
__attribute__((visibility("default"))) void PlatformTestServiceB(void) {}
}

// The names the layer looks up must be these functions, with these types.
static_assert(std::is_same<decltype(&PlatformHostTickCount), PlatformHostTickCountFn>::value,
              "tick hook type");
static_assert(std::is_same<decltype(&PlatformHostTickRecord), PlatformHostTickRecordFn>::value,
              "tick record hook type");
static_assert(std::is_same<decltype(&PlatformHostExportVisible), PlatformHostExportVisibleFn>::value,
              "export hook type");
static_assert(std::is_same<decltype(&PlatformHostFileCall), PlatformHostFileCallFn>::value,
              "file hook type");
static_assert(std::is_same<decltype(&PlatformHostFileFailed), PlatformHostFileFailedFn>::value,
              "file failure hook type");

namespace {

// The hooks read process-wide globals, so TearDown resets all of them, so that no test inherits
// another's clock mode, hidden names, file answers or recorded calls.
class HostHooks : public ::testing::Test {
 protected:
  void TearDown() override {
    clockAnswers = false;
    tickRecord.mode.store(kPlatformTickAskHook);
    hiddenNames.clear();
    fileCalls.clear();
    failuresReturned.clear();
    for (int32_t& answer : fileAnswer) answer = kPlatformFileProceed;
  }
};

TEST_F(HostHooks, TheHostClockIsReadAtEveryCallWhileItAnswers) {
  clockAnswers = true;
  // The jump from 0xFFFFFFF0 to 5 shows that the hook's value is returned as it is, even across a
  // wrap.
  const uint32_t values[] = {0, 2000, 0xFFFFFFF0u, 5};  // a wrap passes through
  for (uint32_t value : values) {
    clockTicks = value;
    EXPECT_EQ(value, GetTickCount());
  }
  // A host clock that declines hands back to the monotonic clock.
  clockAnswers = false;
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  // The coarse monotonic time in milliseconds, cut to 32 bits as GetTickCount is.
  const uint32_t before = static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000u +
                                                static_cast<uint64_t>(now.tv_nsec) / 1000000u);
  const uint32_t ticks = GetTickCount();
  // Unsigned subtraction keeps the difference small even if the 32-bit count wraps between the two
  // reads.
  EXPECT_LT(ticks - before, 1000u);
}

TEST_F(HostHooks, ThePlainTickRecordIsReadWithoutAskingTheHook) {
  clockAnswers = true;
  clockTicks = 17;
  // In plain mode the ticks field of the record is returned directly, so the hook, although still
  // answering 17, must not be called.
  tickRecord.mode.store(kPlatformTickPlain);
  hookReads = 0;
  for (uint32_t value : {40u, 0xFFFFFFFFu, 0u}) {
    tickRecord.ticks.store(value);
    EXPECT_EQ(value, GetTickCount());
  }
  EXPECT_EQ(0, hookReads);
  // Out of plain mode the hook answers again, at every read.
  tickRecord.mode.store(kPlatformTickAskHook);
  EXPECT_EQ(17u, GetTickCount());
  EXPECT_EQ(17u, GetTickCount());
  // Two reads call the hook twice, so its answer is not cached.
  EXPECT_EQ(2, hookReads);
}

TEST_F(HostHooks, AHiddenNameIsMissingFromTheHostOnly) {
  // A null name gives the host executable itself, the only module the export filter applies to.
  KHANDLE host = GetModuleHandleA(nullptr);
  ASSERT_NE(nullptr, host);
  const K_FARPROC a = reinterpret_cast<K_FARPROC>(&PlatformTestServiceA);
  const K_FARPROC b = reinterpret_cast<K_FARPROC>(&PlatformTestServiceB);
  EXPECT_EQ(a, GetProcAddress(host, "PlatformTestServiceA"));

  // strlen is hidden too, yet libc below must still give it, since only the host is filtered.
  hiddenNames = {"PlatformTestServiceA", "strlen"};
  EXPECT_EQ(nullptr, GetProcAddress(host, "PlatformTestServiceA"));
  EXPECT_EQ(K_ERROR_PROC_NOT_FOUND, GetLastError());
  EXPECT_EQ(b, GetProcAddress(host, "PlatformTestServiceB"));
  // Other modules are not filtered.
  KHANDLE libc = GetModuleHandleA("libc.so.6");
  ASSERT_NE(nullptr, libc);
  EXPECT_NE(nullptr, GetProcAddress(libc, "strlen"));

  hiddenNames.clear();
  EXPECT_EQ(a, GetProcAddress(host, "PlatformTestServiceA"));
}

// Every call that touches a file asks the hook first; a failure changes
// nothing on disk, and a short write leaves half of the bytes, as a disk
// that fills up does. Each failure the hook chose is reported as it is
// returned, and only those.
TEST_F(HostHooks, TheFileHookSeesEveryFileCallAndFailsTheOnesItChooses) {
  TempFolder dir;
  ASSERT_TRUE(dir.ok());
  const std::string a = dir / "a.txt", b = dir / "b.txt";
  KDWORD done = 0;
  char buffer[16] = {};

  KHANDLE f = CreateFileA(a.c_str(), K_GENERIC_READ | K_GENERIC_WRITE, 0, nullptr, K_CREATE_NEW,
                          K_FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(K_INVALID_HANDLE_VALUE, f);
  ASSERT_TRUE(WriteFile(f, "0123456789", 10, &done, nullptr));
  ASSERT_EQ(0u, SetFilePointer(f, 0, nullptr, K_FILE_BEGIN));
  ASSERT_TRUE(ReadFile(f, buffer, 16, &done, nullptr));
  ASSERT_TRUE(CloseHandle(f));
  ASSERT_TRUE(MoveFileA(a.c_str(), b.c_str()));
  ASSERT_TRUE(DeleteFileA(b.c_str()));
  // Read reports the 16 bytes asked for, not the 10 it got; the seek and the close call no hook.
  const std::vector<std::pair<int32_t, uint32_t>> seen = {
      {kPlatformFileCreate, 0}, {kPlatformFileWrite, 10}, {kPlatformFileRead, 16},
      {kPlatformFileMove, 0},   {kPlatformFileDelete, 0}};
  EXPECT_EQ(seen, fileCalls);
  EXPECT_TRUE(failuresReturned.empty());

  WriteTextFile(a, "old");
  fileAnswer[kPlatformFileCreate] = kPlatformFileFail;
  // CREATE_ALWAYS would empty the file, so the unchanged "old" shows that the refused create
  // touched nothing.
  EXPECT_EQ(K_INVALID_HANDLE_VALUE, CreateFileA(a.c_str(), K_GENERIC_WRITE, 0, nullptr,
                                                K_CREATE_ALWAYS, K_FILE_ATTRIBUTE_NORMAL, nullptr));
  EXPECT_EQ(K_ERROR_ACCESS_DENIED, GetLastError());
  EXPECT_EQ("old", ReadTextFile(a));
  fileAnswer[kPlatformFileCreate] = kPlatformFileProceed;

  f = CreateFileA(a.c_str(), K_GENERIC_READ | K_GENERIC_WRITE, 0, nullptr, K_CREATE_ALWAYS,
                  K_FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(K_INVALID_HANDLE_VALUE, f);
  fileAnswer[kPlatformFileWrite] = kPlatformFileFail;
  done = 99;
  EXPECT_FALSE(WriteFile(f, "0123456789", 10, &done, nullptr));
  EXPECT_EQ(K_ERROR_DISK_FULL, GetLastError());
  EXPECT_EQ(0u, done);
  fileAnswer[kPlatformFileWrite] = kPlatformFileShort;
  // A short write of 9 bytes stores half of them, rounded down to 4, and still fails with
  // K_ERROR_DISK_FULL.
  EXPECT_FALSE(WriteFile(f, "0123456789", 9, &done, nullptr));
  EXPECT_EQ(K_ERROR_DISK_FULL, GetLastError());
  EXPECT_EQ(4u, done);
  fileAnswer[kPlatformFileWrite] = kPlatformFileProceed;
  ASSERT_EQ(0u, SetFilePointer(f, 0, nullptr, K_FILE_BEGIN));
  fileAnswer[kPlatformFileRead] = kPlatformFileFail;
  EXPECT_FALSE(ReadFile(f, buffer, 16, &done, nullptr));
  EXPECT_EQ(K_ERROR_GEN_FAILURE, GetLastError());
  EXPECT_EQ(0u, done);
  ASSERT_TRUE(CloseHandle(f));
  // The failed write stored nothing and the short one stored 4 bytes, so the file holds "0123".
  EXPECT_EQ("0123", ReadTextFile(a));

  fileAnswer[kPlatformFileMove] = kPlatformFileFail;
  fileAnswer[kPlatformFileDelete] = kPlatformFileFail;
  EXPECT_FALSE(MoveFileA(a.c_str(), b.c_str()));
  EXPECT_EQ(K_ERROR_ACCESS_DENIED, GetLastError());
  EXPECT_FALSE(DeleteFileA(a.c_str()));
  EXPECT_EQ(K_ERROR_ACCESS_DENIED, GetLastError());
  EXPECT_TRUE(Exists(a));
  EXPECT_FALSE(Exists(b));
  // Six failures were chosen and each is reported once, in call order; the calls that proceeded
  // report nothing.
  const std::vector<int32_t> returned = {kPlatformFileCreate, kPlatformFileWrite,
                                         kPlatformFileWrite,  kPlatformFileRead,
                                         kPlatformFileMove,   kPlatformFileDelete};
  EXPECT_EQ(returned, failuresReturned);
}

}  // namespace
