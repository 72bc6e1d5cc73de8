// Schemes of connected blocks as a block-diagram host runs them: the result
// of one block reaches the next over a connection, the downstream block is
// called and searches again, and the run ends by itself once a step would
// change nothing. The answers are computed here independently.
#include <cmath>
#include <string>
#include <vector>

#include "tests/tools/runner_fixture.h"

namespace runner_test {
namespace {

using ::testing::HasSubstr;

// The best point of f over the grid from..to in steps (brute force).
template <typename F>
void BestOnGrid(double from, double to, double step, F f, double* arg, double* value) {
  *value = -HUGE_VAL;
  const int n = static_cast<int>(std::lround((to - from) / step));
  for (int i = 0; i <= n; ++i) {
    const double x = from + i * step;
    if (f(x) > *value) {
      *value = f(x);
      *arg = x;
    }
  }
}

// The agent's table of best responses, read by the principal as yz.
TEST_F(RunnerTest, ArgMaxTableIntoYzGivesThePrincipalsBestRate) {
  const double r = 1.5, lambda = 2.0;
  const std::string scheme = R"({
    "deliverables": ["argmax4-model", "argmax5-model"],
    "blocks": [
      {"name": "agent", "model": "argmax4-model",
       "inputs": {"y_min": 0, "y_max": 4, "y_step": 0.01, "gamma_min": 0, "gamma_max": 2,
                  "gamma_step": 0.05, "r": 1.5}},
      {"name": "principal", "model": "argmax5-model",
       "inputs": {"gamma_min": 0, "gamma_max": 2, "gamma_step": 0.01, "lambda": 2}}],
    "connections": [{"from": "agent.ArgMaxTable", "to": "principal.yz"}]})";
  int code = 0;
  const std::string csv = Folder() + "/csv";
  const json doc = RunJson(scheme, &code, {"--csv", csv});
  ASSERT_EQ(code, w38run::kExitOk) << err;
  EXPECT_EQ(doc["end"], "done");
  EXPECT_THAT(out, HasSubstr("then a step would have changed nothing"));

  // The agent answers each rate with y = gamma r, refined to within the
  // end step (0.01); the principal maximises lambda yz - gamma yz over its
  // own grid of gamma, with yz read off the agent's table by linear
  // interpolation.
  const Rows table = Values(VarsOf(doc, "agent")["ArgMaxTable"]);
  ASSERT_EQ(table.size(), 41u);
  for (size_t j = 0; j < table.size(); ++j) {
    EXPECT_NEAR(table[j][0], j * 0.05, 1e-9);
    EXPECT_NEAR(table[j][1], table[j][0] * r, 0.01) << "gamma " << table[j][0];
  }
  auto yz = [&table](double g) {
    for (size_t i = 0; i + 1 < table.size(); ++i)
      if (g <= table[i + 1][0])
        return table[i][1] + (table[i + 1][1] - table[i][1]) * (g - table[i][0]) /
                                 (table[i + 1][0] - table[i][0]);
    return table.back()[1];
  };
  double gamma = 0, value = 0;
  BestOnGrid(0, 2, 0.01, [&](double g) { return Principal(yz(g), g, lambda); }, &gamma, &value);
  EXPECT_NEAR(gamma, lambda / 2, 1e-9);
  EXPECT_NEAR(value, lambda * lambda * r / 4, 1e-9);
  const json& p = VarsOf(doc, "principal");
  EXPECT_NEAR(p["FirstMaxGamma"].get<double>(), gamma, 1e-9);
  EXPECT_NEAR(p["FirstMaxValue"].get<double>(), value, 1e-9);
  EXPECT_NEAR(Values(p["MaximaMatrix"])[0][0], gamma, 1e-9);
  EXPECT_EQ(Values(p["yz"]), table);

  // The destination matrix is written as CSV too, under its labels.
  std::string header;
  EXPECT_EQ(ReadCsv(csv + "/principal.yz.csv", &header), table);
  EXPECT_EQ(header, "gamma,yz");
}

// A scalar result into an ArgMax input and into a SimpleCalc argument.
TEST_F(RunnerTest, FirstMaxYIntoArgMax2AndSimpleCalc) {
  const std::string scheme = R"({
    "deliverables": ["argmax4-model", "argmax2-model", "simplecalc4-model"],
    "blocks": [
      {"name": "agent", "model": "argmax4-model",
       "inputs": {"y_min": 0, "y_max": 4, "y_step": 0.01, "gamma_min": 0, "gamma_max": 1.5,
                  "gamma_step": 0.05, "r": 1}},
      {"name": "second", "model": "argmax2-model",
       "inputs": {"y_min": 0, "y_max": 4, "y_step": 0.01, "r": 0.5}},
      {"name": "calc", "model": "simplecalc4-model", "inputs": {"gamma": 1, "r": 1}}],
    "connections": [{"from": "agent.FirstMaxY", "to": "second.gamma"},
                    {"from": "agent.FirstMaxY", "to": "calc.y"}]})";
  int code = 0;
  const json doc = RunJson(scheme, &code);
  ASSERT_EQ(code, w38run::kExitOk) << err;
  EXPECT_EQ(doc["end"], "done");

  // The agent's best point over both grids.
  double bestY = 0, bestValue = -HUGE_VAL;
  for (int j = 0; j <= 30; ++j) {
    double y = 0, f = 0;
    BestOnGrid(0, 4, 0.01, [&](double v) { return Agent(v, j * 0.05, 1.0); }, &y, &f);
    if (f > bestValue) {
      bestValue = f;
      bestY = y;
    }
  }
  EXPECT_NEAR(VarsOf(doc, "agent")["FirstMaxY"].get<double>(), bestY, 1e-9);
  // argmax2 maximises over y with gamma = the agent's y.
  double y2 = 0, f2 = 0;
  BestOnGrid(0, 4, 0.01, [&](double v) { return Agent(v, bestY, 0.5); }, &y2, &f2);
  const json& second = VarsOf(doc, "second");
  EXPECT_EQ(second["gamma"].get<double>(), bestY);
  EXPECT_NEAR(second["FirstMaxY"].get<double>(), y2, 1e-9);
  EXPECT_NEAR(second["FirstMaxValue"].get<double>(), f2, 1e-9);
  EXPECT_NEAR(VarsOf(doc, "calc")["FuncValue"].get<double>(), Agent(bestY, 1.0, 1.0), 1e-12);

  // Without the signal the ArgMax block is called with the new gamma but
  // does not compare its inputs: its result stays the one of its first
  // search, made while the agent had no maximum yet (gamma the huge
  // double, so y at the end of the grid).
  std::string silent = scheme;
  silent.replace(silent.find(R"("to": "second.gamma"})"), 21, R"("to": "second.gamma", "signal": ""})");
  const json stale = RunJson(silent, &code);
  EXPECT_EQ(VarsOf(stale, "second")["gamma"].get<double>(), bestY);
  EXPECT_EQ(VarsOf(stale, "second")["FirstMaxY"].get<double>(), 4.0);
}

// Two blocks that keep changing each other never rest: the step limit ends
// the run, with a code of its own.
TEST_F(RunnerTest, ARingThatKeepsChangingStopsAtTheStepLimit) {
  const std::string scheme = R"({
    "deliverables": ["simplecalc4-model"],
    "blocks": [{"name": "a", "model": "simplecalc4-model", "inputs": {"y": 1, "gamma": 0, "r": 1}},
               {"name": "b", "model": "simplecalc4-model", "inputs": {"y": 1, "gamma": 0, "r": 1}}],
    "connections": [{"from": "a.FuncValue", "to": "b.gamma"}, {"from": "b.FuncValue", "to": "a.gamma"}],
    "run": {"max_steps": 40}})";
  int code = 0;
  const json doc = RunJson(scheme, &code);
  EXPECT_EQ(code, w38run::kExitStepLimit);
  EXPECT_EQ(doc["end"], "step-limit");
  EXPECT_EQ(doc["steps"], 40);
  EXPECT_THAT(out, HasSubstr("stopped at the step limit of 40 steps, with work left\n"
                             "  connections[0] (a.FuncValue -> b.gamma) and connections[1] "
                             "(b.FuncValue -> a.gamma) changed their destinations at each of the "
                             "last 39 steps\n"
                             "  to go on, raise run.max_steps\n"));
  // Each step gives gamma - 1/2 from the other's value: -20 after 40 steps.
  EXPECT_EQ(VarsOf(doc, "a")["FuncValue"].get<double>(), -20.0);

  // A caller's cap lowers the limit (as a fuzzer runs schemes).
  w38run::SchemeSpec spec;
  std::string error;
  ASSERT_TRUE(w38run::parseScheme("ring", scheme, &spec, &error)) << error;
  w38run::RunOptions options;
  options.libDirs = {DELIVERABLES_DIR};
  options.stepCap = 10;
  std::ostringstream o, e;
  EXPECT_EQ(w38run::runScheme(spec, options, o, e), w38run::kExitStepLimit);
  EXPECT_THAT(o.str(), HasSubstr("stopped at the step limit of 10 steps"));
}

// The end step of a maximised parameter reaches the block as a transfer
// record: a finer one refines the maximum further.
TEST_F(RunnerTest, ParametersByTransferSetTheRefinementPrecision) {
  const std::string block = R"({"deliverables": ["argmax4-model"], "blocks": [{"name": "agent",
      "model": "argmax4-model", "settings": {"deepsearch_setup": true},
      "inputs": {"y_min": 0, "y_max": 4, "y_step": 0.3, "gamma_min": 0, "gamma_max": 2,
                 "gamma_step": 0.25, "r": 1})";
  int code = 0;
  const json coarse = RunJson(block + "}]}", &code);
  ASSERT_EQ(code, w38run::kExitOk) << err;
  const json fine = RunJson(block + R"(, "parameters": {"y": {"end_step": 1e-5}}}]})", &code);
  ASSERT_EQ(code, w38run::kExitOk) << err;
  const double coarseError = std::fabs(VarsOf(coarse, "agent")["FirstMaxY"].get<double>() - 2.0);
  const double fineError = std::fabs(VarsOf(fine, "agent")["FirstMaxY"].get<double>() - 2.0);
  EXPECT_GT(coarseError, 1e-5);  // the default end step is 0.01
  EXPECT_LT(fineError, 1e-4);
  EXPECT_LT(fineError, coarseError / 10);
  // A value held in a variable arrives there.
  const json ranged = RunJson(block + R"(, "parameters": {"y": {"max": 1}, "r": {"input": 2}}}]})", &code);
  ASSERT_EQ(code, w38run::kExitOk) << err;
  EXPECT_EQ(VarsOf(ranged, "agent")["y_max"], 1.0);
  EXPECT_EQ(VarsOf(ranged, "agent")["r"], 2.0);
  EXPECT_NEAR(VarsOf(ranged, "agent")["FirstMaxY"].get<double>(), 1.0, 1e-9);
}

// A new block's first maximum starts as "no value", so that a maximum close
// to 0 is published; a value still missing shows as none and null.
TEST_F(RunnerTest, FirstMaximumStartsWithoutAValue) {
  const std::string near0 = R"({"deliverables": ["argmax2-model"], "blocks": [{"name": "agent",
      "model": "argmax2-model", "inputs": {"y_min": 0, "y_max": 0.1, "y_step": 0.001,
      "gamma": 0.004, "r": 1}}]})";
  int code = 0;
  json doc = RunJson(near0, &code);
  ASSERT_EQ(code, w38run::kExitOk) << err;
  EXPECT_NEAR(VarsOf(doc, "agent")["FirstMaxY"].get<double>(), 0.004, 1e-12);
  EXPECT_THAT(out, HasSubstr("first maximum: y = 0.004, value = 8e-06\n"));

  // No minimum: no search, nothing found.
  const std::string invalid = R"({"deliverables": ["argmax2-model"], "blocks": [{"name": "agent",
      "model": "argmax2-model", "inputs": {"y_min": null, "y_max": 1, "y_step": 0.1,
      "gamma": 1, "r": 1}}]})";
  doc = RunJson(invalid, &code);
  EXPECT_EQ(code, w38run::kExitNoResult);
  EXPECT_TRUE(VarsOf(doc, "agent")["FirstMaxY"].is_null());
  EXPECT_THAT(out, HasSubstr("search: finished without a result\n"));
  EXPECT_THAT(out, HasSubstr("first maximum: y = none, value = none\n"));
  EXPECT_THAT(err, HasSubstr("warning: agent: y: no minimum (y_min): nothing was searched\n"));
}

// An element end is told of once the run is over, and only when no copy
// found it: a table the source fills after the first copies is copied
// from; one that never holds the element is named with what it holds.
TEST_F(RunnerTest, AnElementNoCopyOfTheRunFoundIsReportedAtTheEnd) {
  const std::string scheme = R"({
    "deliverables": ["argmax2-model", "simplecalc4-model", "argmax5-model"],
    "blocks": [
      {"name": "agent", "model": "argmax2-model",
       "inputs": {"y_min": 0, "y_max": 2, "y_step": 0.5, "gamma": 1, "r": 1}},
      {"name": "calc", "model": "simplecalc4-model", "inputs": {"gamma": 1, "r": 1}},
      {"name": "other", "model": "simplecalc4-model", "inputs": {"gamma": 1, "r": 1}},
      {"name": "principal", "model": "argmax5-model",
       "inputs": {"gamma_min": 0, "gamma_max": 1, "gamma_step": 0.5, "lambda": 1}}],
    "connections": [{"from": "agent.DirectTable[3]", "to": "calc.y"},
                    {"from": "agent.MaximaY[3]", "to": "other.y"},
                    {"from": "calc.FuncValue", "to": "principal.yz[3]"},
                    {"from": "agent.MaximaValue[1]", "to": "other.r"}]})";
  int code = 0;
  const json doc = RunJson(scheme, &code);
  EXPECT_EQ(code, w38run::kExitOk) << err;
  // DirectTable row 1 is (0.5, 0.375): calc computed at y = 0.375.
  EXPECT_EQ(VarsOf(doc, "calc")["y"].get<double>(), 0.375);
  const std::vector<std::string> warnings = {
      "connections[1]: element 3 of agent.MaximaY was beyond its end at every copy (it holds 1 "
      "element at the end): nothing was copied",
      "connections[2]: element 3 of principal.yz was beyond its end at every copy (it holds 0 "
      "elements at the end): nothing was copied",
      // The first element past the end.
      "connections[3]: element 1 of agent.MaximaValue was beyond its end at every copy (it holds 1 "
      "element at the end): nothing was copied",
  };
  EXPECT_EQ(doc["warnings"], json(warnings));
  for (const std::string& w : warnings) {
    EXPECT_THAT(err, HasSubstr("warning: " + w + "\n"));
    EXPECT_EQ(err.find(w), err.rfind(w));
  }

  // Stopped by the step limit just as the table came: no copy had it.
  std::string limited = scheme;
  limited.insert(limited.rfind('}'), R"(, "run": {"max_steps": 2})");
  const json stopped = RunJson(limited, &code);
  EXPECT_EQ(code, w38run::kExitStepLimit) << err;
  ASSERT_EQ(stopped["warnings"].size(), 4u) << stopped["warnings"];
  EXPECT_EQ(stopped["warnings"][0],
            "connections[0]: element 3 of agent.DirectTable came only after the last copy: nothing "
            "was copied");
}

}  // namespace
}  // namespace runner_test
