// The stand-in's folder is removed at the end of a run without a word only
// when it is gone: each call of the removal (opening a folder, reading it,
// removing an entry) made to fail in turn, the removal goes on with the
// rest of the tree, leaves only the entry it failed on (and what is in it
// and above it), and names that entry with the system's reason; the host's
// reset says so on stderr.
//
// The calls are seen by this test's own openat, getdents64, unlinkat and
// rmdir, which stand in for the C library's in the test's process and hand
// each call on, or fail the n-th one while a removal is watched.
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "testhost/folders.h"
#include "testhost/paths.h"
#include "testhost/testhost.h"

namespace removal_test {
namespace {

struct Watch {
  bool on = false;
  int failAt = 0;  // the call that fails with EIO (0: none)
  int seen = 0;
  int failed = 0;
};
Watch watch;

// A watched call: false when it is the one to fail (errno set).
bool Allowed() {
  if (!watch.on) return true;
  if (++watch.seen != watch.failAt) return true;
  ++watch.failed;
  errno = EIO;
  return false;
}

}  // namespace
}  // namespace removal_test

template <typename F>
F Real(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

extern "C" int openat(int dir, const char* path, int flags, ...) {
  using OpenAt = int (*)(int, const char*, int, ...);
  static const OpenAt real = Real<OpenAt>("openat");
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list args;
    va_start(args, flags);
    mode = static_cast<mode_t>(va_arg(args, int));
    va_end(args);
  }
  if (!removal_test::Allowed()) return -1;
  return real(dir, path, flags, mode);
}

extern "C" ssize_t getdents64(int fd, void* buffer, size_t size) {
  using GetDents = ssize_t (*)(int, void*, size_t);
  static const GetDents real = Real<GetDents>("getdents64");
  if (!removal_test::Allowed()) return -1;
  return real(fd, buffer, size);
}

extern "C" int unlinkat(int dir, const char* path, int flags) noexcept {
  using UnlinkAt = int (*)(int, const char*, int);
  static const UnlinkAt real = Real<UnlinkAt>("unlinkat");
  if (!removal_test::Allowed()) return -1;
  return real(dir, path, flags);
}

extern "C" int rmdir(const char* path) noexcept {
  using Rmdir = int (*)(const char*);
  static const Rmdir real = Real<Rmdir>("rmdir");
  if (!removal_test::Allowed()) return -1;
  return real(path);
}

namespace removal_test {
namespace {

// Every path under root (root itself too) that is there.
std::set<std::string> PathsUnder(const std::string& root) {
  std::set<std::string> paths;
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::symlink_status(root, ec))) return paths;
  paths.insert(root);
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    paths.insert(it->path().string());
  return paths;
}

// a is b, or lies in it.
bool Within(const std::string& a, const std::string& b) {
  return a == b || (a.size() > b.size() && a.compare(0, b.size(), b) == 0 && a[b.size()] == '/');
}

// A tree as the stand-in's holds: nested folders, files, an empty folder
// and a link to a file outside, which stays.
void MakeTree(const std::string& root, const std::string& outside) {
  for (const char* file : {"a.txt", "zel/b.txt", "zel/include/Models/c.mdl", "zel/include/Models/d.res", "scheme/e"})
    ASSERT_TRUE(testhost::writeFile(root + "/" + file, "x"));
  std::filesystem::create_directories(root + "/zel/dll");
  ASSERT_EQ(symlink(outside.c_str(), (root + "/zel/link").c_str()), 0);
}

TEST(FolderRemovalSweepTest, EachFailedCallLeavesOnlyWhatItFailedOnAndNamesIt) {
  char pattern[] = "/tmp/w38-removal-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string base = pattern, outside = base + "/outside.txt";
  ASSERT_TRUE(testhost::writeFile(outside, "kept"));
  int faulted = 0;
  for (int n = 1; n < 1000; ++n) {
    SCOPED_TRACE("call " + std::to_string(n) + " failed");
    const std::string root = base + "/tree";
    MakeTree(root, outside);
    testhost::RemovalLeft left;
    watch = Watch();
    watch.failAt = n;
    watch.on = true;
    const bool removed = testhost::removeFolderTree(root.c_str(), &left);
    watch.on = false;
    const std::set<std::string> stayed = PathsUnder(root);
    if (watch.failed == 0) {
      EXPECT_TRUE(removed);
      EXPECT_EQ(left.failures, 0);
      EXPECT_TRUE(stayed.empty());
      break;
    }
    ++faulted;
    // A failure that cost nothing (the read of an empty folder, which then
    // went) is no loss, and nothing is told.
    if (removed) {
      EXPECT_EQ(left.failures, 0);
      EXPECT_TRUE(stayed.empty());
      continue;
    }
    ASSERT_EQ(left.failures, 1);
    EXPECT_EQ(left.error, EIO);
    const std::string named = left.path;
    EXPECT_EQ(stayed.count(named), 1u) << named << " is named but gone";
    // Only what the failed call was on stayed: the entry, what it holds,
    // and the folders above it.
    for (const std::string& p : stayed)
      EXPECT_TRUE(Within(p, named) || Within(named, p)) << p << " stayed though the failure was on " << named;
    // What the run says of it, in one line.
    char log[] = "/tmp/w38-removal-log-XXXXXX";
    const int fd = mkstemp(log);
    ASSERT_GE(fd, 0);
    testhost::tellFolderLeft(fd, root.c_str(), left);
    close(fd);
    std::string text;
    ASSERT_TRUE(testhost::readFile(log, &text));
    unlink(log);
    EXPECT_EQ(text, "warning: the stand-in's temporary folder " + root + " was left behind: " + named +
                        ": Input/output error; remove it by hand\n");
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  EXPECT_GT(faulted, 8);
  std::string text;
  EXPECT_TRUE(testhost::readFile(outside, &text));
  EXPECT_EQ(text, "kept");
  std::error_code ec;
  std::filesystem::remove_all(base, ec);
}

// The host's reset removes the stand-in's folder, and a part it cannot
// remove is told on stderr, counted when more than one call failed.
TEST(FolderRemovalSweepTest, TheStandInsFolderLeftBehindIsToldOnStderr) {
  const std::string root = testhost::testRoot();
  ASSERT_TRUE(testhost::writeFile(root + "/zel/x.txt", "x"));
  watch = Watch();
  watch.failAt = 1;  // the folder itself cannot be opened: all of it stays
  watch.on = true;
  testing::internal::CaptureStderr();
  testhost::host().reset();
  const std::string said = testing::internal::GetCapturedStderr();
  watch.on = false;
  EXPECT_EQ(said, "warning: the stand-in's temporary folder " + root + " was left behind: " + root +
                      ": Input/output error; remove it by hand\n");
  EXPECT_TRUE(testhost::fileExists(root + "/zel/x.txt"));

  testhost::RemovalLeft left;
  left.failures = 3;
  left.error = EACCES;
  std::strcpy(left.path, "/t/zel/a");
  char log[] = "/tmp/w38-removal-log-XXXXXX";
  const int fd = mkstemp(log);
  ASSERT_GE(fd, 0);
  testhost::tellFolderLeft(fd, "/t", left);
  close(fd);
  std::string text;
  ASSERT_TRUE(testhost::readFile(log, &text));
  unlink(log);
  EXPECT_EQ(text, "warning: the stand-in's temporary folder /t was left behind: /t/zel/a: Permission denied (and 2 "
                  "more failures); remove it by hand\n");
  EXPECT_TRUE(testhost::removeFolderTree(root.c_str()));
}

}  // namespace
}  // namespace removal_test
