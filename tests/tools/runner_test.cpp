// The runner in the test's own process: scheme files with faults, the
// example scheme against an independent computation of its answer, the
// JSON and CSV outputs, the progress bar and the blocks' messages.
#include "tools/runner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "testhost/gtest/host_test.h"
#include "testhost/testhost_files.h"

namespace {

using ::testing::HasSubstr;
using nlohmann::json;

class RunnerTest : public testhost::HostTest {
 protected:
  std::string Folder() { return testhost::testRoot() + "/runner"; }
  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = Folder() + "/" + name;
    EXPECT_TRUE(testhost::writeFile(path, text));
    return path;
  }
  // The command line with the given arguments; stdout and stderr kept.
  int Main(std::vector<std::string> args) {
    args.insert(args.begin(), "w38-run");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    std::ostringstream o, e;
    const int code = w38run::runnerMain(static_cast<int>(args.size()), argv.data(), o, e);
    out = o.str();
    err = e.str();
    return code;
  }
  std::string out, err;
};

// A scheme of one argmax4-model block with the given parts.
std::string Agent(const std::string& inputs = "{}", const std::string& settings = "{}",
                  const std::string& rest = "") {
  return R"({"deliverables": ["argmax4-model"], "blocks": [{"name": "agent", "model": "argmax4-model", "inputs": )" +
         inputs + R"(, "settings": )" + settings + "}]" + rest + "}";
}

TEST_F(RunnerTest, FaultsInTheSchemeNameTheirPlaceAndFail) {
  const std::string empty = Folder() + "/empty";
  testhost::writeFile(empty + "/readme", "no deliverables here");
  const struct {
    std::string scheme;
    std::string message;  // behind "<file>: "
    std::string libDir = ARGMAX4_DIR;
  } cases[] = {
      {"{\"blocks\": [", "line 1, column 13: not valid JSON"},
      {"[]", "a scheme is a JSON object"},
      {R"({"deliverables": ["argmax4-model"], "blocks": [], "extra": 1})", "extra: unknown key"},
      {R"({"deliverables": ["nosuch-model"], "blocks": []})",
       "deliverables[0]: no deliverable 'nosuch-model'"},
      {R"({"deliverables": ["argmax4-model"], "blocks": [{"name": "c", "model": "simplecalc4-model"}]})",
       "blocks[0].model: simplecalc4-model is not among the deliverables"},
      {R"({"deliverables": ["argmax4-model"], "blocks": [{"name": "../c", "model": "argmax4-model"}]})",
       "blocks[0].name: '../c' is not a plain name"},
      {Agent(R"({"rr": 1})"), "blocks[0].inputs.rr: argmax4-model has no variable 'rr'"},
      {Agent(R"({"y_min": "zero"})"), "blocks[0].inputs.y_min: y_min takes a number or null"},
      {Agent(R"({"Start_cmd": 256})"),
       "blocks[0].inputs.Start_cmd: Start_cmd takes an integer from 0 to 255 or a boolean"},
      {Agent(R"({"FuncInputsReady": [[1, 1], [1]]})"),
       "blocks[0].inputs.FuncInputsReady[1]: row 1 has 1 elements, row 0 has 2"},
      {Agent("{}", "{}", R"(, "connections": [{"from": "ghost.r", "to": "agent.r"}])"),
       "connections[0].from: no block 'ghost'"},
      {Agent("{}", "{}", R"(, "connections": [{"from": "agent.MaximaMatrix", "to": "agent.r"}])"),
       "connections[0]: MaximaMatrix and r hold different kinds of values"},
      {Agent("{}", "{}", R"(, "run": {"policy": "sometimes"})"), "run.policy: a policy is"},
      // Checked against the block's own list once it exists.
      {Agent("{}", R"({"tactcount": 5})"),
       "blocks[0].settings.tactcount: argmax4-model has no setting 'tactcount' (settings: "
       "deepsearch_setup, "},
      {Agent("{}", R"({"tactcount_setup": "many"})"),
       "blocks[0].settings.tactcount_setup: tactcount_setup takes an integer or a boolean"},
      {Agent(), "deliverables[0]: argmax4-model.so not found (looked in " + empty, empty},
  };
  for (const auto& c : cases) {
    const std::string path = Write("scheme.json", c.scheme);
    EXPECT_EQ(Main({path, "--lib-dir", c.libDir}), w38run::kExitSchemeError) << c.scheme;
    EXPECT_THAT(err, HasSubstr(path + ": " + c.message)) << c.scheme;
  }
  EXPECT_NE(Main({Folder() + "/missing.json"}), 0);
  EXPECT_THAT(err, HasSubstr("missing.json"));
}

// The objective of argmax4-model, written out here.
double Objective(double y, double gamma, double r) { return gamma * y - y * y / (2.0 * r); }

std::vector<std::vector<double>> Values(const json& matrix) {
  std::vector<std::vector<double>> rows;
  for (const json& row : matrix["values"]) rows.push_back(row.get<std::vector<double>>());
  return rows;
}

std::vector<std::vector<double>> ReadCsv(const std::string& path) {
  std::string text;
  EXPECT_TRUE(testhost::readFile(path, &text)) << path;
  std::vector<std::vector<double>> rows;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::vector<double> row;
    std::istringstream fields(line);
    for (std::string f; std::getline(fields, f, ',');) row.push_back(std::strtod(f.c_str(), nullptr));
    rows.push_back(row);
  }
  return rows;
}

TEST_F(RunnerTest, IncentiveExampleFindsTheBestEffortForEveryRate) {
  Write("readme", "outputs of the run");
  const std::string jsonPath = Folder() + "/out.json";
  const std::string csvDir = Folder() + "/csv";
  w38run::SchemeSpec scheme;
  std::string error;
  ASSERT_TRUE(w38run::readSchemeFile(EXAMPLES_DIR "/argmax4-incentive.json", &scheme, &error)) << error;
  w38run::RunOptions options;
  options.libDirs = {ARGMAX4_DIR};
  options.jsonPath = jsonPath;
  options.csvDir = csvDir;
  options.progressBar = true;
  std::ostringstream o, e;
  ASSERT_EQ(w38run::runScheme(scheme, options, o, e), w38run::kExitOk) << e.str();

  // The grid searched by brute force: the best point, the points within the
  // equal-maxima distance of it, and the best y for every gamma.
  const double r = 1.0, delta = 0.001;
  double best = -HUGE_VAL, bestY = 0, bestGamma = 0;
  std::vector<double> rowY(41), rowValue(41, -HUGE_VAL);
  for (int j = 0; j <= 40; ++j) {
    for (int i = 0; i <= 400; ++i) {
      const double y = i * 0.01, gamma = j * 0.05, f = Objective(y, gamma, r);
      if (f > rowValue[j]) {
        rowValue[j] = f;
        rowY[j] = y;
      }
      if (f > best) {
        best = f;
        bestY = y;
        bestGamma = gamma;
      }
    }
  }
  int equal = 0;
  for (int j = 0; j <= 40; ++j)
    for (int i = 0; i <= 400; ++i) equal += Objective(i * 0.01, j * 0.05, r) >= best - delta;

  std::string text;
  ASSERT_TRUE(testhost::readFile(jsonPath, &text));
  const json doc = json::parse(text);
  EXPECT_EQ(doc["end"], "done");
  const json& vars = doc["blocks"][0]["variables"];
  EXPECT_NEAR(vars["FirstMaxY"].get<double>(), bestY, 1e-9);
  EXPECT_NEAR(vars["FirstMaxGamma"].get<double>(), bestGamma, 1e-9);
  EXPECT_NEAR(vars["FirstMaxValue"].get<double>(), best, 1e-9);
  EXPECT_EQ(vars["Progress"].get<double>(), 1.0);
  EXPECT_EQ(vars["SearchFailed"], 0);
  const std::vector<std::vector<double>> maxima = Values(vars["MaximaMatrix"]);
  EXPECT_EQ(static_cast<int>(maxima.size()), equal);
  for (const std::vector<double>& m : maxima) EXPECT_GE(m[2], best - delta);
  const std::vector<std::vector<double>> argMax = Values(vars["ArgMaxTable"]);
  const std::vector<std::vector<double>> maxValue = Values(vars["MaxValueTable"]);
  ASSERT_EQ(argMax.size(), 41u);
  ASSERT_EQ(maxValue.size(), 41u);
  for (int j = 0; j <= 40; ++j) {
    EXPECT_NEAR(argMax[j][0], j * 0.05, 1e-9);
    EXPECT_NEAR(argMax[j][1], rowY[j], 1e-6) << "gamma " << j * 0.05;
    EXPECT_NEAR(maxValue[j][1], rowValue[j], 1e-9) << "gamma " << j * 0.05;
  }
  // Every variable is in the file, a missing matrix as null.
  EXPECT_EQ(vars.size(), testhost::builtinBlockType("argmax4-model")->varNames.size());
  EXPECT_TRUE(vars["FuncInputsReady"].is_null());

  // The CSV files hold the same tables, all of their rows.
  EXPECT_EQ(ReadCsv(csvDir + "/agent.ArgMaxTable.csv"), argMax);
  EXPECT_EQ(ReadCsv(csvDir + "/agent.MaximaMatrix.csv"), maxima);
  EXPECT_FALSE(testhost::fileExists(csvDir + "/agent.FuncInputsReady.csv"));

  EXPECT_THAT(o.str(), HasSubstr("search: finished\n"));
  EXPECT_THAT(o.str(), HasSubstr("first maximum: y = 2, gamma = 2, value = 2\n"));
  EXPECT_THAT(o.str(), HasSubstr("table: ArgMaxTable (41 rows):\n"));
  EXPECT_THAT(o.str(), HasSubstr("table: MaxValueTable (41 rows):\n"));
  EXPECT_THAT(e.str(), HasSubstr("] 100% agent\n"));
}

TEST_F(RunnerTest, BlockMessagesAreShownAndAStoppedRunIsReported) {
  // Grid points beyond what the host's allocator hands out.
  h.failAllocationsOfAtLeast(1 << 20);
  const std::string path = Write(
      "small-steps.json",
      Agent(R"({"y_min": 0, "y_max": 4, "y_step": 1e-6, "gamma_min": 0, "gamma_max": 2, "gamma_step": 0.05, "r": 1})"));
  EXPECT_EQ(Main({path, "--lib-dir", ARGMAX4_DIR}), w38run::kExitOk) << err;
  EXPECT_THAT(err, HasSubstr(u8"message from agent (Внутренний максимизатор):\n"
                             u8"  Выбраны слишком маленькие шаги"));
  EXPECT_THAT(out, HasSubstr("the calculation was stopped by agent\n"));
  EXPECT_THAT(out, HasSubstr("search: not finished\n"));
}

TEST_F(RunnerTest, UnwritableOutputsFailAfterTheResults) {
  const std::string blocker = Write("file", "not a folder");
  const std::string path = Write(
      "tiny.json",
      Agent(R"({"y_min": 0, "y_max": 1, "y_step": 0.5, "gamma_min": 0, "gamma_max": 1, "gamma_step": 0.5, "r": 1})"));
  EXPECT_EQ(Main({path, "--lib-dir", ARGMAX4_DIR, "--csv", blocker + "/csv"}), w38run::kExitOutputError);
  EXPECT_THAT(out, HasSubstr("first maximum: y = 1, gamma = 1, value = 0.5\n"));
  EXPECT_THAT(err, HasSubstr(blocker + "/csv: cannot be made a folder"));
}

}  // namespace
