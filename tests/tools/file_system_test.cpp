// The runner's calls of the system as its logic relies on them, on every
// system the runner is built for: a file's identity tells two files apart
// and finds one file under two spellings, an output replaces its target
// byte for byte, paths are taken apart as the system spells them, and the
// test clock is refused where the libraries cannot see it.
#include <cerrno>
#include <filesystem>
#include <string>

#include "tests/tools/runner_fixture.h"
#include "tools/file_system.h"
#include "tools/output_file.h"
#include "tools/path_text.h"
#include "tools/process.h"

namespace runner_test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using w38run::FileKind;
using w38run::FileStatus;

TEST(PathText, FolderOfAndJoinedPathSplitAndJoinAtTheSystemsSeparators) {
  const std::string s(1, w38run::kSeparator);
  const struct {
    std::string path, folder;
  } folders[] = {
      {"/a/b", "/a"}, {"/a", "/"}, {"a", ""}, {"a//b", "a"}, {"/a/b/", "/a/b"}, {"a" + s + "b", "a"}, {"/", "/"},
  };
  for (const auto& c : folders) EXPECT_EQ(w38run::folderOf(c.path), c.folder) << c.path;
  EXPECT_EQ(w38run::joinedPath("a", "b"), "a" + s + "b");
  EXPECT_EQ(w38run::joinedPath("a/", "b"), "a/b");
  EXPECT_EQ(w38run::joinedPath("", "b"), "b");
}

TEST_F(RunnerTest, AFilesIdentityIsTheFileUnderEverySpellingAndNoOther) {
  const std::string a = Write("a.txt", "a"), b = Write("b.txt", "b");
  FileStatus sa, sb, again, folder;
  ASSERT_TRUE(w38run::statusOf(a, &sa));
  ASSERT_TRUE(w38run::statusOf(b, &sb));
  ASSERT_TRUE(w38run::statusOf(Folder() + "/./" + "a.txt", &again));
  ASSERT_TRUE(w38run::statusOf(Folder(), &folder));
  EXPECT_EQ(sa.kind, FileKind::Regular);
  EXPECT_EQ(sa.size, 1u);
  EXPECT_EQ(folder.kind, FileKind::Folder);
  EXPECT_TRUE(w38run::sameFile(sa, again));
  // The C runtime of Windows gives every file the same st_ino: an identity
  // built on it would take b for a.
  EXPECT_FALSE(w38run::sameFile(sa, sb));
  EXPECT_FALSE(w38run::sameFile(sa, folder));
  FileStatus none;
  EXPECT_FALSE(w38run::statusOf(Folder() + "/missing", &none));
  EXPECT_EQ(errno, ENOENT);
}

TEST_F(RunnerTest, AnOutputReplacesItsTargetByteForByteAndLeavesNoTemporaryFile) {
  const std::string target = Write("out.txt", "the earlier file, longer than the new one\n");
  // Line ends and a byte no text mode keeps as it is.
  const std::string text = std::string("a\nb\r\n\x1a") + std::string(3 << 20, 'x') + "\n";
  w38run::StagedFile file;
  std::string error;
  ASSERT_TRUE(file.open(target, w38run::absolutePath(target), &error)) << error;
  file.append(text);
  ASSERT_TRUE(file.finish(&error)) << error;
  ASSERT_TRUE(file.place(&error)) << error;
  std::string back;
  ASSERT_TRUE(testhost::readFile(target, &back));
  EXPECT_TRUE(back == text) << "read back " << back.size() << " bytes of " << text.size();
  int entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(Folder())) entries += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(entries, 1);
}

TEST_F(RunnerTest, TheTestClockIsRefusedWhereTheLibrariesReadTheSystemsClock) {
  const std::string scheme = Write("clock.json", R"({"deliverables": ["simplecalc4-model"], "blocks": [
      {"name": "f", "model": "simplecalc4-model", "inputs": {"y": 1, "gamma": 1, "r": 1}}],
      "run": {"max_steps": 3, "clock_step_ms": 10}})");
  const int code = Main({scheme});
  if (const char* why = w38run::clockStepUnavailable()) {
    EXPECT_EQ(code, w38run::kExitSchemeError);
    EXPECT_THAT(err, HasSubstr("run.clock_step_ms: "));
    EXPECT_THAT(err, HasSubstr(why));
    EXPECT_THAT(out, Not(HasSubstr("deliverable ")));  // refused before anything was loaded
  } else {
    EXPECT_EQ(code, w38run::kExitOk) << err;
  }
}

}  // namespace
}  // namespace runner_test
