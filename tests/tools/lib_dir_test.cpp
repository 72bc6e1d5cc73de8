// The deliverables' folders: an entry under a deliverable's name in a
// --lib-dir folder is that folder's answer, and one that is no readable
// library file is refused, naming it and what it is, rather than passed
// over for a later folder; a --lib-dir the runner cannot search is the
// command line's error.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/tools/runner_fixture.h"

namespace runner_test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// A folder outside the stand-in's tree (which only its owner may enter),
// open to every user, removed with what it holds.
class OpenFolder {
 public:
  OpenFolder() {
    std::string templ = (std::filesystem::temp_directory_path() / "w38-libdirs-XXXXXX").string();
    if (mkdtemp(&templ[0])) path = templ;
    if (!path.empty()) chmod(path.c_str(), 0755);
  }
  ~OpenFolder() {
    if (path.empty()) return;
    std::error_code ec;
    // Rights taken away by a test are given back, so that all of it goes.
    for (auto it = std::filesystem::recursive_directory_iterator(path, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
      if (!it->is_symlink(ec)) chmod(it->path().c_str(), 0755);
    std::filesystem::remove_all(path, ec);
  }
  OpenFolder(const OpenFolder&) = delete;
  OpenFolder& operator=(const OpenFolder&) = delete;
  std::string path;
};

// For its scope the process acts as an unprivileged user when it runs as
// root (as CI does): root reads a file or folder whatever its mode, so a
// missing right is one only for another user. An unprivileged test user
// is left as it is.
class AsUnprivilegedUser {
 public:
  AsUnprivilegedUser() {
    if (geteuid() != 0) return;
    switched_ = setegid(65534) == 0 && seteuid(65534) == 0;
  }
  ~AsUnprivilegedUser() {
    if (!switched_) return;
    EXPECT_EQ(seteuid(0), 0);
    EXPECT_EQ(setegid(0), 0);
  }
  AsUnprivilegedUser(const AsUnprivilegedUser&) = delete;
  AsUnprivilegedUser& operator=(const AsUnprivilegedUser&) = delete;
  bool ready() const { return switched_ || geteuid() != 0; }

 private:
  bool switched_ = false;
};

// Every entry that is there but is no regular file, or link to one:
// refused with what it is, exit 1, for a scheme and for --describe, though
// the runner's own folder (searched later) holds the library; a file the
// user may not read is refused by the loader, with the reason.
TEST_F(RunnerTest, ALibDirEntryThatIsNoLibraryFileIsRefusedNotPassedOver) {
  const std::string scheme = Write("s.json", kTiny);
  const std::string real = DELIVERABLES_DIR "/argmax4-model.so";
  const std::string tail =
      ", not a library file; a deliverable comes from the first folder that holds its name, and no "
      "later folder is looked in (remove or rename it, or leave that folder out)\n";
  OpenFolder top;
  ASSERT_FALSE(top.path.empty());
  const struct {
    const char* name;
    void (*make)(const std::string& entry, const std::string& real);
    const char* what;   // "" for the loader's refusal of a file it cannot open
    bool unprivileged;  // the case needs a user without the rights root has
  } cases[] = {
      {"folder", [](const std::string& e, const std::string&) { std::filesystem::create_directory(e); },
       "is a folder", false},
      {"loop", [](const std::string& e, const std::string&) { (void)!symlink("argmax4-model.so", e.c_str()); },
       "is a symbolic link loop", false},
      {"pipe", [](const std::string& e, const std::string&) { (void)!mkfifo(e.c_str(), 0644); },
       "is a named pipe", false},
      {"zero", [](const std::string& e, const std::string&) { (void)!symlink("/dev/zero", e.c_str()); },
       "is a symbolic link to a device", false},
      {"dangling", [](const std::string& e, const std::string&) { (void)!symlink("gone.so", e.c_str()); },
       "is a symbolic link to nothing", false},
      {"unreadable",
       [](const std::string& e, const std::string& r) {
         std::filesystem::copy_file(r, e);
         chmod(e.c_str(), 0);
       },
       "", true},
  };
  for (const auto& c : cases) {
    const std::string dir = top.path + "/" + c.name;
    const std::string entry = dir + "/argmax4-model.so";
    ASSERT_TRUE(std::filesystem::create_directory(dir));
    chmod(dir.c_str(), 0755);
    c.make(entry, real);
    const std::string message =
        *c.what ? entry + ": " + c.what + tail
                : "cannot load argmax4-model from " + entry + ": cannot be opened: Permission denied\n";
    {
      AsUnprivilegedUser user;
      ASSERT_TRUE(user.ready());
      // --describe with no language file writes nothing: it runs as that
      // user, the stand-in's tree already made.
      EXPECT_EQ(Main({"--describe", "argmax4-model", "--language", "none", "--lib-dir", dir}),
                w38run::kExitSchemeError)
          << c.name;
      EXPECT_EQ(err, message);
      EXPECT_EQ(out, "");
    }
    if (c.unprivileged && geteuid() == 0) continue;  // the run writes where only root may
    EXPECT_EQ(Main({scheme, "--lib-dir", dir}), w38run::kExitSchemeError) << c.name;
    EXPECT_THAT(err, HasSubstr(scheme + ": deliverables[0]: " + message)) << c.name;
    EXPECT_THAT(out, Not(HasSubstr("deliverable argmax4-model: " + real)));
  }

  // A link to the library is the library.
  const std::string linked = top.path + "/linked";
  ASSERT_TRUE(std::filesystem::create_directory(linked));
  ASSERT_EQ(symlink(real.c_str(), (linked + "/argmax4-model.so").c_str()), 0);
  EXPECT_EQ(Main({scheme, "--lib-dir", linked}), w38run::kExitOk) << err;
  EXPECT_THAT(out, HasSubstr("deliverable argmax4-model: " + linked + "/argmax4-model.so\n"));
}

// A --lib-dir the runner cannot search is refused before anything is
// read: the deliverables in it would be passed over unseen. One it may
// search but not list serves: a deliverable is looked up by name.
TEST_F(RunnerTest, ALibDirTheRunnerCannotSearchIsACommandLineError) {
  OpenFolder top;
  ASSERT_FALSE(top.path.empty());
  const struct {
    const char* name;
    mode_t mode;
    bool refused;
  } cases[] = {{"closed", 0, true}, {"unsearchable", 0644, true}, {"unlisted", 0311, false}};
  for (const auto& c : cases) {
    const std::string dir = top.path + "/" + c.name;
    ASSERT_TRUE(std::filesystem::create_directory(dir));
    std::filesystem::copy_file(DELIVERABLES_DIR "/argmax4-model.so", dir + "/argmax4-model.so");
    chmod(dir.c_str(), c.mode);
    AsUnprivilegedUser user;
    ASSERT_TRUE(user.ready());
    const int code = Main({"--describe", "argmax4-model", "--language", "none", "--lib-dir", dir});
    if (!c.refused) {
      EXPECT_EQ(code, w38run::kExitOk) << c.name << ": " << err;
      EXPECT_THAT(out, HasSubstr("argmax4-model: variables"));
      continue;
    }
    EXPECT_EQ(code, w38run::kExitUsage) << c.name;
    EXPECT_EQ(err, "--lib-dir " + dir +
                       ": the folder cannot be searched for deliverables: Permission denied (give it the "
                       "search right, x, or name another folder)\n");
    EXPECT_EQ(out, "");
  }
}

}  // namespace
}  // namespace runner_test
