// Modules, the tick clock without a host hook, and the library lifetime.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <time.h>

#include <string>
#include <vector>

#include "platform/kernel.h"
#include "platform/lifetime.h"

extern "C" __attribute__((visibility("default"))) int PlatformTestExported(void) { return 38; }

namespace {

std::vector<std::string> lifetimeEvents;
std::vector<const void*> entryModules;

uint32_t CoarseMilliseconds() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000u +
                               static_cast<uint64_t>(now.tv_nsec) / 1000000u);
}

}  // namespace

// Called by the lifetime probe library.
extern "C" __attribute__((visibility("default"))) void PlatformTestLifetimeEvent(
    const char* event, const void* module) {
  lifetimeEvents.push_back(event);
  if (module != nullptr) entryModules.push_back(module);
}

namespace {

TEST(Modules, TheExecutableIsTheNullModule) {
  KHANDLE host = GetModuleHandleA(nullptr);
  ASSERT_NE(nullptr, host);
  EXPECT_EQ(host, GetModuleHandleA(nullptr));
  EXPECT_EQ(reinterpret_cast<K_FARPROC>(&PlatformTestExported),
            GetProcAddress(host, "PlatformTestExported"));
  EXPECT_EQ(nullptr, GetProcAddress(host, "PlatformTestNotExported"));
  EXPECT_EQ(K_ERROR_PROC_NOT_FOUND, GetLastError());
  // An ordinal is not a name and must not be read as one.
  EXPECT_EQ(nullptr, GetProcAddress(host, reinterpret_cast<const char*>(1)));
  EXPECT_EQ(K_ERROR_PROC_NOT_FOUND, GetLastError());
  EXPECT_EQ(nullptr, GetProcAddress(nullptr, "PlatformTestExported"));
}

TEST(Modules, NamedModulesMustAlreadyBeLoaded) {
  KHANDLE libc = GetModuleHandleA("libc.so.6");
  ASSERT_NE(nullptr, libc);
  EXPECT_NE(nullptr, GetProcAddress(libc, "strlen"));
  EXPECT_EQ(nullptr, GetModuleHandleA("libw38-never-loaded.so"));
  EXPECT_EQ(K_ERROR_MOD_NOT_FOUND, GetLastError());
}

TEST(TickCount, WithoutAHostHookFollowsTheMonotonicClock) {
  for (int i = 0; i < 3; ++i) {
    const uint32_t before = CoarseMilliseconds();
    const uint32_t ticks = GetTickCount();
    const uint32_t after = CoarseMilliseconds();
    // Modular arithmetic, so the check holds across a wrap as well.
    EXPECT_LE(ticks - before, after - before);
  }
}

// The probe library defines two static objects and then the lifetime; its
// LibraryEntry reports the module it was given.
TEST(LibraryLifetime, EntryRunsAfterStaticObjectsAreBuiltAndBeforeTheyGo) {
  lifetimeEvents.clear();
  entryModules.clear();
  void* probe = dlopen(W38_LIFETIME_PROBE, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(nullptr, probe) << dlerror();
  const std::vector<std::string> loaded = {"build provider 0", "build provider 1",
                                           "entry 1"};
  EXPECT_EQ(loaded, lifetimeEvents);
  void* inside = dlsym(probe, "PlatformProbeMarker");
  ASSERT_NE(nullptr, inside);
  Dl_info info;
  ASSERT_NE(0, dladdr(inside, &info));
  ASSERT_EQ(1u, entryModules.size());
  EXPECT_EQ(info.dli_fbase, entryModules[0]);
  EXPECT_EQ(info.dli_fbase, PlatformModuleOf(inside));

  lifetimeEvents.clear();
  ASSERT_EQ(0, dlclose(probe));
  const std::vector<std::string> unloaded = {"entry 0", "destroy provider 1",
                                             "destroy provider 0"};
  EXPECT_EQ(unloaded, lifetimeEvents);
  ASSERT_EQ(2u, entryModules.size());
  EXPECT_EQ(entryModules[0], entryModules[1]);
}

}  // namespace
