// The outputs of a run take their places together: with earlier outputs
// that differ from the run's in place (a --json document, a table of the
// same name, a table of a variable this run leaves empty), memory failing
// for good from any of the renames and removals that place them on
// (the process's operator new replaced, tests/tools/counting_new.h)
// leaves every output this run's, whole, and the earlier table removed,
// with the runner's word that its results were written whole and the
// exit code the document carries (a step limit's too, for a document
// placed alone); a rename or a removal the system refuses is told as a
// write failure (exit 4, a folder of both runs' outputs named with what
// each now is, the document left as it was), and one it has no memory for
// is the runner out of memory, said with what it left.
//
// The renames and removals are seen by this test's own rename and unlink,
// which stand in for the C library's in the test's process and hand the
// call on, or fail it as asked.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/tools/counted_run.h"
#include "tests/tools/runner_fixture.h"

namespace runner_test {
namespace {

// The calls that place the outputs under one folder: counted, and the
// k-th made to fail or followed by every allocation failing.
struct Placements {
  std::string folder;  // "" watches nothing
  int seen = 0;
  int failAt = 0;        // this one fails with failError (0: none)
  int failError = 0;
  int memoryGoneAfter = 0;  // every allocation after this one fails (0: none)
  // The sync of a temporary file whose path holds this fails with EIO, as
  // a disk that fails the write does ("" none); and the removal of that
  // temporary fails with EIO too.
  std::string failSyncOf;
  bool keepTemporary = false;
  std::string failedTemporary;  // the temporary whose sync failed
};
Placements placements;

// The path of an open file of the process.
std::string PathOf(int fd) {
  char link[64], path[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = readlink(link, path, sizeof path - 1);
  return n < 0 ? std::string() : std::string(path, static_cast<size_t>(n));
}

// A placement under the folder: false when it is to fail (errno set).
bool Allowed(const char* path) {
  if (placements.folder.empty() ||
      std::strncmp(path, placements.folder.c_str(), placements.folder.size()) != 0)
    return true;
  if (placements.keepTemporary && path == placements.failedTemporary) {
    errno = EIO;
    return false;
  }
  // The temporary files of the outputs come and go there too: only those
  // that end the staging count.
  if (std::strstr(path, ".w38-") && std::strstr(path, ".tmp")) return true;
  ++placements.seen;
  if (placements.seen != placements.failAt) return true;
  errno = placements.failError;
  return false;
}

void Placed() {
  if (placements.memoryGoneAfter && placements.seen == placements.memoryGoneAfter) {
    alloc_sweep::Failures every;
    every.nth = 1;
    every.andAfter = true;
    alloc_sweep::startCounting(every);
  }
}

}  // namespace
}  // namespace runner_test

extern "C" int rename(const char* from, const char* to) noexcept {
  using Rename = int (*)(const char*, const char*);
  static const Rename real = reinterpret_cast<Rename>(dlsym(RTLD_NEXT, "rename"));
  if (!runner_test::Allowed(to)) return -1;
  const int result = real(from, to);
  runner_test::Placed();
  return result;
}

extern "C" int fsync(int fd) {
  using Fsync = int (*)(int);
  static const Fsync real = reinterpret_cast<Fsync>(dlsym(RTLD_NEXT, "fsync"));
  if (!runner_test::placements.failSyncOf.empty()) {
    const std::string path = runner_test::PathOf(fd);
    if (path.find(runner_test::placements.failSyncOf) != std::string::npos && path.find(".w38-") != std::string::npos) {
      runner_test::placements.failedTemporary = path;
      errno = EIO;
      return -1;
    }
  }
  return real(fd);
}

extern "C" int unlink(const char* path) noexcept {
  using Unlink = int (*)(const char*);
  static const Unlink real = reinterpret_cast<Unlink>(dlsym(RTLD_NEXT, "unlink"));
  if (!runner_test::Allowed(path)) return -1;
  const int result = real(path);
  runner_test::Placed();
  return result;
}

namespace runner_test {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Every file under a folder by its path below it, a document's search
// times (which the real clock makes differ) blanked.
std::map<std::string, std::string> Files(const std::string& root) {
  std::map<std::string, std::string> files;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_directory(ec)) continue;
    std::string text;
    EXPECT_TRUE(testhost::readFile(it->path().string(), &text));
    const std::string key = "\"SearchTime\": ";
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + key.size())) {
      const size_t from = at + key.size();
      text.replace(from, text.find_first_of(",\n", from) - from, "-");
    }
    files[std::filesystem::relative(it->path(), root).string()] = text;
  }
  return files;
}

std::string LastLine(std::string text) {
  if (!text.empty() && text.back() == '\n') text.pop_back();
  const size_t from = text.rfind('\n');
  return from == std::string::npos ? text : text.substr(from + 1);
}

class PlacingTest : public RunnerTest {
 protected:
  void TearDown() override {
    placements = Placements();
    RunnerTest::TearDown();
  }
  std::string Out() { return Folder() + "/out"; }
  // The earlier run's outputs: a document and a table of this run's
  // names with other content, and a table this run does not write.
  std::map<std::string, std::string> Earlier(bool withJson) {
    std::error_code ec;
    std::filesystem::remove_all(Out(), ec);
    std::map<std::string, std::string> earlier = {{"tables/agent.ArgMaxTable.csv", "gamma,y\n9,9\n"},
                                                  {"tables/agent.FuncInputsReady.csv", "cell\n1\n"}};
    if (withJson) earlier["result.json"] = "{\"earlier\": true}\n";
    for (const auto& file : earlier) EXPECT_TRUE(testhost::writeFile(Out() + "/" + file.first, file.second));
    return earlier;
  }
  CountedRun Run(bool withJson) {
    std::vector<std::string> args = {EXAMPLES_DIR "/argmax4-deep.json", "--csv", Out() + "/tables"};
    if (withJson) args.insert(args.end(), {"--json", Out() + "/result.json"});
    placements.folder = Out() + "/";
    placements.seen = 0;
    return RunCounted(args, alloc_sweep::Failures());
  }
  // The good run's outputs and the placements it made.
  std::map<std::string, std::string> Good(bool withJson, int* count) {
    Earlier(withJson);
    const CountedRun run = Run(withJson);
    EXPECT_EQ(run.code, w38run::kExitOk) << run.err;
    *count = placements.seen;
    return Files(Out());
  }
};

TEST_F(PlacingTest, MemoryGoneFromAnyPlacementOnLeavesEveryOutputOfTheRunWholeAndSaysSo) {
  for (bool withJson : {false, true}) {
    SCOPED_TRACE(withJson ? "--json and --csv" : "--csv");
    int count = 0;
    const std::map<std::string, std::string> good = Good(withJson, &count);
    ASSERT_EQ(good.count("tables/agent.FuncInputsReady.csv"), 0u);
    // Each table, the removal of the earlier one, the document.
    ASSERT_EQ(count, withJson ? 8 : 7);
    int ranOut = 0;
    for (int k = 1; k <= count; ++k) {
      SCOPED_TRACE("memory gone after placement " + std::to_string(k));
      Earlier(withJson);
      placements.memoryGoneAfter = k;
      const CountedRun run = Run(withJson);
      placements.memoryGoneAfter = 0;
      EXPECT_EQ(Files(Out()), good) << run.err;
      if (run.failed == 0) {
        EXPECT_EQ(run.code, w38run::kExitOk) << run.err;
        continue;
      }
      ++ranOut;
      EXPECT_EQ(run.code, w38run::kExitStopped) << run.err;
      const std::string last = LastLine(run.err);
      EXPECT_THAT(last, StartsWith(w38run::kOutOfMemoryAfterResults)) << run.err;
      // The document carries the exit code the run had before memory ran
      // out; without one, no document is named.
      if (withJson) {
        EXPECT_THAT(last, HasSubstr("the --json file gives exit code 0")) << run.err;
      } else {
        EXPECT_EQ(last, std::string(w38run::kOutOfMemoryAfterResults)) << run.err;
      }
    }
    // The releasing of the libraries after the last one allocates.
    EXPECT_GT(ranOut, 0);
  }
}

struct Refusal {
  int at;     // the placement refused: 1 the first table, 7 the earlier table's removal, 8 the document
  int error;  // what the system answered
  int code;
  bool tablesNew, tablesMixed;
  std::string message;  // a line of stderr
};

// A placement that fails ends the placing: the document stays the earlier
// run's, and the message says what each output now is.
TEST_F(PlacingTest, APlacementTheSystemRefusesIsToldWithWhatItLeft) {
  int count = 0;
  const std::map<std::string, std::string> good = Good(true, &count);
  ASSERT_EQ(count, 8);
  const std::string tables = Out() + "/tables", json = "--json " + Out() + "/result.json: as before the run\n",
                    all = "agent.ArgMaxTable.csv, agent.MaxValueTable.csv, agent.MaximaMatrix.csv, agent.MaximaY.csv, "
                          "agent.MaximaGamma.csv, agent.MaximaValue.csv";
  const Refusal refusals[] = {
      {1, EACCES, w38run::kExitOutputError, false, false,
       tables + "/agent.ArgMaxTable.csv: cannot be written: Permission denied; no output of this run took its place: "
                "every earlier output is as it was\n"},
      {2, EACCES, w38run::kExitOutputError, false, true,
       tables + "/agent.MaxValueTable.csv: cannot be written: Permission denied; now in place: --csv " + tables +
           ": this run's agent.ArgMaxTable.csv; as before the run: agent.MaxValueTable.csv, agent.MaximaMatrix.csv, "
           "agent.MaximaY.csv, agent.MaximaGamma.csv, agent.MaximaValue.csv, agent.FuncInputsReady.csv; " + json},
      {7, EACCES, w38run::kExitOutputError, false, true,
       tables + "/agent.FuncInputsReady.csv: the table of an earlier run cannot be removed: Permission denied; now in "
                "place: --csv " + tables + ": this run's " + all + "; as before the run: agent.FuncInputsReady.csv; " +
           json},
      {8, EACCES, w38run::kExitOutputError, true, false,
       Out() + "/result.json: cannot be written: Permission denied; now in place: --csv " + tables + ": this run's " +
           all + " (an earlier run's agent.FuncInputsReady.csv removed); " + json},
      {1, ENOMEM, w38run::kExitStopped, false, false, w38run::kOutOfMemoryLine},
      {2, ENOMEM, w38run::kExitStopped, false, true,
       "the runner ran out of memory while its results took their places: the --csv folder holds tables of "
       "this run and of an earlier one\n"},
      {7, ENOMEM, w38run::kExitStopped, false, true,
       "the runner ran out of memory while its results took their places: the --csv folder holds tables of "
       "this run and of an earlier one\n"},
      // Every table is this run's, the document the earlier one, which
      // the word of what was written leaves out.
      {8, ENOMEM, w38run::kExitStopped, true, false,
       "result.json: cannot be written: Cannot allocate memory\n"
       "the runner ran out of memory after the results it could write were written whole\n"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE("placement " + std::to_string(r.at) + " refused with " + std::strerror(r.error));
    const std::map<std::string, std::string> earlier = Earlier(true);
    placements.failAt = r.at;
    placements.failError = r.error;
    const CountedRun run = Run(true);
    placements.failAt = 0;
    EXPECT_EQ(run.code, r.code) << run.err;
    EXPECT_THAT(run.err, HasSubstr(r.message));
    if (r.code == w38run::kExitStopped) {
      EXPECT_THAT(LastLine(run.err), StartsWith("the runner ran out of memory"));
    }
    const std::map<std::string, std::string> now = Files(Out());
    size_t tablesNew = 0, tablesEarlier = 0, tables = 0;
    for (const auto& file : now) {
      if (file.first == "result.json") continue;
      ++tables;
      tablesNew += good.count(file.first) && good.at(file.first) == file.second;
      tablesEarlier += earlier.count(file.first) && earlier.at(file.first) == file.second;
    }
    EXPECT_EQ(now.size(), tables + 1) << "no temporary file is left";
    if (r.tablesNew) {
      EXPECT_EQ(tablesNew, good.size() - 1);
    } else if (r.tablesMixed) {
      EXPECT_TRUE(tablesNew > 0 && tablesEarlier > 0);
    } else {
      EXPECT_EQ(tablesEarlier, tables);
    }
    const std::string document = now.count("result.json") ? now.at("result.json") : std::string();
    EXPECT_EQ(document, earlier.at("result.json"));
  }
}

// An output that cannot be staged whole (its sync fails, as a disk that
// fails the write does) keeps every other output from its place: the
// earlier ones stay byte for byte, and the message says so (exit 4). A
// temporary file that then cannot be removed is told, with the same exit
// code.
TEST_F(PlacingTest, AnOutputThatCannotBeStagedKeepsEveryOtherFromItsPlace) {
  const std::string none = "; no output of this run took its place: every earlier output is as it was\n";
  const struct {
    const char* failing;  // the output whose sync fails
    std::string message;
    bool keepTemporary;
  } cases[] = {
      {"agent.MaxValueTable.csv", Out() + "/tables/agent.MaxValueTable.csv: cannot be written: Input/output error" + none,
       false},
      {"result.json", Out() + "/result.json: cannot be written: Input/output error" + none, false},
      {"result.json", Out() + "/result.json: cannot be written: Input/output error" + none, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.failing) + (c.keepTemporary ? ", its temporary kept" : ""));
    const std::map<std::string, std::string> earlier = Earlier(true);
    placements.failSyncOf = c.failing;
    placements.keepTemporary = c.keepTemporary;
    const CountedRun run = Run(true);
    const std::string temporary = placements.failedTemporary;
    placements = Placements();
    EXPECT_EQ(run.code, w38run::kExitOutputError) << run.err;
    ASSERT_FALSE(temporary.empty());
    std::string expected = c.message;
    if (c.keepTemporary)
      expected += "warning: a temporary file of an output was left behind: " + temporary +
                  ": Input/output error (remove it by hand)\n";
    EXPECT_EQ(run.err, expected);
    std::map<std::string, std::string> now = Files(Out());
    if (c.keepTemporary) {
      EXPECT_EQ(now.erase(std::filesystem::relative(temporary, Out()).string()), 1u) << "the temporary is there";
    }
    EXPECT_EQ(now, earlier);
  }
}

// A run stopped at the step limit, its document alone placed before memory
// runs out for good: the word names the results written whole and the
// exit code the document carries, which is the step limit's.
TEST_F(PlacingTest, MemoryGoneAfterAStepLimitRunsDocumentIsPlacedNamesItsExitCode) {
  const std::string scheme = Write("limited.json", R"({"deliverables": ["argmax4-model"], "blocks": [
      {"name": "agent", "model": "argmax4-model", "settings": {"tactcount_setup": 10},
       "inputs": {"y_min": 0, "y_max": 1, "y_step": 0.01, "gamma_min": 0, "gamma_max": 1, "gamma_step": 0.01,
                  "r": 1}}], "run": {"max_steps": 5}})");
  const std::string document = Out() + "/result.json";
  placements.folder = Out() + "/";
  const CountedRun good = RunCounted({scheme, "--json", document}, alloc_sweep::Failures());
  ASSERT_EQ(good.code, w38run::kExitStepLimit) << good.err;
  ASSERT_EQ(placements.seen, 1);
  ASSERT_TRUE(testhost::writeFile(document, "earlier\n"));
  placements.seen = 0;
  placements.memoryGoneAfter = 1;
  const CountedRun run = RunCounted({scheme, "--json", document}, alloc_sweep::Failures());
  placements.memoryGoneAfter = 0;
  ASSERT_GT(run.failed, 0u) << "nothing allocates once the document is placed";
  EXPECT_EQ(run.code, w38run::kExitStopped) << run.err;
  EXPECT_EQ(LastLine(run.err), std::string(w38run::kOutOfMemoryAfterResults) +
                                   "; the --json file gives exit code 7, the run's before memory ran out")
      << run.err;
  std::string text;
  ASSERT_TRUE(testhost::readFile(document, &text));
  EXPECT_THAT(text, HasSubstr("\n  \"exit_code\": 7,\n"));
}

}  // namespace
}  // namespace runner_test
