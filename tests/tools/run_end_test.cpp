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
  for (const auto& entry : std::filesystem::directory_iterator(dir)) left.insert(entry.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{"notes.txt", "other.MaximaMatrix.csv"}));
  // A table that stays is named, so that it does not pass for this run's.
  EXPECT_THAT(err, HasSubstr("warning: --csv " + dir +
                             " also holds tables this run did not write: other.MaximaMatrix.csv (left as they were)\n"));
}

// Two schemes into one folder: the second run's tables replace the first's
// of the same names, and the first's other tables stay, named in one
// warning line, which the --json document carries too.
TEST_F(RunnerTest, TablesOfAnotherSchemeLeftInTheCsvFolderAreNamedInOneWarning) {
  const std::string dir = Folder() + "/csv", jsonPath = Folder() + "/out.json";
  ASSERT_EQ(Main({EXAMPLES_DIR "/agent-principal.json", "--csv", dir}), w38run::kExitOk) << err;
  EXPECT_THAT(err, Not(HasSubstr("warning: --csv")));
  ASSERT_EQ(Main({EXAMPLES_DIR "/argmax2-direct.json", "--csv", dir, "--json", jsonPath}), w38run::kExitOk) << err;
  const std::string warning =
      "--csv " + dir +
      " also holds tables this run did not write: agent.ArgMaxTable.csv, agent.MaxValueTable.csv, "
      "agent.MaximaGamma.csv, principal.MaxValueTable.csv, principal.MaximaGamma.csv, principal.MaximaMatrix.csv, "
      "principal.MaximaValue.csv, principal.yz.csv (left as they were)";
  EXPECT_THAT(err, HasSubstr("warning: " + warning + "\n"));
  std::string text;
  ASSERT_TRUE(testhost::readFile(jsonPath, &text));
  EXPECT_THAT(json::parse(text)["warnings"], ::testing::Contains(warning));
  EXPECT_TRUE(testhost::fileExists(dir + "/principal.yz.csv"));
}

// The rule for an earlier run's tables is one: --help states it, and the
// runner's reference and the examples' README state it in the same words.
TEST_F(RunnerTest, TheRuleForAnEarlierRunsTablesIsStatedAlikeInHelpAndDocs) {
  const auto words = [](const std::string& text) {
    std::string out;
    for (char c : text) {
      const bool blank = c == ' ' || c == '\n';
      if (!blank || (!out.empty() && out.back() != ' ')) out += blank ? ' ' : c;
    }
    return out;
  };
  ASSERT_EQ(Main({"--help"}, false), w38run::kExitOk);
  const std::string help = words(out), from = "The tables of the scheme's blocks", to = "this run did not write.";
  const size_t begin = help.find(from), end = help.find(to, begin);
  ASSERT_NE(begin, std::string::npos) << help;
  ASSERT_NE(end, std::string::npos) << help;
  const std::string rule = help.substr(begin, end + to.size() - begin);
  for (const char* doc : {SOURCE_DIR "/docs/runner.md", SOURCE_DIR "/examples/README.md"}) {
    std::string text;
    ASSERT_TRUE(testhost::readFile(doc, &text)) << doc;
    EXPECT_NE(words(text).find(rule), std::string::npos) << doc << " does not say: " << rule;
  }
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
  // 100001 x 100001 points.
  const std::string huge = R"({"r": 1, "y_min": 0, "y_max": 1, "y_step": 0.00001, "gamma_min": 0, "gamma_max": 1, "gamma_step": 0.00001})";
  // Three blocks at work: each has its line.
  const std::string tabulating = R"("model": "argmax2-model", "settings": {"tactcount_setup": 10},
      "inputs": {"y_min": 0, "y_max": 40, "y_step": 0.01, "gamma": 1, "r": 0.5}})";
  const std::string three = R"({"deliverables": ["argmax2-model", "argmax4-model"], "blocks": [{"name": "a", )" +
                            tabulating + R"(, {"name": "b", )" + tabulating +
                            R"(, {"name": "c", "model": "argmax4-model", "inputs": )" + square +
                            R"(, "settings": {"tactcount_setup": 100}}], "run": {"max_steps": 50}})";
  const std::string tabulation = "the search is in phase WorkModeVar = 1, the tabulation of its direct table; a step "
                                 "does up to tactcount_setup = 10 units of work, mostly evaluations of the function";
  const struct {
    std::string scheme;
    std::string hint;
    std::string goOn = "to go on, raise run.max_steps or tactcount_setup";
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
      // One point, one unit: the words agree with the count.
      {Agent(square, R"({"tactcount_setup": 1})", R"({"max_steps": 10})"),
       "agent: the grid scan has run 10 steps of up to tactcount_setup = 1 point: about 10 of the "
       "grid's 10201 points; about 10191 more steps would finish the scan (run.max_steps 10201), then "
       "any later phase of the search"},
      {R"({"deliverables": ["argmax2-model"], "blocks": [{"name": "agent", "model": "argmax2-model",
          "inputs": {"y_min": 0, "y_max": 4, "y_step": 0.01, "gamma": 1, "r": 1}, "settings": {"tactcount_setup": 1}}],
          "run": {"max_steps": 3}})",
       "agent: the search is in phase WorkModeVar = 1, the tabulation of its direct table; a step does up "
       "to tactcount_setup = 1 unit of work, mostly evaluations of the function"},
      // No step limit the scheme may give finishes this scan at one point
      // a step: 10000200001 points need 5 a step.
      {Agent(huge, R"({"tactcount_setup": 1})", R"({"max_steps": 1000})"),
       "agent: the grid scan has run 1000 steps of up to tactcount_setup = 1 point: about 1000 of the "
       "grid's 10000200001 points; a scan of this grid needs more than 2147483647 steps (the largest "
       "run.max_steps) at tactcount_setup = 1; give tactcount_setup at least 5 (points per step)",
       "to go on, raise tactcount_setup"},
      {three, "a: " + tabulation + "\n  b: " + tabulation +
                  "\n  c: the grid scan has run 50 steps of up to tactcount_setup = 100 points: about 5000 of the "
                  "grid's 10201 points; about 53 more steps would finish the scan (run.max_steps 103), then any "
                  "later phase of the search"},
      {Agent(huge, R"({"tactcount_setup": 5})", R"({"max_steps": 1000})"),
       "agent: the grid scan has run 1000 steps of up to tactcount_setup = 5 points: about 5000 of the "
       "grid's 10000200001 points; about 2000039001 more steps would finish the scan (run.max_steps "
       "2000040001), then any later phase of the search"},
  };
  for (const auto& c : cases) {
    int code = 0;
    RunJson(c.scheme, &code);
    EXPECT_EQ(code, w38run::kExitStepLimit) << c.hint;
    EXPECT_THAT(out, HasSubstr(", with work left\n  " + c.hint + "\n  " + c.goOn + "\n"));
  }
}

// The line of the step limit says whether a larger limit could help: not
// when the last step had finished everything, nor when a copy into a
// signal the block clears (also Start, which the block sets itself) sets it
// again at every step, whether the blocks had finished or the signal
// restarts searches (README's chain, with such a connection); a restarted
// block's phase is not shown, one still searching beside it is (before it or
// after it); copies restless since different steps share the latest start.
TEST_F(RunnerTest, TheStepLimitLineSaysWhetherALargerLimitCouldHelp) {
  // other's tactcount_setup: 10 tabulates its direct table in 41 steps,
  // 1000 tabulates it in one and scans its 401 points in the next.
  const auto chain = [](const std::string& otherSettings, const std::string& connections,
                         const std::string& moreBlocks = "") {
    return R"({"deliverables": ["argmax4-model", "argmax2-model"], "blocks": [
      {"name": "agent", "model": "argmax4-model", "inputs": {"r": 1, "y_min": 0, "y_max": 4, "y_step": 0.01,
       "gamma_min": 0, "gamma_max": 1.5, "gamma_step": 0.05}, "settings": {"tactcount_setup": 1000}},
      {"name": "other", "model": "argmax2-model", "inputs": {"r": 0.5, "y_min": 0, "y_max": 4, "y_step": 0.01},
       "settings": )" + otherSettings + "}" + moreBlocks + R"(], "run": {"max_steps": 200, "policy": "start"}, "connections": )" +
           connections + "}";
  };
  const std::string slow = R"({"tactcount_setup": 10})";
  const std::string restart = R"([{"from": "agent.FinishedSignal", "to": "other.ForceRestart"}])";
  // A third block whose table takes longer than the run.
  const auto third = [](const std::string& name) {
    return R"(, {"name": ")" + name + R"(", "model": "argmax2-model", "inputs": {"r": 0.5, "y_min": 0,
       "y_max": 40, "y_step": 0.01}, "settings": {"tactcount_setup": 10}})";
  };
  const std::string restartAll = R"([{"from": "agent.FinishedSignal", "to": "other.ForceRestart"},
      {"from": "agent.FinishedSignal", "to": "third.ForceRestart"},
      {"from": "agent.FinishedSignal", "to": "fourth.ForceRestart"}])";
  const std::string again =
      "; a connection into a signal the block clears sets it again at every step, and the block "
      "takes it anew\n";
  const struct {
    const char* what;
    std::string scheme;
    int code;
    std::string line;
  } cases[] = {
      // The search ends with the third step.
      {"the last step finished it", Agent(kGrid, "{}", R"({"max_steps": 3})"), w38run::kExitOk,
       "\nrun: 3 steps, the step limit; a further step would have changed nothing\n"},
      {"a search that ends with a step to spare", Agent(kGrid, "{}", R"({"max_steps": 4})"),
       w38run::kExitOk, "\nrun: 3 steps, then a step would have changed nothing\n"},
      {"a signal set again after the searches",
       chain(slow, R"([{"from": "agent.StartedSignal", "to": "other.InputsUpdated"}])"), w38run::kExitStepLimit,
       "\nrun: stopped at the step limit of 200 steps: every block had finished, but connections[0] "
       "(agent.StartedSignal -> other.InputsUpdated) changed its destination at every step" + again},
      // A copy that changed its destination once, long before the end, is
      // no reason the run did not rest.
      {"a value copied once besides",
       chain(slow, R"([{"from": "agent.StartedSignal", "to": "other.InputsUpdated"},
                      {"from": "agent.FirstMaxY", "to": "other.gamma", "signal": ""}])"),
       w38run::kExitStepLimit,
       "\nrun: stopped at the step limit of 200 steps: every block had finished, but connections[0] "
       "(agent.StartedSignal -> other.InputsUpdated) changed its destination at every step" + again},
      // other's search starts anew at every step once agent has finished:
      // the phase it shows, or the scan it seems to have run for steps,
      // tells nothing of how to go on.
      {"a search restarted at every step", chain(slow, restart), w38run::kExitStepLimit,
       "\nrun: stopped at the step limit of 200 steps: other was still searching, but connections[0] "
       "(agent.FinishedSignal -> other.ForceRestart) changed its destination at each of the last 186 "
       "steps" + again},
      {"a scan restarted at every step", chain("{}", restart), w38run::kExitStepLimit,
       "\nrun: stopped at the step limit of 200 steps: other was still searching, but connections[0] "
       "(agent.FinishedSignal -> other.ForceRestart) changed its destination at each of the last 186 "
       "steps" + again},
      // Start is the block's own request for a step as well: other takes
      // the copy anew once its search is over.
      {"a copy into a signal the block sets itself",
       chain(slow, R"([{"from": "agent.FinishedSignal", "to": "other.Start"}])"), w38run::kExitStepLimit,
       "\nrun: stopped at the step limit of 200 steps: every block had finished, but connections[0] "
       "(agent.FinishedSignal -> other.Start) changed its destination at each of the last 117 steps" + again},
      // third's line, not other's: other's shows nothing of how to go on.
      {"a search restarted beside one under way", chain(slow, restart, third("third")), w38run::kExitStepLimit,
       "\nrun: stopped at the step limit of 200 steps, with work left\n  third: the search is in phase "
       "WorkModeVar = 1, the tabulation of its direct table; a step does up to tactcount_setup = 10 units "
       "of work, mostly evaluations of the function\n  but connections[0] (agent.FinishedSignal -> "
       "other.ForceRestart) changed its destination at each of the last 186 steps" + again},
      // The restarted block comes after the one under way: filtered all the same.
      {"a search restarted after one under way",
       chain(slow, R"([{"from": "agent.FinishedSignal", "to": "fourth.ForceRestart"}])",
             third("third") + third("fourth")),
       w38run::kExitStepLimit,
       "\nrun: stopped at the step limit of 200 steps, with work left\n  third: the search is in phase "
       "WorkModeVar = 1, the tabulation of its direct table; a step does up to tactcount_setup = 10 units "
       "of work, mostly evaluations of the function\n  but connections[0] (agent.FinishedSignal -> "
       "fourth.ForceRestart) changed its destination at each of the last 186 steps" + again},
      // Copies that began to change at different steps: the run named is
      // the one they all share, from the latest start, whichever comes first.
      {"copies restless since different steps",
       chain(slow, R"([{"from": "agent.FinishedSignal", "to": "other.ForceRestart"},
                      {"from": "agent.StartedSignal", "to": "other.InputsUpdated"}])"),
       w38run::kExitStepLimit,
       "\nrun: stopped at the step limit of 200 steps: other was still searching, but connections[0] "
       "(agent.FinishedSignal -> other.ForceRestart) and connections[1] (agent.StartedSignal -> "
       "other.InputsUpdated) changed their destinations at each of the last 186 steps" + again},
      {"three searches restarted", chain(slow, restartAll, third("third") + third("fourth")),
       w38run::kExitStepLimit,
       "\nrun: stopped at the step limit of 200 steps: other, third and fourth were still searching, but "
       "connections[0] (agent.FinishedSignal -> other.ForceRestart), connections[1] (agent.FinishedSignal -> "
       "third.ForceRestart) and connections[2] (agent.FinishedSignal -> fourth.ForceRestart) changed their "
       "destinations at each of the last 186 steps" + again},
  };
  for (const auto& c : cases) {
    int code = 0;
    const json doc = RunJson(c.scheme, &code);
    EXPECT_EQ(code, c.code) << c.what << "\n" << err;
    EXPECT_EQ(doc["exit_code"], c.code) << c.what;
    EXPECT_THAT(out, HasSubstr(c.line)) << c.what;
    EXPECT_THAT(out, Not(HasSubstr("raise"))) << c.what;
    for (const char* restarted : {"other: the", "fourth: the"}) EXPECT_THAT(out, Not(HasSubstr(restarted))) << c.what;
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
