// A host executable that exports the platform hooks: its clock (the tick
// record, the tick hook) and its export filter take over.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <time.h>

#include <set>
#include <string>
#include <type_traits>

#include "platform/host_hooks.h"
#include "platform/kernel.h"

namespace {

bool clockAnswers = false;
uint32_t clockTicks = 0;
int hookReads = 0;
PlatformTickRecord tickRecord{{0}, {kPlatformTickAskHook}};
std::set<std::string> hiddenNames;

}  // namespace

extern "C" {
__attribute__((visibility("default"))) int32_t PlatformHostTickCount(uint32_t* ticks) {
  ++hookReads;
  if (!clockAnswers) return 0;
  *ticks = clockTicks;
  return 1;
}

__attribute__((visibility("default"))) const PlatformTickRecord* PlatformHostTickRecord(void) {
  return &tickRecord;
}

__attribute__((visibility("default"))) int32_t PlatformHostExportVisible(const char* name) {
  return hiddenNames.count(name) == 0 ? 1 : 0;
}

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

namespace {

class HostHooks : public ::testing::Test {
 protected:
  void TearDown() override {
    clockAnswers = false;
    tickRecord.mode.store(kPlatformTickAskHook);
    hiddenNames.clear();
  }
};

TEST_F(HostHooks, TheHostClockIsReadAtEveryCallWhileItAnswers) {
  clockAnswers = true;
  const uint32_t values[] = {0, 2000, 0xFFFFFFF0u, 5};  // a wrap passes through
  for (uint32_t value : values) {
    clockTicks = value;
    EXPECT_EQ(value, GetTickCount());
  }
  // A host clock that declines hands back to the monotonic clock.
  clockAnswers = false;
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  const uint32_t before = static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000u +
                                                static_cast<uint64_t>(now.tv_nsec) / 1000000u);
  const uint32_t ticks = GetTickCount();
  EXPECT_LT(ticks - before, 1000u);
}

TEST_F(HostHooks, ThePlainTickRecordIsReadWithoutAskingTheHook) {
  clockAnswers = true;
  clockTicks = 17;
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
  EXPECT_EQ(2, hookReads);
}

TEST_F(HostHooks, AHiddenNameIsMissingFromTheHostOnly) {
  KHANDLE host = GetModuleHandleA(nullptr);
  ASSERT_NE(nullptr, host);
  const K_FARPROC a = reinterpret_cast<K_FARPROC>(&PlatformTestServiceA);
  const K_FARPROC b = reinterpret_cast<K_FARPROC>(&PlatformTestServiceB);
  EXPECT_EQ(a, GetProcAddress(host, "PlatformTestServiceA"));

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

}  // namespace
