// What the runner reads before a run and how it names a fault in it: a
// scheme file that opens but cannot be read, a language file with more
// than one bad line, and a --csv folder that names the scheme's own folder
// under another spelling.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "tests/tools/runner_fixture.h"

namespace runner_test {
namespace {

using ::testing::HasSubstr;

// The process's own memory opens but gives an error at its first byte:
// the reason is the read's, not a JSON syntax error on the empty text.
TEST_F(RunnerTest, ASchemeFileThatCannotBeReadIsNamedWithTheReason) {
  EXPECT_EQ(Main({"/proc/self/mem"}), w38run::kExitSchemeError);
  EXPECT_EQ(err, "/proc/self/mem: cannot be read: " + std::string(std::strerror(EIO)) + "\n");
  EXPECT_EQ(out, "");
}

// The first bad line is the one to mend first; a later one may follow
// from it.
TEST_F(RunnerTest, ALanguageFileIsNamedByItsFirstBadLine) {
  const std::string scheme = Write("s.json", kTiny);
  const std::string file = Write("Bad.lang",
                                 "[Messages]\nSemiAutoModelWriteError = bad \\q escape\n"
                                 "SemiAutoModelBackupError = fine\nno equals sign\n");
  EXPECT_EQ(Main({scheme, "--language", file}), w38run::kExitSchemeError);
  EXPECT_EQ(err, file + ": line 2: bad escape\n");
  EXPECT_EQ(out, "");
}

// A NUL byte would end the text for the JSON library and for the blocks,
// so what follows it would be dropped unseen: the file is refused at its
// first NUL, wherever it stands, and nothing is run.
TEST_F(RunnerTest, ASchemeOrLanguageFileHoldingANulByteIsRefusedAtTheByte) {
  const std::string scheme = Write("s.json", kTiny);
  const std::string nul(1, '\0');
  const struct {
    std::string text;
    bool language;
    std::string place;  // behind "<file>: "
  } cases[] = {
      // A whole scheme and, after a NUL, what would be refused on its own.
      {std::string(kTiny) + "\n" + nul + "garbage {{{", false, "line 4, column 1"},
      {nul + kTiny, false, "line 1, column 1"},
      {R"({"deliverables": ["argmax4-)" + nul + R"(model"]})", false, "line 1, column 28"},
      {"[Messages]\nSemiAutoModelWriteError = fine" + nul + "\nno equals sign\n", true, "line 2, column 31"},
      {"\xEF\xBB\xBF" + nul + "[Messages]\n", true, "line 1, column 4"},
  };
  for (const auto& c : cases) {
    const std::string file = Write(c.language ? "Nul.lang" : "nul.json", c.text);
    const std::vector<std::string> args =
        c.language ? std::vector<std::string>{scheme, "--language", file} : std::vector<std::string>{file};
    EXPECT_EQ(Main(args), w38run::kExitSchemeError) << c.place;
    EXPECT_EQ(err, file + ": " + c.place + ": a NUL byte, which no " +
                       (c.language ? "language file" : "JSON text") +
                       " holds (is the file UTF-16, or no text?)\n");
    EXPECT_EQ(out, "");
  }
}

// The tables are compared with the scheme as files: a folder spelled with
// "." or "..", or reached through a link, is still the scheme's folder.
TEST_F(RunnerTest, ACsvFolderSpelledOtherwiseStillMayNotOverwriteTheScheme) {
  const std::string scheme = Write("tables/agent.MaximaMatrix.csv", kTiny);
  const std::string alias = Folder() + "/alias";
  ASSERT_EQ(symlink((Folder() + "/tables").c_str(), alias.c_str()), 0);
  for (const std::string& dir :
       {Folder() + "/./tables", Folder() + "/gone/../tables", alias}) {
    SCOPED_TRACE(dir);
    EXPECT_EQ(Main({scheme, "--csv", dir}), w38run::kExitUsage);
    EXPECT_THAT(err, HasSubstr("--csv " + dir +
                               ": its table agent.MaximaMatrix.csv would overwrite the scheme "
                               "file " + scheme + "\n"));
    EXPECT_EQ(out, "");
    std::string text;
    ASSERT_TRUE(testhost::readFile(scheme, &text));
    ASSERT_EQ(text, kTiny);  // once overwritten, the other spellings show nothing
  }
}

}  // namespace
}  // namespace runner_test
