// The runner's command line: outputs that would overwrite the scheme, the
// language file, a deliverable or another output, empty paths, a malformed
// language file, one that is no file or has no end, --lib-dir folders, the
// files the deliverables were loaded from, a file that cannot serve as one,
// and an exception in the run.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <new>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

#include "testhost/faults.h"
#include "tests/tools/runner_fixture.h"

namespace runner_test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

TEST_F(RunnerTest, AnOutputOntoTheSchemeOrTheLanguageFileIsRefusedBeforeAnythingIsWritten) {
  const std::string scheme = Write("s.json", kTiny);
  const std::string linked = Folder() + "/linked.json";
  ASSERT_EQ(link(scheme.c_str(), linked.c_str()), 0);
  const std::string inTables = Write("tables/agent.MaximaMatrix.csv", kTiny);
  const std::string language = Write("Other.lang", "[Messages]\nSemiAutoModelWriteError = no\n");
  const std::string tableLanguage = Write("words/agent.ArgMaxTable.csv", "[Messages]\n");
  // A link to a path through a folder still to be made and back.
  const std::string toScheme = Folder() + "/to-scheme.json";
  ASSERT_EQ(symlink("gone/../s.json", toScheme.c_str()), 0);
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{scheme, "--json", scheme}, "--json " + scheme + ": would overwrite the scheme file " + scheme},
      // The same file under another name (a hard link), and a path that
      // names it once normalised.
      {{scheme, "--json", linked}, "--json " + linked + ": would overwrite the scheme file"},
      {{scheme, "--json", Folder() + "/gone/../s.json"}, "would overwrite the scheme file " + scheme},
      {{scheme, "--json", toScheme}, "--json " + toScheme + ": would overwrite the scheme file " + scheme},
      {{scheme, "--csv", scheme}, "--csv " + scheme + ": the folder is the scheme file"},
      {{inTables, "--csv", Folder() + "/tables"},
       "--csv " + Folder() + "/tables: its table agent.MaximaMatrix.csv would overwrite the scheme file"},
      {{inTables, "--csv", Folder() + "/gone/../tables"}, "its table agent.MaximaMatrix.csv would overwrite the scheme"},
      {{scheme, "--language", language, "--json", language},
       "--json " + language + ": would overwrite the language file " + language},
      {{scheme, "--language", language, "--json", Folder() + "/gone/../Other.lang"},
       "would overwrite the language file " + language},
      {{scheme, "--language", tableLanguage, "--csv", Folder() + "/words"},
       "its table agent.ArgMaxTable.csv would overwrite the language file " + tableLanguage},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Main(c.args), w38run::kExitUsage) << c.message;
    EXPECT_THAT(err, HasSubstr(c.message));
    EXPECT_EQ(out, "") << c.message;  // refused before the run
    std::string text;
    ASSERT_TRUE(testhost::readFile(c.args[0], &text));
    EXPECT_EQ(text, kTiny) << c.message;
    EXPECT_FALSE(testhost::fileExists(Folder() + "/gone")) << c.message;
  }
  std::string text;
  ASSERT_TRUE(testhost::readFile(language, &text));
  EXPECT_EQ(text, "[Messages]\nSemiAutoModelWriteError = no\n");
  // Next to the scheme is fine.
  EXPECT_EQ(Main({scheme, "--json", Folder() + "/out.json", "--csv", Folder() + "/tables"}),
            w38run::kExitOk)
      << err;
  // The outputs go where they land: no folder is made for a part that ".."
  // takes away.
  EXPECT_EQ(Main({scheme, "--json", Folder() + "/gone/../made/out.json", "--csv", Folder() + "/gone/../csv"}),
            w38run::kExitOk)
      << err;
  EXPECT_TRUE(testhost::fileExists(Folder() + "/made/out.json"));
  EXPECT_TRUE(testhost::fileExists(Folder() + "/csv/agent.MaximaMatrix.csv"));
  EXPECT_FALSE(testhost::fileExists(Folder() + "/gone"));
}

TEST_F(RunnerTest, AnOutputOntoADeliverableOrAnotherOutputIsRefusedUnderAnySpelling) {
  const std::string scheme = Write("s.json", kTiny);
  // A deliverable of the test's own, found first, with other names for it.
  std::string library;
  ASSERT_TRUE(testhost::readFile(DELIVERABLES_DIR "/argmax4-model.so", &library));
  const std::string lib = Folder() + "/lib", so = Write("lib/argmax4-model.so", library);
  const std::string soLink = Folder() + "/so-link", soHard = Folder() + "/so-hard",
                    libLink = Folder() + "/lib-link", schemeLink = Folder() + "/scheme-link.json",
                    bad = Folder() + "/bad", t = Folder() + "/t";
  ASSERT_EQ(symlink(so.c_str(), soLink.c_str()), 0);
  ASSERT_EQ(link(so.c_str(), soHard.c_str()), 0);
  ASSERT_EQ(symlink(lib.c_str(), libLink.c_str()), 0);
  ASSERT_EQ(symlink(scheme.c_str(), schemeLink.c_str()), 0);
  Write("bad/notes.txt", "mine");
  ASSERT_EQ(symlink(so.c_str(), (bad + "/agent.MaximaMatrix.csv").c_str()), 0);
  // Links to files and folders still to be made, as the writes follow them.
  const std::string toTable = Folder() + "/to-table.json", toT = Folder() + "/to-t",
                    toSo = Folder() + "/to-so", twin = Folder() + "/twin";
  ASSERT_EQ(symlink("t/agent.MaximaMatrix.csv", toTable.c_str()), 0);
  ASSERT_EQ(symlink("t", toT.c_str()), 0);
  ASSERT_EQ(symlink("n/../lib/argmax4-model.so", toSo.c_str()), 0);
  // Two tables that are links to one file: one would replace the other.
  Write("twin-file", "");
  Write("twin/notes.txt", "mine");
  ASSERT_EQ(symlink("../twin-file", (twin + "/agent.MaximaMatrix.csv").c_str()), 0);
  ASSERT_EQ(symlink("../twin-file", (twin + "/agent.ArgMaxTable.csv").c_str()), 0);
  // Also two that the run writes one after the other (first, in the
  // middle, last).
  const std::string neighbours[][2] = {{"FuncInputsReady", "ArgMaxTable"},
                                       {"MaxValueTable", "MaximaMatrix"},
                                       {"MaximaGamma", "MaximaValue"}};
  for (const auto& pair : neighbours) {
    std::filesystem::create_directories(Folder() + "/" + pair[0]);
    for (const std::string& table : pair)
      ASSERT_EQ(symlink("../twin-file", (Folder() + "/" + pair[0] + "/agent." + table + ".csv").c_str()), 0);
  }
  const std::string overwritesSo = ": would overwrite the deliverable " + so + "\n";
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--json", so}, "--json " + so + overwritesSo},
      {{"--json", lib + "/./argmax4-model.so"}, overwritesSo},
      {{"--json", Folder() + "//lib//argmax4-model.so"}, overwritesSo},
      {{"--json", libLink + "/argmax4-model.so"}, overwritesSo},
      {{"--json", soLink}, "--json " + soLink + overwritesSo},
      {{"--json", soHard}, "--json " + soHard + overwritesSo},
      {{"--json", Folder() + "/n/../lib/argmax4-model.so"}, overwritesSo},
      {{"--json", toSo}, "--json " + toSo + overwritesSo},
      {{"--csv", bad}, "--csv " + bad + ": its table agent.MaximaMatrix.csv would overwrite the deliverable " + so},
      {{"--json", schemeLink}, "--json " + schemeLink + ": would overwrite the scheme file " + scheme},
      {{"--json", Folder() + "/./s.json"}, ": would overwrite the scheme file " + scheme},
      // One output onto the other, neither of them there yet.
      {{"--csv", t, "--json", t + "/agent.MaximaMatrix.csv"},
       "--json " + t + "/agent.MaximaMatrix.csv: would overwrite the table agent.MaximaMatrix.csv that --csv " +
           t + " writes\n"},
      {{"--csv", t + "/", "--json", Folder() + "/./t//agent.ArgMaxTable.csv"},
       ": would overwrite the table agent.ArgMaxTable.csv that --csv"},
      {{"--csv", t, "--json", toTable},
       "--json " + toTable + ": would overwrite the table agent.MaximaMatrix.csv that --csv " + t + " writes\n"},
      {{"--csv", t, "--json", toT + "/agent.ArgMaxTable.csv"},
       "--json " + toT + "/agent.ArgMaxTable.csv: would overwrite the table agent.ArgMaxTable.csv that --csv"},
      {{"--csv", toT, "--json", t + "/../t/agent.MaximaY.csv"}, ": would overwrite the table agent.MaximaY.csv"},
      {{"--csv", Folder() + "/n/../t", "--json", Folder() + "/n/../t/agent.MaximaY.csv"},
       ": would overwrite the table agent.MaximaY.csv"},
      // The tables are written first: one output through the other.
      {{"--json", t, "--csv", Folder() + "/n/../t/csv"},
       "--json " + t + ": --csv " + Folder() + "/n/../t/csv makes it a folder (name another file)\n"},
      {{"--csv", t, "--json", t + "/agent.ArgMaxTable.csv/x.json"},
       "--json " + t + "/agent.ArgMaxTable.csv/x.json: its folder would be the table agent.ArgMaxTable.csv that --csv " +
           t + " writes\n"},
      {{"--csv", twin}, "--csv " + twin + ": its tables agent.ArgMaxTable.csv and agent.MaximaMatrix.csv would be one file "},
      {{"--csv", Folder() + "/FuncInputsReady"},
       ": its tables agent.FuncInputsReady.csv and agent.ArgMaxTable.csv would be one file "},
      {{"--csv", Folder() + "/MaxValueTable"},
       ": its tables agent.MaxValueTable.csv and agent.MaximaMatrix.csv would be one file "},
      {{"--csv", Folder() + "/MaximaGamma"}, ": its tables agent.MaximaGamma.csv and agent.MaximaValue.csv would be one file "},
      {{"--csv", t, "--json", t + "/"}, "--json " + t + "/: is the folder --csv " + t + " writes to\n"},
      {{"--csv", libLink + "/../t", "--json", t}, ": is the folder --csv"},
      // An empty path names no file.
      {{"--json", ""}, "--json: the path is empty (name a file, or leave --json out)\n"},
      {{"--csv", ""}, "--csv: the path is empty (name a folder, or leave --csv out)\n"},
      {{"--language", ""}, "--language: the path is empty (name a language file, or 'none', or leave --language out)\n"},
      {{"--lib-dir", ""}, "--lib-dir: the path is empty (name a folder, or leave that --lib-dir out)\n"},
  };
  struct stat before;
  ASSERT_EQ(stat(so.c_str(), &before), 0);
  for (const auto& c : cases) {
    std::vector<std::string> args = {scheme, "--lib-dir", lib};
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(Main(args), w38run::kExitUsage) << c.message;
    EXPECT_THAT(err, HasSubstr(c.message));
    EXPECT_EQ(out, "") << c.message;  // refused before the run
    struct stat now;
    ASSERT_EQ(stat(so.c_str(), &now), 0);
    ASSERT_TRUE(now.st_ino == before.st_ino && now.st_size == before.st_size &&
                now.st_mtim.tv_sec == before.st_mtim.tv_sec && now.st_mtim.tv_nsec == before.st_mtim.tv_nsec)
        << c.message;
    EXPECT_FALSE(testhost::fileExists(t)) << c.message;
    EXPECT_FALSE(testhost::fileExists(Folder() + "/n")) << c.message;
  }
  std::string text;
  ASSERT_TRUE(testhost::readFile(so, &text));
  EXPECT_EQ(text, library);
  ASSERT_TRUE(testhost::readFile(scheme, &text));
  EXPECT_EQ(text, kTiny);

  // A path that begins with the other output's name is no path through it.
  const struct {
    std::string json, csv;
  } apart[] = {
      {Folder() + "/out", Folder() + "/out2"},
      {Folder() + "/t2/agent.MaximaMatrix.csv2", Folder() + "/t2"},
  };
  for (const auto& a : apart) {
    EXPECT_EQ(Main({scheme, "--json", a.json, "--csv", a.csv}), w38run::kExitOk) << a.json << "\n" << err;
    EXPECT_TRUE(testhost::fileExists(a.json)) << a.json;
    EXPECT_TRUE(testhost::fileExists(a.csv + "/agent.MaximaMatrix.csv")) << a.csv;
  }

  // Next to the deliverable is fine: the run loads it from there.
  EXPECT_EQ(Main({scheme, "--lib-dir", lib, "--json", lib + "/out.json", "--csv", lib}), w38run::kExitOk) << err;
  EXPECT_THAT(out, HasSubstr("deliverable argmax4-model: " + so + "\n"));
  EXPECT_TRUE(testhost::fileExists(lib + "/agent.MaximaMatrix.csv"));
  ASSERT_TRUE(testhost::readFile(so, &text));
  EXPECT_EQ(text, library);
}

TEST_F(RunnerTest, AMalformedLanguageFileIsNamedWithItsLineBeforeAnyRun) {
  const std::string scheme = Write("s.json", kTiny);
  const struct {
    std::string text;
    std::string message;  // behind "<file>: "
  } cases[] = {
      {"[Messages]\nSemiAutoModelWriteError = fine\nno equals sign\n",
       "line 3: neither a section nor an entry"},
      {"# texts\n[Messages]\nSemiAutoModelWriteError = bad \\q escape\n", "line 3: bad escape"},
      {"SemiAutoModelWriteError = before a section\n", "line 1: entry before any section"},
  };
  for (const auto& c : cases) {
    const std::string file = Write("Bad.lang", c.text);
    EXPECT_EQ(Main({scheme, "--language", file}), w38run::kExitSchemeError) << c.text;
    EXPECT_THAT(err, HasSubstr(file + ": " + c.message + "\n"));
    EXPECT_EQ(out, "");
    EXPECT_EQ(Main({"--describe", "argmax4-model", "--language", file}), w38run::kExitSchemeError);
    EXPECT_THAT(err, HasSubstr(file + ": " + c.message + "\n"));
  }
}

TEST_F(RunnerTest, ALanguageFileIsAReadableFileOfBoundedSize) {
  const std::string scheme = Write("s.json", kTiny);
  const std::string folder = Folder() + "/English";
  Write("English/W38.bin", "[Messages]\n");
  const struct {
    std::string file;
    std::string message;
  } cases[] = {
      {folder, folder + ": is a folder, not a language file\n"},
      {"/dev/zero", "/dev/zero: too large: a language file holds at most 256 MiB\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Main({scheme, "--language", c.file}), w38run::kExitSchemeError) << c.file;
    EXPECT_EQ(err, c.message);
    EXPECT_EQ(out, "");
  }
  EXPECT_EQ(Main({"--describe", "argmax4-model", "--language", folder}), w38run::kExitSchemeError);
  EXPECT_EQ(err, cases[0].message);
}

TEST_F(RunnerTest, ALibDirThatIsNoFolderIsRefusedAndTheLoadedFilesAreNamed) {
  const std::string scheme = Write("s.json", kTiny);
  const std::string file = Write("plain", "not a folder");
  EXPECT_EQ(Main({scheme, "--lib-dir", Folder() + "/nowhere"}), w38run::kExitUsage);
  EXPECT_THAT(err, HasSubstr("--lib-dir " + Folder() + "/nowhere: no such folder\n"));
  EXPECT_EQ(Main({"--describe", "argmax4-model", "--lib-dir", file}), w38run::kExitUsage);
  EXPECT_THAT(err, HasSubstr("--lib-dir " + file + ": not a folder\n"));
  EXPECT_EQ(out, "");

  // The header and the JSON file say where each deliverable came from,
  // whichever spelling of the folder found it.
  const std::string loaded = DELIVERABLES_DIR "/argmax4-model.so";
  int code = 0;
  const json doc = RunJson(kTiny, &code, {"--lib-dir", DELIVERABLES_DIR "/."});
  EXPECT_EQ(code, w38run::kExitOk) << err;
  EXPECT_THAT(out, HasSubstr("\ndeliverable argmax4-model: " + loaded + "\n"));
  ASSERT_EQ(doc["deliverables"].size(), 1u);
  EXPECT_EQ(doc["deliverables"][0]["name"], "argmax4-model");
  EXPECT_EQ(doc["deliverables"][0]["file"], loaded);
}

// --describe lists a deliverable and runs nothing: a scheme or an output
// given with it is refused, each named, before anything is read or written;
// the options it takes (--lib-dir, --language) stand.
TEST_F(RunnerTest, DescribeRefusesASchemeOrAnOutputItDoesNotUse) {
  const std::string scheme = Write("s.json", kTiny);
  const std::string odd = Folder() + "/a\x1b[2J.json";
  const std::string jsonFile = Folder() + "/d.json";
  const std::string csvDir = Folder() + "/tables";
  const std::string head = "--describe lists a deliverable; ";
  const std::string one = " is not used with it (leave it out)\n";
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--describe", "argmax4-model", "--json", jsonFile}, head + "--json" + one},
      {{"--describe", "argmax4-model", "--csv", csvDir}, head + "--csv" + one},
      {{"--describe", "argmax4-model", "--json", ""}, head + "--json" + one},
      {{scheme, "--describe", "argmax4-model"}, head + "the scheme file " + scheme + one},
      {{"--describe", "argmax4-model", odd},
       head + "the scheme file \"" + Folder() + "/a\\u001b[2J.json\"" + one},
      {{"", "--describe", "argmax4-model"}, head + "the scheme file \"\"" + one},
      // An unknown deliverable is no reason to run the scheme instead.
      {{scheme, "--describe", ""}, head + "the scheme file " + scheme + one},
      {{"--csv", csvDir, "--describe", "argmax4-model", "--json", jsonFile, scheme},
       head + "the scheme file " + scheme + ", --json and --csv are not used with it (leave them out)\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Main(c.args), w38run::kExitUsage) << c.message;
    EXPECT_EQ(err, c.message);
    EXPECT_EQ(out, "") << c.message;
    EXPECT_FALSE(testhost::fileExists(jsonFile)) << c.message;
    EXPECT_FALSE(std::filesystem::exists(csvDir)) << c.message;
  }
  EXPECT_EQ(Main({"--describe", "argmax4-model", "--language", "none"}), w38run::kExitOk) << err;
  EXPECT_THAT(out, HasSubstr("argmax4-model: variables"));
}

// A file under a deliverable's name that is something else: the message
// names the file and why, for --describe and for the block of a scheme.
TEST_F(RunnerTest, AFileThatCannotServeAsTheDeliverableIsNamedWithWhy) {
  const std::string dir = Folder() + "/wrong";
  const std::string other = dir + "/argmax4-model.so";  // a SimpleCalc library
  const std::string junk = dir + "/argmax2-model.so";
  // Long enough to hold a header: no ELF file all the same.
  Write("wrong/argmax2-model.so", "not a library\n" + std::string(4096, '#'));
  std::filesystem::copy_file(DELIVERABLES_DIR "/simplecalc4-model.so", other);
  const std::string otherList =
      "the block refused its variable list: its library was built for another list (its check "
      "answered 2): the file is not the argmax4-model this runner knows\n";
  const struct {
    const char* model;
    bool outOfMemory;
    std::string message;  // the start of stderr
  } cases[] = {
      {"argmax4-model", false, other + ": " + otherList},
      {"argmax2-model", false, "cannot load argmax2-model from " + junk + ": not an ELF file\n"},
      {"simplecalc4-model", true, DELIVERABLES_DIR "/simplecalc4-model.so: its library could not make a block (out of memory)\n"},
  };
  for (const auto& c : cases) {
    if (c.outOfMemory) testhost::failNthLibraryNew(1);
    // A library without memory for its block is the runner out of memory.
    EXPECT_EQ(Main({"--describe", c.model, "--lib-dir", dir}),
              c.outOfMemory ? w38run::kExitStopped : w38run::kExitSchemeError)
        << c.model;
    testhost::failNthLibraryNew(0);
    EXPECT_EQ(err.compare(0, c.message.size(), c.message), 0) << err;
    EXPECT_EQ(out, "");
  }

  // In a scheme the block is named with its place and its file.
  const std::string scheme = Write("two.json", R"({"deliverables": ["simplecalc4-model", "argmax4-model"],
      "blocks": [{"name": "calc", "model": "simplecalc4-model"}, {"name": "agent", "model": "argmax4-model"}]})");
  EXPECT_EQ(Main({scheme, "--lib-dir", dir}), w38run::kExitSchemeError);
  EXPECT_THAT(err, HasSubstr(scheme + ": blocks[1] (agent, argmax4-model from " + other + "): " + otherList));
  EXPECT_THAT(err, Not(HasSubstr("blocks[0]")));
}

// A stream buffer whose every write throws the given exception.
template <typename Exception>
struct ThrowingBuffer : std::streambuf {
  Exception exception;
  explicit ThrowingBuffer(Exception e) : exception(std::move(e)) {}
  int overflow(int) override { throw exception; }
};

// What throws in the run (the runner out of memory) ends it with a message
// and an exit code, through the usual return: the run's objects are ended
// and the temporary folder is removed.
TEST_F(RunnerTest, AnExceptionInTheRunEndsItWithAMessage) {
  std::string scheme = Write("s.json", kTiny), name = "w38-run";
  std::vector<char*> argv = {&name[0], &scheme[0], nullptr};
  ThrowingBuffer<std::bad_alloc> noMemory{std::bad_alloc()};
  ThrowingBuffer<std::runtime_error> broken{std::runtime_error("broken\n")};
  const struct {
    std::streambuf* buffer;
    std::string message;
  } cases[] = {
      {&noMemory, "the runner ran out of memory; nothing more was written\n"},
      {&broken, "the runner stopped on an internal error: \"broken\\n\"; nothing more was written\n"},
  };
  for (const auto& c : cases) {
    std::ostream out(c.buffer);
    out.exceptions(std::ios::badbit);
    std::ostringstream err;
    EXPECT_EQ(w38run::runnerMain(2, argv.data(), out, err), w38run::kExitStopped) << c.message;
    EXPECT_EQ(err.str(), c.message);
  }
}

}  // namespace
}  // namespace runner_test
