// How a run ends, as the user sees it: a reused --csv folder holds only the
// tables of the last run, and a run stopped at the step limit or unable to
// advance says why and how to go on.
#include <filesystem>
#include <set>
#include <string>

#include "tests/tools/runner_fixture.h"

namespace runner_test {
namespace {

using ::testing::HasSubstr;

std::string Agent(const std::string& inputs, const std::string& settings = "{}",
                  const std::string& run = "{}") {
  return R"({"deliverables": ["argmax4-model"], "blocks": [{"name": "agent", "model": "argmax4-model", "inputs": )" +
         inputs + R"(, "settings": )" + settings + R"(}], "run": )" + run + "}";
}

const char kGrid[] = R"({"y_min": 0, "y_max": 1, "y_step": 0.5, "gamma_min": 0, "gamma_max": 1, "gamma_step": 0.5, "r": 1})";
const char kNoRange[] = R"({"y_min": 1, "y_max": 0, "y_step": 0.5, "gamma_min": 0, "gamma_max": 1, "gamma_step": 0.5, "r": 1})";

TEST_F(RunnerTest, AReusedCsvFolderHoldsOnlyTheTablesOfTheLastRun) {
  const std::string dir = Folder() + "/csv";
  const std::string good = Write("good.json", Agent(kGrid));
  ASSERT_EQ(Main({good, "--csv", dir}), w38run::kExitOk) << err;
  for (const char* table : {"MaximaMatrix", "ArgMaxTable", "MaxValueTable"})
    ASSERT_TRUE(testhost::fileExists(dir + "/agent." + table + ".csv")) << table;
  // Files that are not this scheme's tables stay.
  Write("csv/notes.txt", "mine");
  Write("csv/other.MaximaMatrix.csv", "another block's");

  // A search without a result leaves its tables without rows: no file, no
  // old one.
  const std::string failing = Write("failing.json", Agent(kNoRange));
  EXPECT_EQ(Main({failing, "--csv", dir}), w38run::kExitNoResult);
  std::set<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) left.insert(entry.path().filename());
  EXPECT_EQ(left, (std::set<std::string>{"notes.txt", "other.MaximaMatrix.csv"}));
}

// A block's Progress is the mean of its phases, not a share of its work:
// the hint counts the points the scan has taken and names a step limit
// that finishes the scan, or names the phase the search is in.
TEST_F(RunnerTest, AStepLimitWithASearchUnderWaySaysHowFarItGotAndHowToGoOn) {
  // 101 x 101 points for argmax4, 401 for argmax2.
  const std::string square = R"({"y_min": 0, "y_max": 1, "y_step": 0.01, "gamma_min": 0, "gamma_max": 1, "gamma_step": 0.01, "r": 1})";
  const std::string line = R"({"deliverables": ["argmax2-model"], "blocks": [{"name": "agent", "model": "argmax2-model",
      "inputs": {"y_min": 0, "y_max": 4, "y_step": 0.01, "gamma": 1, "r": 1}, "settings": {"tactcount_setup": 100}}],
      "run": {"max_steps": )";
  // agent searches at once, and anew when src's best y reaches its r.
  const std::string restarted = R"({"deliverables": ["argmax2-model", "argmax4-model"], "blocks": [
      {"name": "src", "model": "argmax2-model", "inputs": {"y_min": 0, "y_max": 2, "y_step": 0.5, "gamma": 1, "r": 1}},
      {"name": "agent", "model": "argmax4-model", "inputs": )" + square + R"(, "settings": {"tactcount_setup": 100}}],
      "connections": [{"from": "src.FirstMaxY", "to": "agent.r"}], "run": {"max_steps": )";
  const std::string perStep = "a step does up to tactcount_setup = 100 units of work, mostly evaluations of the function";
  const struct {
    std::string scheme;
    std::string hint;
  } cases[] = {
      {Agent(square, R"({"tactcount_setup": 100})", R"({"max_steps": 92})"),
       "agent: the grid scan has run 92 steps of up to tactcount_setup = 100 points: about 9200 of the "
       "grid's 10201 points; about 11 more steps would finish the scan (run.max_steps 103), then any "
       "later phase of the search"},
      // That limit is enough for the scan.
      {Agent(square, R"({"tactcount_setup": 100})", R"({"max_steps": 103})"),
       "agent: the search is in phase WorkModeVar = 6, the refinement of the arg-max tables' rows; " + perStep},
      // argmax2 tabulates its direct table first (5 steps), then scans.
      {line + "3}}", "agent: the search is in phase WorkModeVar = 1, the tabulation of its direct table; " + perStep},
      {line + "8}}",
       "agent: the grid scan has run 3 steps of up to tactcount_setup = 100 points: about 300 of the "
       "grid's 401 points; about 2 more steps would finish the scan (run.max_steps 10), then any later "
       "phase of the search"},
      // The scan counted from the new search's start, which the limit it
      // names shows.
      {restarted + "10}}",
       "agent: the grid scan has run 8 steps of up to tactcount_setup = 100 points: about 800 of the "
       "grid's 10201 points; about 95 more steps would finish the scan (run.max_steps 105), then any "
       "later phase of the search"},
      {restarted + "105}}", "agent: the search is in phase WorkModeVar = 6, the refinement of the arg-max tables' rows; " + perStep},
      {Agent(square, R"({"tactcount_setup": 100, "deepsearch_setup": 1})", R"({"max_steps": 50})"),
       "agent: the search is in phase WorkModeVar = 2, the grid scan of deep search (pass 0: the values); " + perStep},
  };
  for (const auto& c : cases) {
    int code = 0;
    RunJson(c.scheme, &code);
    EXPECT_EQ(code, w38run::kExitStepLimit) << c.hint;
    EXPECT_THAT(out, HasSubstr(", with work left\n  " + c.hint +
                               "\n  to go on, raise run.max_steps or tactcount_setup\n"));
  }
}

TEST_F(RunnerTest, ATactcountOfZeroIsWarnedOfBeforeTheRun) {
  const struct {
    int tactcount;
    bool warned;
  } cases[] = {{0, true}, {-5, true}, {1, false}};
  for (const auto& c : cases) {
    int code = 0;
    const json doc = RunJson(
        Agent(kGrid, "{\"tactcount_setup\": " + std::to_string(c.tactcount) + "}", R"({"max_steps": 20})"),
        &code);
    const std::string warning = "agent: tactcount_setup is " + std::to_string(c.tactcount) +
                                ": a step evaluates no points, so the search does not advance";
    EXPECT_EQ(err.find("warning: " + warning) != std::string::npos, c.warned) << err;
    EXPECT_EQ(doc["warnings"].dump().find(warning) != std::string::npos, c.warned) << doc["warnings"];
    if (c.warned) {
      EXPECT_EQ(code, w38run::kExitStepLimit);
    }
  }
}

}  // namespace
}  // namespace runner_test
