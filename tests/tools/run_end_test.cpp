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
using ::testing::Not;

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

TEST_F(RunnerTest, AStepLimitWithASearchUnderWaySaysHowFarItGotAndHowToGoOn) {
  const std::string wide = R"({"y_min": 0, "y_max": 4, "y_step": 0.01, "gamma_min": 0, "gamma_max": 2, "gamma_step": 0.05, "r": 1})";
  int code = 0;
  RunJson(Agent(wide, R"({"tactcount_setup": 100})", R"({"max_steps": 5})"), &code);
  EXPECT_EQ(code, w38run::kExitStepLimit);
  // 5 steps of 100 points of the 401 x 41 grid.
  EXPECT_THAT(out, HasSubstr("run: stopped at the step limit of 5 steps, with work left\n"
                             "  agent: the search is "));
  EXPECT_THAT(out, HasSubstr(" % done; a step evaluates up to tactcount_setup = 100 points\n"
                             "  to go on, raise run.max_steps or tactcount_setup\n"));
  EXPECT_THAT(out, Not(HasSubstr("the search is 0.0 %")));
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
