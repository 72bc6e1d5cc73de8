// What a script can rely on: the exit code of every kind of end, the
// warnings about grids that differ from the range given, the JSON encoding
// of values that are not plain numbers, --help and --describe.
#include <sstream>
#include <string>
#include <vector>

#include "testhost/simulation.h"
#include "tests/tools/runner_fixture.h"
#include "tools/outcome.h"
#include "tools/process.h"

namespace runner_test {
namespace {

using ::testing::HasSubstr;

std::string OneBlock(const std::string& model, const std::string& inputs,
                     const std::string& rest = "") {
  return R"({"deliverables": [")" + model + R"("], "blocks": [{"name": "b", "model": ")" + model +
         R"(", "inputs": )" + inputs + "}]" + rest + "}";
}

const char kArgMax2[] = "argmax2-model";
const char kGood[] = R"({"y_min": 0, "y_max": 2, "y_step": 0.5, "gamma": 1, "r": 1})";

TEST_F(RunnerTest, EveryKindOfEndHasItsExitCode) {
  const struct {
    const char* what;
    std::string scheme;
    std::vector<std::string> args;
    int code;
    size_t failAllocationsOf = 0;
  } cases[] = {
      {"finished", OneBlock(kArgMax2, kGood), {}, w38run::kExitOk},
      {"scheme error", OneBlock(kArgMax2, R"({"y_min": "low"})"), {}, w38run::kExitSchemeError},
      {"usage", OneBlock(kArgMax2, kGood), {"--no-such-option"}, w38run::kExitUsage},
      {"output", OneBlock(kArgMax2, kGood), {"--json", "/dev/full"}, w38run::kExitOutputError},
      {"stopped", OneBlock(kArgMax2, R"({"y_min": 0, "y_max": 4, "y_step": 1e-7, "gamma": 1, "r": 1})"),
       {}, w38run::kExitStopped, 1 << 20},
      {"no result", OneBlock(kArgMax2, R"({"y_min": 2, "y_max": 1, "y_step": 0.5, "gamma": 1, "r": 1})"),
       {}, w38run::kExitNoResult},
      {"step limit", OneBlock(kArgMax2, kGood, R"(, "run": {"max_steps": 2})"), {},
       w38run::kExitStepLimit},
  };
  for (const auto& c : cases) {
    if (c.failAllocationsOf) h.failAllocationsOfAtLeast(c.failAllocationsOf);
    std::vector<std::string> args = {Write("scheme.json", c.scheme)};
    args.insert(args.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(Main(args), c.code) << c.what << "\n" << err;
    h.clearAllocationFailures();
  }
  // A search that waits for its start command never finishes.
  const std::string waiting =
      R"({"deliverables": ["argmax2-model"], "blocks": [{"name": "b", "model": "argmax2-model",
          "settings": {"noautostart_setup": true}, "inputs": )" + std::string(kGood) + "}]}";
  EXPECT_EQ(Main({Write("scheme.json", waiting)}), w38run::kExitNoResult);
  EXPECT_THAT(out, HasSubstr("search: not finished\n"));

  // The codes are documented where a user looks.
  EXPECT_EQ(Main({"--help"}, false), w38run::kExitOk);
  for (const char* line : {"0  every block finished with a result",
                           "5  a block stopped the calculation",
                           "6  a block finished without a result",
                           "7  the step limit came before the scheme came to rest"})
    EXPECT_THAT(out, HasSubstr(line));
}

// A block that finished without any value, or whose search never
// started, has no result: exit 6, and a line that names it and says why.
// The maxima decide, not the first maximum, which the block keeps from an
// earlier search.
TEST_F(RunnerTest, ABlockWithoutAResultEndsWithSixAndSaysWhy) {
  const std::string argmax2 = R"({"deliverables": ["argmax2-model"], "blocks": [)";
  const std::string direct = SOURCE_DIR "/examples/argmax2-direct.json";
  std::string example;
  ASSERT_TRUE(testhost::readFile(direct, &example));
  json waiting = json::parse(example);
  waiting["blocks"][0]["settings"] = {{"noautostart_setup", 1}};
  const char* const notFinished = "not finished";
  const struct {
    const char* what;
    std::string scheme;
    int code;
    std::string reason;  // the warning; "" none
    const char* result = "finished without a result";
  } cases[] = {
      {"no inputs", OneBlock("argmax4-model", "{}"), w38run::kExitNoResult,
       "b: no point of its grid had a value (inputs: r = 0)"},
      {"0 / 0 at the one point", OneBlock(kArgMax2, R"({"y_min": 0, "y_max": 0, "y_step": 1, "gamma": 1, "r": 0})"),
       w38run::kExitNoResult, "b: no point of its grid had a value (inputs: gamma = 1, r = 0)"},
      // b first searches with r = none (a value at y = 0), then again with
      // src's best y, 0: no value, while its first maximum stays.
      {"a later search without a value",
       argmax2 + R"({"name": "src", "model": "argmax2-model", "inputs": {"y_min": 0, "y_max": 1, "y_step": 0.5, "gamma": 0, "r": 1}},
         {"name": "b", "model": "argmax2-model", "inputs": {"y_min": 0, "y_max": 0, "y_step": 1, "gamma": 1}}],
         "connections": [{"from": "src.FirstMaxY", "to": "b.r"}]})",
       w38run::kExitNoResult,
       "b: no point of its grid had a value (inputs: gamma = 1, r = 0); its first maximum is an earlier search's"},
      // A constant row of values is one plateau.
      {"every maximum inside a plateau",
       R"({"deliverables": ["argmax4-model"], "blocks": [{"name": "b", "model": "argmax4-model",
           "inputs": {"y_min": 0, "y_max": 0, "y_step": 1, "gamma_min": 0, "gamma_max": 1, "gamma_step": 0.5, "r": 1},
           "settings": {"deepsearch_setup": 1, "NoPlateau_setup": 1}}]})",
       w38run::kExitNoResult,
       "b: the search kept no maximum, though points of its grid had values (with NoPlateau_setup, deep "
       "search drops a maximum inside a plateau)"},
      {"a value of 0 / 0", OneBlock("simplecalc4-model", R"({"y": 0, "gamma": 1, "r": 0})"),
       w38run::kExitNoResult, "b: the function has no value at y = 0, gamma = 1, r = 0 (FuncValue = nan)"},
      {"an infinite value", OneBlock("simplecalc4-model", R"({"y": 1, "gamma": 1, "r": 0})"), w38run::kExitOk, ""},
      {"a maximum", OneBlock(kArgMax2, kGood), w38run::kExitOk, ""},
      // A block that stops the calculation says why in its message.
      {"a grid too large to hold", OneBlock(kArgMax2, R"({"y_min": 0, "y_max": 1, "y_step": 1e-9, "gamma": 1, "r": 1})"),
       w38run::kExitStopped, ""},
      // No search ever started.
      {"waiting for a start command", waiting.dump(), w38run::kExitNoResult,
       "agent: no search started (noautostart_setup is 1 and nothing asked for one: a search then "
       "starts only on Start_cmd)",
       notFinished},
      {"a function input not ready",
       OneBlock(kArgMax2, R"({"y_min": 0, "y_max": 2, "y_step": 0.5, "gamma": 1, "r": 1, "FuncInputsReady": [[1, 0]]})"),
       w38run::kExitNoResult,
       "b: no search started (its function inputs are not all ready: not every cell of "
       "FuncInputsReady is set)",
       notFinished},
  };
  for (const auto& c : cases) {
    int code = 0;
    const json doc = RunJson(c.scheme, &code);
    EXPECT_EQ(code, c.code) << c.what << "\n" << err;
    if (c.reason.empty()) {
      EXPECT_TRUE(doc["warnings"].empty()) << c.what << ": " << doc["warnings"];
      continue;
    }
    EXPECT_EQ(doc["warnings"], json::array({c.reason})) << c.what;
    EXPECT_THAT(err, HasSubstr("warning: " + c.reason + "\n")) << c.what;
    EXPECT_EQ(doc["blocks"].back()["result"], c.result) << c.what;
  }
}

// The step limit's hint counts a grid scan in 64 bits: grids of up to
// 2147483647 points per parameter and a tactcount_setup up to 2147483647
// give true counts, and a step limit or a tactcount_setup no scheme may
// give is never suggested. The block's state is set as a scan leaves it.
TEST_F(RunnerTest, TheStepLimitHintCountsAnyGridWithoutOverflow) {
  testhost::Simulation sim;
  testhost::Library* lib = sim.load(DELIVERABLES_DIR "/argmax4-model" + std::string(w38run::kLibrarySuffix));
  ASSERT_NE(lib, nullptr);
  testhost::Block* b = sim.add(lib, *testhost::builtinBlockType("argmax4-model"), "agent");
  ASSERT_TRUE(sim.build());
  const w38run::ReportBlock r{b, "agent", "argmax4-model"};
  // y: 0 to 2147483646 step 1, 2147483647 points.
  const std::string both = "the grid's 4611686014132420609 points; ";
  const struct {
    double gammaMax;  // 2147483647: more points than a grid counts, so one
    int32_t perStep;
    int64_t steps;    // the scan ran the last of them
    std::string tail;
    bool cannot;
  } cases[] = {
      {2147483646, 2147483647, 1,
       both + "about 2147483646 more steps would finish the scan (run.max_steps 2147483647), then "
              "any later phase of the search",
       false},
      {2147483646, 2147483646, 1,
       both + "a scan of this grid needs more than 2147483647 steps (the largest run.max_steps) at "
              "tactcount_setup = 2147483646; give tactcount_setup at least 2147483647 (points per step)",
       true},
      // A step before the scan: the largest limit leaves one step fewer.
      {2147483646, 2147483647, 2,
       both + "a scan of this grid needs more than 2147483647 steps (the largest run.max_steps) even "
              "at the largest tactcount_setup, 2147483647: give the grid fewer points",
       true},
      {2147483647, 1, 2,
       "the grid's 2147483647 points; a scan of this grid needs more than 2147483647 steps (the "
       "largest run.max_steps) at tactcount_setup = 1; give tactcount_setup at least 2 (points per step)",
       true},
      {2147483647, 1, 1,
       "the grid's 2147483647 points; about 2147483646 more steps would finish the scan "
       "(run.max_steps 2147483647), then any later phase of the search",
       false},
  };
  for (const auto& c : cases) {
    std::vector<testhost::SetupValue> params = testhost::setupParameters(b);
    for (testhost::SetupValue& p : params)
      if (p.name == "tactcount_setup") p.intValue = c.perStep;
    sim.loadSavedText(b, testhost::composeSetupText(b, params));
    for (const char* p : {"y", "gamma"}) {
      h.setDouble(b, std::string(p) + "_min", 0.0);
      h.setDouble(b, std::string(p) + "_step", 1.0);
    }
    h.setDouble(b, "y_max", 2147483646.0);
    h.setDouble(b, "gamma_max", c.gammaMax);
    h.setInt(b, "WorkModeVar", 0);
    w38run::ScanWatch watch;
    watch.observe(b);
    h.setInt(b, "WorkModeVar", 2);  // the search began with the scan
    h.setInt(b, "ScanPassVar", 0);
    watch.observe(b);
    bool cannot = !c.cannot;
    const std::string per = std::to_string(c.perStep) + (c.perStep == 1 ? " point" : " points");
    EXPECT_EQ(w38run::searchLeft(r, watch, c.steps, &cannot),
              "agent: the grid scan has run 1 step of up to tactcount_setup = " + per + ": about " +
                  std::to_string(c.perStep) + " of " + c.tail)
        << c.tail;
    EXPECT_EQ(cannot, c.cannot) << c.tail;
  }
}

// The grid a block searches is not always the range given: the block's
// behaviour stays, the runner says which grid was used.
TEST_F(RunnerTest, AGridOtherThanTheRangeGivenIsNamed) {
  const struct {
    const char* range;  // y_min, y_max, y_step
    std::string warning;  // "" none
    double searchedY;     // the one point searched, or the best y
  } cases[] = {
      {R"("y_min": 0, "y_max": 2, "y_step": 0.5)", "", 1.0},
      {R"("y_min": 0, "y_max": 0.7, "y_step": 1)",
       "b: y: the range 0 to 0.7 step 1 is longer than half a step but shorter than one: the grid "
       "searched is the single point y = 0",
       0.0},
      {R"("y_min": 0.5, "y_max": 2, "y_step": 0)",
       "b: y: the range 0.5 to 2 step 0 has a step of 0 or less: the grid searched is the single "
       "point y = 0.5",
       0.5},
      {R"("y_min": 0.5, "y_max": 0.7, "y_step": 1)",
       "b: y: the range 0.5 to 0.7 step 1 is shorter than half a step: the grid searched is the "
       "single point y = 0.5",
       0.5},
      {R"("y_min": 0.25, "y_max": null, "y_step": 1)",
       "b: y: no maximum (y_max): the grid searched is the single point y = 0.25", 0.25},
      {R"("y_min": 0, "y_max": 3, "y_step": null)",
       "b: y: no step (y_step), so the step 1: the grid searched is 0 to 3 in 4 points", 1.0},
      {R"("y_min": 0, "y_max": 1e12, "y_step": 1e-4)",
       "b: y: the range 0 to 1e+12 step 0.0001 has more points than the grid can count: the grid "
       "searched is the single point y = 0",
       0.0},
  };
  for (const auto& c : cases) {
    int code = 0;
    const json doc = RunJson(OneBlock(kArgMax2, std::string("{") + c.range + R"(, "gamma": 1, "r": 1})"), &code);
    EXPECT_EQ(code, w38run::kExitOk) << c.range << "\n" << err;
    if (c.warning.empty()) {
      EXPECT_TRUE(doc["warnings"].empty()) << c.range;
    } else {
      EXPECT_THAT(err, HasSubstr("warning: " + c.warning + "\n")) << c.range;
      ASSERT_EQ(doc["warnings"].size(), 1u) << c.range;
      EXPECT_EQ(doc["warnings"][0], c.warning);
    }
    EXPECT_EQ(VarsOf(doc, "b")["FirstMaxY"].get<double>(), c.searchedY) << c.range;
  }
}

TEST_F(RunnerTest, JsonWritesMissingAsNullAndNonNumbersAsTexts) {
  const struct {
    const char* inputs;
    json value;
  } cases[] = {
      {R"({"y": 1, "gamma": 1, "r": 0})", "-inf"},   // 1 - 1/0
      {R"({"y": -1, "gamma": 1, "r": -0.0})", "inf"},  // -1 - 1/-0
      {R"({"y": 0, "gamma": 1, "r": 0})", "nan"},    // 0 - 0/0
      {R"({"y": 2, "gamma": 1, "r": 1})", 0.0},
  };
  for (const auto& c : cases) {
    int code = 0;
    const json doc = RunJson(OneBlock("simplecalc4-model", c.inputs), &code);
    EXPECT_EQ(VarsOf(doc, "b")["FuncValue"], c.value) << c.inputs;
  }
}

TEST_F(RunnerTest, DescribeListsVariablesSettingsAndTransferParameters) {
  ASSERT_EQ(Main({"--describe", "argmax5-model"}), w38run::kExitOk) << err;
  for (const char* line : {"  yz                  matrix of doubles   input             empty     "
                           "the function yz(gamma) as a table",
                           "  yz_updated          signal (byte)       signal in         0",
                           "  FirstMaxGamma       double              output            0",
                           "  deepsearch_setup          integer   0         1: deep search",
                           "  EqualMaxDelta_setup       number    0.001     values within",
                           "  gamma     value, min, max, step, end_step\n",
                           "  yz        input (a matrix: inputs only)\n"})
    EXPECT_THAT(out, HasSubstr(line));
  EXPECT_EQ(out.find("_h2"), std::string::npos);
  EXPECT_EQ(Main({"--describe", "argmax9-model"}), w38run::kExitSchemeError);
  EXPECT_THAT(err, HasSubstr("no deliverable 'argmax9-model' (known: argmax4-model, "));
}

// The lines of one section of the --describe listing: from the line that
// starts with the heading to the next line that does not start with a blank.
std::vector<std::string> SectionOf(const std::string& listing, const std::string& heading) {
  std::vector<std::string> lines;
  std::istringstream in(listing);
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    if (inside && line.compare(0, 2, "  ") != 0) break;
    if (inside) lines.push_back(line);
    if (line.compare(0, heading.size(), heading) == 0) inside = true;
  }
  return lines;
}

// The words of a line, split at blanks.
std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

TEST_F(RunnerTest, DescribeSaysWhatEverySettingAndEveryTransferKindMeans) {
  const struct {
    const char* model;
    std::vector<std::string> kinds;  // the transfer kinds the deliverable takes, in order
  } cases[] = {
      {"argmax4-model", {"input", "value", "min", "max", "step", "end_step"}},
      {"argmax5-model", {"input", "value", "min", "max", "step", "end_step"}},
      {"argmax2-model", {"input", "value", "min", "max", "step", "end_step"}},
      {"simplecalc4-model", {"input"}},
      {"simplecalc5-model", {"input"}},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(Main({"--describe", c.model}), w38run::kExitOk) << c.model << ": " << err;
    // name, kind, default, then the meaning.
    const std::vector<std::string> settings = SectionOf(out, "settings (");
    EXPECT_FALSE(settings.empty()) << c.model;
    for (const std::string& line : settings)
      EXPECT_GT(Words(line).size(), 3u) << c.model << ": no meaning in '" << line << "'";
    // kind, then the meaning.
    const std::vector<std::string> kinds = SectionOf(out, "what a value of each kind does");
    ASSERT_EQ(kinds.size(), c.kinds.size()) << c.model << '\n' << out;
    for (size_t k = 0; k < kinds.size(); ++k) {
      const std::vector<std::string> words = Words(kinds[k]);
      ASSERT_FALSE(words.empty()) << c.model;
      EXPECT_EQ(words[0], c.kinds[k]) << c.model;
      EXPECT_GT(words.size(), 2u) << c.model << ": no meaning in '" << kinds[k] << "'";
    }
  }
  // What a new user could not tell: the switch of deep search, the kind
  // nothing reads, the end step a block has until one is sent.
  ASSERT_EQ(Main({"--describe", "argmax4-model"}), w38run::kExitOk) << err;
  for (const char* line : {"  deepsearch_setup          integer   0         1: deep search: ",
                           "  value     the maximised parameter's value while it is not varied",
                           "; default 0.01\n"})
    EXPECT_THAT(out, HasSubstr(line));
}

}  // namespace
}  // namespace runner_test
