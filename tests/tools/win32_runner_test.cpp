// The runner on Windows: its paths as Windows spells them, a model DLL's
// file refused before the loader maps it, names that are not ASCII, and
// files told apart by the kernel's identity, which the C runtime's st_ino
// (0 for every file) cannot do.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/tools/runner_fixture.h"
#include "tools/file_system.h"
#include "tools/output_file.h"

namespace runner_test {
namespace {

using ::testing::HasSubstr;

TEST(Win32Paths, RootsAreDrivesSharesAndTheCurrentDrivesRoot) {
  const struct {
    const char* path;
    size_t root;
  } cases[] = {
      {"C:\\a", 3},  {"c:/a", 3},          {"C:", 0},  {"C:a", 0}, {"\\a", 1},  {"/a", 1}, {"a\\b", 0},
      {"", 0},       {"\\\\srv\\sh\\x", 9}, {"//srv/sh", 8}, {"\\\\?\\C:\\x", 7},
  };
  for (const auto& c : cases) EXPECT_EQ(w38run::rootLength(c.path), c.root) << c.path;
  EXPECT_TRUE(w38run::isSeparator('\\'));
  EXPECT_TRUE(w38run::isSeparator('/'));
  EXPECT_EQ(w38run::kSeparator, '\\');
}

std::string Spelled(std::string path, char from, char to) {
  std::replace(path.begin(), path.end(), from, to);
  return path;
}

TEST_F(RunnerTest, AnOutputOntoTheSchemeIsRefusedUnderEitherSeparatorAndShownAsWritten) {
  const std::string scheme = Write("scheme.json", R"({"deliverables": ["simplecalc4-model"], "blocks": [
      {"name": "f", "model": "simplecalc4-model", "inputs": {"y": 1, "gamma": 1, "r": 1}}]})");
  for (const std::string& json : {Spelled(scheme, '/', '\\'), Spelled(scheme, '\\', '/'),
                                  Spelled(Folder() + "/./other/../scheme.json", '/', '\\')}) {
    EXPECT_EQ(Main({scheme, "--json", json}), w38run::kExitUsage) << json;
    EXPECT_THAT(err, HasSubstr("--json " + json + ": would overwrite the scheme file")) << json;
  }
  // Another file beside it is no input.
  EXPECT_EQ(Main({scheme, "--json", Spelled(Folder() + "/out.json", '/', '\\')}), w38run::kExitOk) << err;
}

// The refusals before the run, with Windows spellings: onto the DLL the run
// loads or the language file, under another case and separator; onto a
// folder; through a file; a --csv that is a file; --json onto the --csv
// folder. Each names the option and the path as typed; nothing is made.
TEST_F(RunnerTest, OutputsOntoInputsOrThatCannotLandAreRefusedUnderWindowsSpellings) {
  const std::string scheme = Write("s.json", R"({"deliverables": ["argmax4-model"], "blocks": [
      {"name": "agent", "model": "argmax4-model", "inputs": {"y_min": 0, "y_max": 1, "y_step": 0.5,
       "gamma_min": 0, "gamma_max": 1, "gamma_step": 0.5, "r": 1}}]})");
  std::string dll, language;
  ASSERT_TRUE(testhost::readFile(DELIVERABLES_DIR "/argmax4-model.dll", &dll));
  ASSERT_TRUE(testhost::readFile(SOURCE_DIR "/tools/languages/English.lang", &language));
  const std::string lib = Spelled(Folder() + "/lib", '/', '\\');
  Write("lib/argmax4-model.dll", dll);
  const std::string lang = Write("my.lang", language), plain = Write("plain", "a file");
  const std::string back = Spelled(Folder(), '/', '\\');
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--json", back + "\\LIB\\ARGMAX4-MODEL.DLL"}, ": would overwrite the deliverable "},
      {{"--json", back + "\\my.lang", "--language", lang}, ": would overwrite the language file "},
      {{"--json", back + "\\lib\\"}, ": is a folder, not a file (name a file in it)"},
      {{"--json", back + "\\plain\\x.json"}, "plain is not a folder"},
      {{"--csv", back + "\\plain"}, ": is a file, not a folder"},
      {{"--csv", back + "\\t", "--json", Folder() + "/T"}, ": is the folder --csv "},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {scheme, "--lib-dir", lib};
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(Main(args, false), w38run::kExitUsage) << c.args[1] << ": " << err;
    EXPECT_THAT(err, HasSubstr(c.args[0] + " " + c.args[1])) << err;
    EXPECT_THAT(err, HasSubstr(c.message)) << err;
    EXPECT_EQ(out, "") << c.args[1];
  }
  w38run::FileStatus st;
  EXPECT_FALSE(w38run::statusOf(Folder() + "/t", &st));
}

// The scheme file as Windows opens it: a folder is named as one, a missing
// file with the system's reason, and one spelled with backslashes is read.
TEST_F(RunnerTest, TheSchemeFileIsReadAsWindowsOpensIt) {
  const std::string scheme = Write("s.json", R"({"deliverables": ["simplecalc4-model"], "blocks": [
      {"name": "f", "model": "simplecalc4-model", "inputs": {"y": 1, "gamma": 1, "r": 1}}]})");
  const std::string folder = Spelled(Folder(), '/', '\\');
  EXPECT_EQ(Main({folder}), w38run::kExitSchemeError);
  EXPECT_THAT(err, HasSubstr(folder + ": is a folder, not a scheme file"));
  EXPECT_EQ(Main({folder + "\\missing.json"}), w38run::kExitSchemeError);
  EXPECT_THAT(err, HasSubstr(folder + "\\missing.json: cannot be opened: No such file or directory"));
  EXPECT_EQ(Main({Spelled(scheme, '/', '\\')}), w38run::kExitOk) << err;
  EXPECT_THAT(out, HasSubstr("value: 0.5"));
}

// A part of a path that Windows takes for no file name: a drive-relative
// path ("C:name", which would land on a stream of a file "C" in the
// current folder), a stream, a character no name may hold. Refused before
// the run, nothing made.
TEST_F(RunnerTest, ANameWindowsTakesForNoFileNameIsRefusedBeforeTheRun) {
  const std::string scheme = Write("scheme.json", R"({"deliverables": ["simplecalc4-model"], "blocks": [
      {"name": "f", "model": "simplecalc4-model", "inputs": {"y": 1, "gamma": 1, "r": 1}}]})");
  const struct {
    std::string option, path, problem;
  } cases[] = {
      {"--json", "C:out.json", "holds a colon, which names a drive"},
      {"--json", Folder() + "/file:stream.json", "holds a colon"},
      {"--csv", Folder() + "/tables?", "holds a character Windows allows in no file name"},
      {"--json", Folder() + "/made/a<b.json", "holds a character Windows allows in no file name"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Main({scheme, c.option, c.path}), w38run::kExitUsage) << c.path;
    EXPECT_THAT(err, HasSubstr(c.option + " " + c.path + ": ")) << c.path;
    EXPECT_THAT(err, HasSubstr(c.problem)) << c.path;
    EXPECT_EQ(out, "") << c.path;
  }
  w38run::FileStatus st;
  EXPECT_FALSE(w38run::statusOf(Folder() + "/made", &st));
}

// Names that differ only in case are one file on Windows: two blocks
// whose names differ so would write one table over the other, and are
// refused before the run.
TEST_F(RunnerTest, TablesWhoseNamesDifferOnlyInCaseAreOneFile) {
  const std::string agent = R"({"name": "agent", "model": "argmax4-model", "inputs": {"y_min": 0, "y_max": 1,
      "y_step": 0.5, "gamma_min": 0, "gamma_max": 1, "gamma_step": 0.5, "r": 1}})";
  std::string other = agent;
  other.replace(other.find("agent"), 5, "Agent");
  const std::string scheme = Write("case.json", R"({"deliverables": ["argmax4-model"], "blocks": [)" + agent + ", " +
                                                    other + "]}");
  EXPECT_EQ(Main({scheme, "--csv", Folder() + "/tables"}), w38run::kExitUsage) << err;
  EXPECT_THAT(err, HasSubstr("would be one file"));
  w38run::FileStatus st;
  EXPECT_FALSE(w38run::statusOf(Folder() + "/tables", &st));
}

// A copy of argmax4-model.dll spoilt as the case says, in a folder of its
// own that --lib-dir names before the sound one.
struct Spoilt {
  const char* name;
  void (*spoil)(std::string* dll);
  const char* problem;
};

uint32_t PeOffset(const std::string& dll) {
  uint32_t at = 0;
  std::memcpy(&at, dll.data() + 0x3c, sizeof at);
  return at;
}

TEST_F(RunnerTest, ADllCutShortOfAnotherMachineNoDllOrHoledIsRefusedBeforeItIsLoaded) {
  std::string sound;
  ASSERT_TRUE(testhost::readFile(DELIVERABLES_DIR "/argmax4-model.dll", &sound));
  ASSERT_GT(sound.size(), 8192u);
  const Spoilt cases[] = {
      {"cut short", [](std::string* d) { d->resize(d->size() / 3); }, "cut short"},
      {"another machine",
       [](std::string* d) {
         const uint16_t amd64 = 0x8664;
         std::memcpy(&(*d)[PeOffset(*d) + 4], &amd64, sizeof amd64);
       },
       "x86-64"},
      {"an executable",
       [](std::string* d) {
         uint16_t flags = 0;
         std::memcpy(&flags, d->data() + PeOffset(*d) + 22, sizeof flags);
         flags &= ~0x2000;  // IMAGE_FILE_DLL
         std::memcpy(&(*d)[PeOffset(*d) + 22], &flags, sizeof flags);
       },
       "not a DLL"},
      {"holed", [](std::string* d) { std::fill(d->begin() + 4096, d->end(), '\0'); }, "a hole in its"},
  };
  const std::string scheme = Write("scheme.json", R"({"deliverables": ["argmax4-model"], "blocks": [
      {"name": "a", "model": "argmax4-model", "inputs": {"y_min": 0, "y_max": 1, "y_step": 0.5,
       "gamma_min": 0, "gamma_max": 1, "gamma_step": 0.5, "r": 1}}]})");
  for (const Spoilt& c : cases) {
    std::string dll = sound;
    c.spoil(&dll);
    const std::string lib = Folder() + "/spoilt";
    Write("spoilt/argmax4-model.dll", dll);
    EXPECT_EQ(Main({scheme, "--lib-dir", lib}), w38run::kExitSchemeError) << c.name << ": " << err;
    EXPECT_THAT(err, HasSubstr("cannot load argmax4-model from ")) << c.name;
    EXPECT_THAT(err, HasSubstr(c.problem)) << c.name << ": " << err;
  }
}

TEST_F(RunnerTest, NamesThatAreNotAsciiAreTheFilesTheUserNamed) {
  const std::string dir = Folder() + "/r\xC3\xA9sultats \xD0\xB4";  // "résultats д" in UTF-8
  std::string error;
  ASSERT_TRUE(w38run::makeFolders(dir, &error)) << error;
  const std::string scheme = dir + "/sch\xC3\xA9ma.json";
  {
    w38run::StagedFile file;
    ASSERT_TRUE(file.open(scheme, w38run::absolutePath(scheme), &error)) << error;
    file.append(R"({"deliverables": ["simplecalc4-model"], "blocks": [
        {"name": "f", "model": "simplecalc4-model", "inputs": {"y": 1, "gamma": 1, "r": 1}}]})");
    ASSERT_TRUE(file.finish(&error) && file.place(&error)) << error;
  }
  ASSERT_EQ(Main({scheme, "--json", dir + "/\xC3\xA9.json", "--csv", dir + "/csv"}), w38run::kExitOk) << err;
  EXPECT_THAT(out, HasSubstr("scheme: " + scheme + "\n"));
  w38run::FileStatus st;
  EXPECT_TRUE(w38run::statusOf(dir + "/\xC3\xA9.json", &st) && st.kind == w38run::FileKind::Regular);
  // Refused onto the scheme under its own name, as anywhere.
  EXPECT_EQ(Main({scheme, "--json", Spelled(scheme, '/', '\\')}), w38run::kExitUsage);
  EXPECT_THAT(err, HasSubstr("would overwrite the scheme file"));
}

// Windows takes a name in either case for one file: the tables of blocks
// "A" and "a" would be one file, the second run's over the first's, so
// they are refused before the run as on POSIX two tables that are one
// file are (also when neither is there yet); so is a --json spelt as a
// table but for case.
TEST_F(RunnerTest, TablesWhoseNamesDifferOnlyInCaseAreOneFileAndRefused) {
  const std::string block = R"({"name": "%s", "model": "argmax4-model", "inputs": {"y_min": 0, "y_max": 1,
      "y_step": 0.5, "gamma_min": 0, "gamma_max": 1, "gamma_step": 0.5, "r": 1}})";
  std::string upper = block, lower = block;
  upper.replace(upper.find("%s"), 2, "A");
  lower.replace(lower.find("%s"), 2, "a");
  const std::string two = Write("two.json", R"({"deliverables": ["argmax4-model"], "blocks": [)" + upper + ", " +
                                                lower + "]}"),
                    one = Write("one.json", R"({"deliverables": ["argmax4-model"], "blocks": [)" + upper + "]}");
  const std::string tables = Folder() + "/tables";
  w38run::FileStatus st;
  EXPECT_EQ(Main({two, "--csv", tables}), w38run::kExitUsage) << err;
  EXPECT_EQ(err, "--csv " + tables + ": its tables A.FuncInputsReady.csv and a.FuncInputsReady.csv would be one file " +
                     w38run::absolutePath(tables + "/a.FuncInputsReady.csv") + "\n");
  EXPECT_EQ(Main({one, "--csv", tables, "--json", Folder() + "/TABLES/a.argmaxtable.CSV"}), w38run::kExitUsage);
  EXPECT_THAT(err, HasSubstr("would overwrite the table A.ArgMaxTable.csv that --csv"));
  // A --json the --csv folder would go through, but for case.
  EXPECT_EQ(Main({one, "--json", Folder() + "/T", "--csv", Folder() + "/t/x"}), w38run::kExitUsage);
  EXPECT_THAT(err, HasSubstr(" makes it a folder (name another file)"));
  EXPECT_EQ(Main({one, "--csv", tables, "--json", Folder() + "/TABLES/a.argmaxtable.CSV/x.json"}),
            w38run::kExitUsage);
  EXPECT_THAT(err, HasSubstr(": its folder would be the table A.ArgMaxTable.csv that --csv"));
  EXPECT_FALSE(w38run::statusOf(Folder() + "/t", &st));
  EXPECT_FALSE(w38run::statusOf(tables, &st));
  // Names apart but for case are apart.
  EXPECT_EQ(Main({one, "--csv", tables, "--json", Folder() + "/tables.json"}), w38run::kExitOk) << err;
}

// Windows keeps CON, PRN, AUX, NUL, COM0-9 and LPT0-9 for devices in
// every folder, with any extension: a block of such a name would write its
// tables to the device and the run pass for written. Refused before the
// run, nothing made; a name that only begins so is a file's.
TEST_F(RunnerTest, ATableWindowsWouldTakeForADeviceIsRefusedBeforeTheRun) {
  const auto scheme = [&](const std::string& name) {
    return Write("s-" + name + ".json", R"({"deliverables": ["argmax4-model"], "blocks": [{"name": ")" + name +
                                     R"(", "model": "argmax4-model", "inputs": {"y_min": 0, "y_max": 1,
        "y_step": 0.5, "gamma_min": 0, "gamma_max": 1, "gamma_step": 0.5, "r": 1}}]})");
  };
  const std::string tables = Folder() + "/tables";
  w38run::FileStatus st;
  for (const char* device : {"aux", "Nul", "COM1", "lpt9", "CON", "prn"}) {
    const std::string name = device;
    EXPECT_EQ(Main({scheme(name), "--csv", tables}), w38run::kExitUsage) << name;
    EXPECT_THAT(err, HasSubstr("--csv " + tables + ": its table " + name + ".FuncInputsReady.csv would be the device "))
        << name;
    EXPECT_THAT(err, HasSubstr("(rename the block '" + name + "')")) << name;
    EXPECT_EQ(out, "") << name;
    EXPECT_FALSE(w38run::statusOf(tables, &st)) << name;
  }
  for (const char* file : {"nulls", "COM10", "console", "auxiliary"}) {
    const std::string name = file;
    EXPECT_EQ(Main({scheme(name), "--csv", tables}), w38run::kExitOk) << name << ": " << err;
    EXPECT_TRUE(w38run::statusOf(tables + "/" + name + ".ArgMaxTable.csv", &st)) << name;
  }
}

}  // namespace
}  // namespace runner_test
