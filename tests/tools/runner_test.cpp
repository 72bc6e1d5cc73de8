// The runner in the test's own process: scheme files with faults, the
// example scheme against an independent computation of its answer, the
// JSON and CSV outputs, the progress bar and the blocks' messages.
#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include "tests/tools/runner_fixture.h"
#include "tools/output_paths.h"
#include "tools/process.h"

namespace runner_test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// A scheme of one argmax4-model block with the given parts.
std::string AgentScheme(const std::string& inputs = "{}", const std::string& settings = "{}",
                        const std::string& rest = "", const std::string& block = "") {
  // The block argument lands inside the block's object after its settings, and the rest argument
  // lands after the blocks array, so each must be empty or begin with a comma; AgentScheme() alone
  // gives one agent block with empty inputs and settings.
  return R"({"deliverables": ["argmax4-model"], "blocks": [{"name": "agent", "model": "argmax4-model", "inputs": )" +
         inputs + R"(, "settings": )" + settings + block + "}]" + rest + "}";
}

// Gives depth openers followed by depth closers, so Nested("[", 3, "]") is "[[[]]]" and a depth of
// 0 gives an empty text.
std::string Nested(const std::string& open, int depth, const std::string& close) {
  std::string s;
  for (int i = 0; i < depth; ++i) s += open;
  for (int i = 0; i < depth; ++i) s += close;
  return s;
}

// "line 1, column N" of the first occurrence of what in a one-line text.
std::string ColumnOf(const std::string& text, const std::string& what, size_t skip = 0) {
  // find gives a 0-based index and columns count from 1, hence the +1; skip moves the column on
  // from the first occurrence, so with "[[" it picks the bracket skip places after the first one
  // of the run.
  return "line 1, column " + std::to_string(text.find(what) + skip + 1);
}

// Every case goes through the command line and must end with kExitSchemeError and a message that
// begins with the scheme's path, so each refusal is checked as a user sees it.
TEST_F(RunnerTest, FaultsInTheSchemeNameTheirPlaceAndFail) {
  // A folder holding only an unrelated file; the last case gives it as the library folder, so the
  // deliverable is not found there.
  const std::string empty = Folder() + "/empty";
  testhost::writeFile(empty + "/readme", "no deliverables here");
  // 100000 nested brackets; the expected columns below show the reading stops at the 33rd level,
  // long before the end.
  const std::string deep = Nested("[", 100000, "]");
  const std::string overflow = AgentScheme("{\"r\": 1e999}");
  // The outer object is level 1, so bracket 0 of deep is level 2 and bracket 31 is level 33, the
  // first beyond the limit, which is where a skip of 31 points.
  const std::string deepBlocks = R"({"deliverables": ["argmax4-model"], "blocks": )" + deep + "}";
  // Here the outer object, the blocks array, the block object and the settings object make four
  // levels, so bracket 0 of deep is level 5 and bracket 28 is level 33, hence a skip of 28.
  const std::string deepSetting = AgentScheme("{}", "{\"x\": " + deep + "}");
  const struct {
    std::string scheme;
    std::string message;  // behind "<file>: "
    // The default member initializer lets every case but the last leave the library folder out.
    std::string libDir = DELIVERABLES_DIR;
  } cases[] = {
      {"{\"blocks\": [", "line 1, column 13: not valid JSON"},
      {"[]", "a scheme is a JSON object"},
      // Numbers a double cannot hold, at the place of the literal.
      {overflow, ColumnOf(overflow, "1e999") + ": the number 1e999 is beyond what a double holds"},
      {AgentScheme("{}", "{}", ", \"run\": {\"max_steps\":\n  -1e400}"),
       "line 2, column 3: the number -1e400 is beyond what a double holds"},
      // Nesting that the reader would walk recursively.
      {deepBlocks, ColumnOf(deepBlocks, "[[", 31) + ": nested deeper than 32 arrays and objects"},
      {deepSetting, ColumnOf(deepSetting, "[[", 28) + ": nested deeper than 32 arrays and objects"},
      {AgentScheme("{}", "{\"x\": " + Nested("[", 20, "]") + "}"),
       "blocks[0].settings.x: a setting is a number, a boolean, a text or null"},
      {R"({"deliverables": ["argmax4-model"], "blocks": [], "extra": 1})", "extra: unknown key"},
      {R"({"deliverables": [)" + Nested("[", 10, "]") + "], \"blocks\": []}",
       "deliverables[0]: no deliverable '[[[[[[[[[[]]]]]]]]]]'"},
      {R"({"deliverables": ["nosuch-model"], "blocks": []})",
       "deliverables[0]: no deliverable 'nosuch-model'"},
      {R"({"deliverables": ["argmax4-model"], "blocks": [{"name": "c", "model": "simplecalc4-model"}]})",
       "blocks[0].model: simplecalc4-model is not among the deliverables"},
      {R"({"deliverables": ["argmax4-model"], "blocks": [{"name": "../c", "model": "argmax4-model"}]})",
       "blocks[0].name: '../c' is not a plain name"},
      {AgentScheme(R"({"rr": 1})"),
       "blocks[0].inputs.rr: argmax4-model has no variable 'rr' (variables: Start, Ready, "
       "Start_cmd, ForceRestart, FuncInputsReady, "},
      {AgentScheme(R"({"y_min": "zero"})"), "blocks[0].inputs.y_min: y_min takes a number or null"},
      {AgentScheme(R"({"Start_cmd": 256})"),
       "blocks[0].inputs.Start_cmd: Start_cmd takes an integer from 0 to 255 or a boolean"},
      {AgentScheme(R"({"FuncInputsReady": [[1, 1], [1]]})"),
       "blocks[0].inputs.FuncInputsReady[1]: row 1 has 1 elements, row 0 has 2"},
      {AgentScheme("{}", "{}", R"(, "connections": [{"from": "ghost.r", "to": "agent.r"}])"),
       "connections[0].from: no block 'ghost'"},
      {AgentScheme("{}", "{}", R"(, "connections": [{"from": "agent.MaximaMatrix", "to": "agent.r"}])"),
       "connections[0]: MaximaMatrix and r hold different kinds of values"},
      {AgentScheme("{}", "{}", R"(, "connections": [{"from": "agent.FirstMaxY", "to": "agent.rr"}])"),
       "connections[0].to: argmax4-model has no variable 'rr' (variables: "},
      // An element beyond the end of a matrix whose size the scheme gives.
      {AgentScheme(R"({"FuncInputsReady": [[1, 1], [1, 1]]})", "{}",
                   R"(, "connections": [{"from": "agent.Ready", "to": "agent.FuncInputsReady[4]"}])"),
       "connections[0].to: element 4 of FuncInputsReady is beyond its end: the inputs give it "
       "2 x 2 elements"},
      {AgentScheme("{}", "{}", R"(, "run": {"policy": "sometimes"})"), "run.policy: a policy is"},
      // Parameters by transfer: names and kinds the block registers.
      {AgentScheme("{}", "{}", "", R"(, "parameters": {"z": {"value": 1}})"),
       "blocks[0].parameters.z: argmax4-model takes no parameter 'z' by transfer (parameters: r, "
       "y, gamma)"},
      {AgentScheme("{}", "{}", "", R"(, "parameters": {"r": {"end_step": 1}})"),
       "blocks[0].parameters.r.end_step: r is not taken as 'end_step' (kinds: input)"},
      {AgentScheme("{}", "{}", "", R"(, "parameters": {"y": {"end_step": "fine"}})"),
       "blocks[0].parameters.y.end_step: a parameter value is a number or null"},
      {AgentScheme("{}", "{}", R"(, "connections": [{"from": "agent.FirstMaxY", "to": "agent.y_min"}])",
                   R"(, "parameters": {"y": {"min": 1}})"),
       "blocks[0].parameters.y.min: y_min is fed by connections[0]"},
      // Checked against the block's own list once it exists.
      {AgentScheme("{}", R"({"tactcount": 5})"),
       "blocks[0].settings.tactcount: argmax4-model has no setting 'tactcount' (settings: "
       "deepsearch_setup, "},
      {AgentScheme("{}", R"({"tactcount_setup": "many"})"),
       "blocks[0].settings.tactcount_setup: tactcount_setup takes an integer from -2147483648 to "
       "2147483647, not \"many\""},
      {AgentScheme(), "deliverables[0]: argmax4-model" + std::string(w38run::kLibrarySuffix) + " not found (looked in " + empty, empty},
  };
  // The same scheme.json is rewritten for each case; Main gets withLibDir false because the case
  // passes its folder itself, so no second --lib-dir follows.
  for (const auto& c : cases) {
    const std::string path = Write("scheme.json", c.scheme);
    // Deep schemes run to some 200000 characters, so only their first 200 go into a failure
    // message.
    EXPECT_EQ(Main({path, "--lib-dir", c.libDir}, false), w38run::kExitSchemeError)
        << c.scheme.substr(0, 200);
    // A substring match, since several expected messages stop partway through a list of names.
    EXPECT_THAT(err, HasSubstr(path + ": " + c.message)) << c.scheme.substr(0, 200);
  }
  // A scheme file that does not exist fails with the same exit code, and the message names it.
  EXPECT_EQ(Main({Folder() + "/missing.json"}), w38run::kExitSchemeError);
  EXPECT_THAT(err, HasSubstr("missing.json"));
}

// The example runs through the library calls instead of Main: readSchemeFile, then planOutputs,
// which takes options by pointer and can refuse them, then runScheme with o and e in place of
// stdout and stderr.
TEST_F(RunnerTest, IncentiveExampleFindsTheBestEffortForEveryRate) {
  Write("readme", "outputs of the run");
  const std::string jsonPath = Folder() + "/out.json";
  const std::string csvDir = Folder() + "/csv";
  w38run::SchemeSpec scheme;
  std::string error;
  ASSERT_TRUE(w38run::readSchemeFile(EXAMPLES_DIR "/argmax4-incentive.json", &scheme, &error)) << error;
  w38run::RunOptions options;
  options.libDirs = {DELIVERABLES_DIR};
  options.jsonPath = jsonPath;
  options.csvDir = csvDir;
  options.progressBar = true;
  ASSERT_TRUE(w38run::planOutputs(scheme, &options, &error)) << error;
  std::ostringstream o, e;
  ASSERT_EQ(w38run::runScheme(scheme, options, o, e), w38run::kExitOk) << e.str();

  // The grid searched by brute force: the best point, the points within the
  // equal-maxima distance of it, and the best y for every gamma.
  const double r = 1.0, delta = 0.001;
  // The loops walk y from 0 to 4 in steps of 0.01 (401 points) and gamma from 0 to 2 in steps of
  // 0.05 (41 points); the results are compared with the example's own, so the two grids have to
  // agree. Starting at -HUGE_VAL lets the first point always replace the start, and the strict >
  // keeps the first point found among equal values.
  double best = -HUGE_VAL, bestY = 0, bestGamma = 0;
  std::vector<double> rowY(41), rowValue(41, -HUGE_VAL);
  for (int j = 0; j <= 40; ++j) {
    for (int i = 0; i <= 400; ++i) {
      // With r = 1, f = gamma*y - y*y/2, which for a fixed gamma peaks at y = gamma with the value
      // gamma*gamma/2; the best is y = 2, gamma = 2, value 2, as stdout is expected to show below.
      const double y = i * 0.01, gamma = j * 0.05, f = Agent(y, gamma, r);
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
  // At gamma = 2, f = 2 - (y - 2)^2 / 2 reaches 1.999 only for |y - 2| up to about 0.045, so y
  // from 1.96 to 2.04: nine points; at gamma = 1.95 the peak is 1.90125. That count must equal the
  // rows of MaximaMatrix.
  int equal = 0;
  // Each comparison adds 1 when true and 0 when false.
  for (int j = 0; j <= 40; ++j)
    for (int i = 0; i <= 400; ++i) equal += Agent(i * 0.01, j * 0.05, r) >= best - delta;

  std::string text;
  ASSERT_TRUE(testhost::readFile(jsonPath, &text));
  const json doc = json::parse(text);
  // The file records how the run ended, its exit code and each block's result.
  EXPECT_EQ(doc["end"], "done");
  EXPECT_EQ(doc["exit_code"], 0);
  EXPECT_EQ(doc["blocks"][0]["result"], "finished");
  const json& vars = doc["blocks"][0]["variables"];
  EXPECT_NEAR(vars["FirstMaxY"].get<double>(), bestY, 1e-9);
  EXPECT_NEAR(vars["FirstMaxGamma"].get<double>(), bestGamma, 1e-9);
  EXPECT_NEAR(vars["FirstMaxValue"].get<double>(), best, 1e-9);
  // Exact equality: a finished search is expected to report a Progress of exactly 1.
  EXPECT_EQ(vars["Progress"].get<double>(), 1.0);
  EXPECT_EQ(vars["SearchFailed"], 0);
  // Values gives no rows when the matrix is not an object, so a missing table shows as a size
  // mismatch and not as an exception.
  const Rows maxima = Values(vars["MaximaMatrix"]);
  EXPECT_EQ(static_cast<int>(maxima.size()), equal);
  // Column 2 of each row is the value, after y and gamma, as the CSV header below names them.
  for (const std::vector<double>& m : maxima) EXPECT_GE(m[2], best - delta);
  const Rows argMax = Values(vars["ArgMaxTable"]);
  const Rows maxValue = Values(vars["MaxValueTable"]);
  // One row for each gamma point, 41 in all.
  ASSERT_EQ(argMax.size(), 41u);
  ASSERT_EQ(maxValue.size(), 41u);
  for (int j = 0; j <= 40; ++j) {
    // Column 0 of ArgMaxTable is gamma and column 1 the y that maximises f for it; MaxValueTable
    // keeps that maximum in column 1.
    EXPECT_NEAR(argMax[j][0], j * 0.05, 1e-9);
    EXPECT_NEAR(argMax[j][1], rowY[j], 1e-6) << "gamma " << j * 0.05;
    EXPECT_NEAR(maxValue[j][1], rowValue[j], 1e-9) << "gamma " << j * 0.05;
  }
  // Every variable is in the file, a missing matrix as null.
  EXPECT_EQ(vars.size(), testhost::builtinBlockType("argmax4-model")->varNames.size());
  EXPECT_TRUE(vars["FuncInputsReady"].is_null());

  // The CSV files hold the same tables, all of their rows, under a header.
  std::string header;
  // Doubles compared exactly: each number in the CSV must read back to the very value in the JSON
  // file.
  EXPECT_EQ(ReadCsv(csvDir + "/agent.ArgMaxTable.csv", &header), argMax);
  EXPECT_EQ(header, "gamma,y");
  EXPECT_EQ(ReadCsv(csvDir + "/agent.MaximaMatrix.csv", &header), maxima);
  EXPECT_EQ(header, "y,gamma,value");
  // A matrix that is null gets no CSV file at all.
  EXPECT_FALSE(testhost::fileExists(csvDir + "/agent.FuncInputsReady.csv"));

  // stdout carries a summary; the 2, 2 and 2 are the optimum traced above.
  EXPECT_THAT(o.str(), HasSubstr("search: finished\n"));
  EXPECT_THAT(o.str(), HasSubstr("first maximum: y = 2, gamma = 2, value = 2\n"));
  EXPECT_THAT(o.str(), HasSubstr("table: ArgMaxTable (41 rows):\n"));
  EXPECT_THAT(o.str(), HasSubstr("table: MaxValueTable (41 rows):\n"));
  // The progress bar goes to stderr and ends at 100% with the block's name.
  EXPECT_THAT(e.str(), HasSubstr("] 100% agent\n"));
  // On the way there the bar follows the block's Progress.
  // (std::regex: GoogleTest's own on Windows knows no brackets.)
  EXPECT_TRUE(std::regex_search(e.str(), std::regex("] +[1-9][0-9]?% agent"))) << e.str();
}

// One run stops on purpose; the same scheme then runs again under three other language choices,
// and a language file that is missing is refused.
TEST_F(RunnerTest, BlockMessagesAreShownInEnglishAndAStoppedRunIsReported) {
  // Grid points beyond what the host's allocator hands out.
  const std::string scheme = AgentScheme(
      R"({"y_min": 0, "y_max": 4, "y_step": 1e-6, "gamma_min": 0, "gamma_max": 2, "gamma_step": 0.05, "r": 1})");
  // 1 << 20 is 1,048,576 bytes; a y step of 1e-6 over 0 to 4 gives 4,000,001 y points alone, times
  // 41 gamma points. Nothing in this test clears the limit, so the later runs stop the same way.
  h.failAllocationsOfAtLeast(1 << 20);
  int code = 0;
  // RunJson writes Folder()/scheme.json, which the later Main calls run again without writing it.
  const json doc = RunJson(scheme, &code);
  // A run that the block stops ends with kExitStopped, which the JSON file records too.
  EXPECT_EQ(code, w38run::kExitStopped);
  // The English text is what the message becomes when no --language is given.
  const std::string english = "The steps of one or more variables are too small";
  EXPECT_THAT(err, HasSubstr(u8"message from agent (Внутренний максимизатор):\n  " + english));
  EXPECT_THAT(out, HasSubstr("the calculation was stopped by agent\n"));
  EXPECT_THAT(out, HasSubstr("search: not finished\n"));
  // Exactly one message, attributed to the block by its name.
  ASSERT_EQ(doc["messages"].size(), 1u);
  EXPECT_EQ(doc["messages"][0]["block"], "agent");
  EXPECT_THAT(doc["messages"][0]["text"].get<std::string>(), HasSubstr(english));
  EXPECT_EQ(doc["end"], "stopped");
  EXPECT_EQ(doc["exit_code"], w38run::kExitStopped);

  // The blocks' own Russian texts on request; another language file by name.
  EXPECT_EQ(Main({Folder() + "/scheme.json", "--language", "none"}), w38run::kExitStopped);
  EXPECT_THAT(err, HasSubstr(u8"  Выбраны слишком маленькие шаги"));
  // A language file maps the message's key under [Messages] to its text; err shows that text
  // indented by two spaces.
  const std::string other = Write("Other.lang", "[Messages]\nSemiAutoStepsTooSmallForMemory = tiny steps\n");
  EXPECT_EQ(Main({Folder() + "/scheme.json", "--language", other}), w38run::kExitStopped);
  EXPECT_THAT(err, HasSubstr("  tiny steps\n"));
  // A byte-order mark before the first line is no part of it.
  const std::string marked =
      Write("Marked.lang", "\xEF\xBB\xBF[Messages]\nSemiAutoStepsTooSmallForMemory = small steps\n");
  EXPECT_EQ(Main({Folder() + "/scheme.json", "--language", marked}), w38run::kExitStopped) << err;
  EXPECT_THAT(err, HasSubstr("  small steps\n"));
  // A language file that cannot be opened counts as a scheme error, with the system's reason in
  // the message.
  EXPECT_EQ(Main({Folder() + "/scheme.json", "--language", Folder() + "/none.lang"}),
            w38run::kExitSchemeError);
  EXPECT_THAT(err, HasSubstr("none.lang: cannot be opened: No such file or directory\n"));
}

// The run itself completes and prints its results; only writing the JSON output fails.
TEST_F(RunnerTest, UnwritableOutputsFailAfterTheResults) {
  const std::string path = Write(
      "tiny.json",
      AgentScheme(R"({"y_min": 0, "y_max": 1, "y_step": 0.5, "gamma_min": 0, "gamma_max": 1, "gamma_step": 0.5, "r": 1})"));
  // Writes to /dev/full fail with ENOSPC on Linux; the exit code is kExitOutputError even though
  // the calculation finished.
  EXPECT_EQ(Main({path, "--json", "/dev/full"}), w38run::kExitOutputError);
  // On this grid with r = 1, f(1, 1) = 1 - 0.5 = 0.5 beats f(0.5, 1) = 0.375 and f(0.5, 0.5) =
  // 0.125, so the first maximum is y = 1, gamma = 1, value 0.5.
  EXPECT_THAT(out, HasSubstr("first maximum: y = 1, gamma = 1, value = 0.5\n"));
  EXPECT_THAT(err, HasSubstr("/dev/full: cannot be written: No space left on device; no output of this run took its place: every earlier output is as it was\n"));
}

}  // namespace
}  // namespace runner_test
