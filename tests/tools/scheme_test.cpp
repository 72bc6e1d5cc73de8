// Reading a scheme file: what a connection may join, the file itself (a
// folder, a missing file, a stream without an end), integers, names that
// are not there and keys given twice. Every refusal comes before anything
// runs, with exit 1 and a message naming the file and the place.
#include <string>
#include <vector>

#include "tests/tools/runner_fixture.h"
#include "tools/scheme_file.h"

namespace runner_test {
namespace {

using ::testing::HasSubstr;

// Two argmax4-model blocks (agent, b) and an argmax2-model block (direct),
// with the given connections and run options.
std::string Trio(const std::string& connections, const std::string& run = "{}") {
  return R"({"deliverables": ["argmax4-model", "argmax2-model"], "blocks": [
    {"name": "agent", "model": "argmax4-model"}, {"name": "b", "model": "argmax4-model"},
    {"name": "direct", "model": "argmax2-model"}],
    "connections": )" + connections + R"(, "run": )" + run + "}";
}

std::string One(const std::string& from, const std::string& to) {
  return Trio(R"([{"from": ")" + from + R"(", "to": ")" + to + R"("}])");
}

// A scheme text that must be refused: exit 1, the message behind "<file>: ".
struct Refused {
  std::string scheme;
  std::string message;
};

class SchemeTest : public RunnerTest {
 protected:
  void ExpectRefused(const std::vector<Refused>& cases) {
    for (const Refused& c : cases) {
      const std::string path = Write("scheme.json", c.scheme);
      EXPECT_EQ(Main({path}), w38run::kExitSchemeError) << c.scheme;
      EXPECT_THAT(err, HasSubstr(path + ": " + c.message)) << c.scheme;
      EXPECT_EQ(out, "") << c.scheme;  // nothing ran
    }
  }
  void ExpectRead(const std::vector<std::string>& schemes) {
    for (const std::string& s : schemes) {
      w38run::SchemeSpec scheme;
      std::string error;
      EXPECT_TRUE(w38run::parseScheme("s.json", s, &scheme, &error)) << error;
    }
  }
};

TEST_F(SchemeTest, AConnectionGoesFromWhatItsBlockWritesToWhatItsDestinationReads) {
  const std::string reads = "; a connection goes to an input, signal in or signal in/out";
  const std::string writes =
      "; a connection comes from an output, signal out, signal in/out or state";
  ExpectRefused({
      // Into what the destination computes or keeps.
      {One("agent.FirstMaxY", "direct.FirstMaxY"),
       "connections[0]: agent.FirstMaxY (output) -> direct.FirstMaxY (output): direct does not "
       "read FirstMaxY" + reads},
      {One("agent.ArgMaxTable", "b.MaximaMatrix"),
       "connections[0]: agent.ArgMaxTable (output) -> b.MaximaMatrix (output): b does not read "
       "MaximaMatrix" + reads},
      {One("agent.FinishedSignal", "agent.WorkModeVar"),
       "connections[0]: agent.FinishedSignal (signal out) -> agent.WorkModeVar (state): agent "
       "does not read WorkModeVar" + reads},
      {One("b.WorkModeVar", "agent.ScanPassVar"),
       "connections[0]: b.WorkModeVar (state) -> agent.ScanPassVar (state): agent does not read "
       "ScanPassVar" + reads},
      {One("agent.Ready", "direct._h2"),
       "connections[0]: agent.Ready (signal out) -> direct._h2 (unused): direct does not read _h2"},
      // Out of what the source only reads.
      {One("agent.r", "agent.r"),
       "connections[0]: agent.r (input) -> agent.r (input): agent does not write r" + writes},
      {One("agent.r", "direct.gamma"),
       "connections[0]: agent.r (input) -> direct.gamma (input): agent does not write r" + writes},
      {One("agent.FuncInputsReady[0]", "direct.Start_cmd"),
       "connections[0]: agent.FuncInputsReady[0] (input) -> direct.Start_cmd (signal in): agent "
       "does not write FuncInputsReady" + writes},
      // Connection points pair with each other only.
      {One("agent.FuncOut", "direct.Start"),
       "connections[0]: agent.FuncOut (connection point) -> direct.Start (signal in/out): a "
       "connection point is linked only to a connection point"},
      {One("agent.FinishedSignal", "direct.FuncIn"),
       "connections[0]: agent.FinishedSignal (signal out) -> direct.FuncIn (connection point): a "
       "connection point is linked only to a connection point"},
      // The second connection is named, not the first.
      {Trio(R"([{"from": "agent.FirstMaxY", "to": "direct.gamma"},
                {"from": "direct.FirstMaxY", "to": "direct.FirstMaxValue"}])"),
       "connections[1]: direct.FirstMaxY (output) -> direct.FirstMaxValue (output)"},
  });
  ExpectRead({
      One("agent.FirstMaxY", "direct.gamma"),
      One("agent.MaximaY[0]", "b.r"),
      One("agent.FinishedSignal", "b.Start_cmd"),
      One("agent.Start", "b.Start"),
      One("agent.WorkModeVar", "direct.ForceRestart"),
      One("agent.Ready", "agent.FuncInputsReady[1]"),
      One("agent.FuncOut", "direct.FuncIn"),
  });
}

TEST_F(SchemeTest, TheSchemeFileIsAReadableFileOfBoundedSize) {
  const std::string folder = Folder() + "/folder.json";
  testhost::writeFile(folder + "/inside", "");
  EXPECT_EQ(Main({folder}), w38run::kExitSchemeError);
  EXPECT_EQ(err, folder + ": is a folder, not a scheme file\n");
  const std::string missing = Folder() + "/missing.json";
  EXPECT_EQ(Main({missing}), w38run::kExitSchemeError);
  EXPECT_EQ(err, missing + ": cannot be opened: No such file or directory\n");

  // The bound: a file of its size reads, one byte more does not.
  const std::string scheme = One("agent.FirstMaxY", "direct.gamma");
  const std::string path = Write("bounded.json", scheme);
  w38run::SchemeSpec spec;
  std::string error;
  EXPECT_TRUE(w38run::readSchemeFile(path, &spec, &error, scheme.size())) << error;
  EXPECT_FALSE(w38run::readSchemeFile(path, &spec, &error, scheme.size() - 1));
  EXPECT_EQ(error, path + ": too large: a scheme file holds at most " +
                       std::to_string(scheme.size() - 1) + " bytes");
  // A stream without an end stops at the bound, the command line's too.
  EXPECT_FALSE(w38run::readSchemeFile("/dev/zero", &spec, &error, 100000));
  EXPECT_EQ(error, "/dev/zero: too large: a scheme file holds at most 100000 bytes");
  EXPECT_EQ(Main({"/dev/zero"}), w38run::kExitSchemeError);
  EXPECT_EQ(err, "/dev/zero: too large: a scheme file holds at most 256 MiB\n");
}

TEST_F(SchemeTest, IntegersAreWholeNumbersWithinTheirRange) {
  const std::string agent = R"({"deliverables": ["argmax4-model"], "blocks": [{"name": "agent",
    "model": "argmax4-model", "inputs": )";
  auto inputs = [&agent](const std::string& in) { return agent + in + "}]}"; };
  auto run = [](const std::string& options) { return Trio("[]", options); };
  const std::string steps = "run.max_steps: a step limit is an integer from 1 to 2147483647, not ";
  const std::string clock =
      "run.clock_step_ms: a clock step is a number of milliseconds: an integer from 0 to "
      "2147483647, not ";
  const std::string state = "WorkModeVar takes an integer from -2147483648 to 2147483647, not ";
  ExpectRefused({
      {run(R"({"max_steps": true})"), steps + "true"},
      {run(R"({"max_steps": 2.5})"), steps + "2.5"},
      {run(R"({"max_steps": 0})"), steps + "0"},
      {run(R"({"max_steps": 3e9})"), steps + "3000000000.0"},
      {run(R"({"max_steps": "10"})"), steps + "\"10\""},
      {run(R"({"clock_step_ms": false})"), clock + "false"},
      {run(R"({"clock_step_ms": -1})"), clock + "-1"},
      {run(R"({"clock_step_ms": 0.5})"), clock + "0.5"},
      {inputs(R"({"WorkModeVar": true})"), "blocks[0].inputs.WorkModeVar: " + state + "true"},
      {inputs(R"({"WorkModeVar": 1.5})"), "blocks[0].inputs.WorkModeVar: " + state + "1.5"},
      {inputs(R"({"WorkModeVar": 2147483648})"),
       "blocks[0].inputs.WorkModeVar: " + state + "2147483648"},
      {inputs(R"({"Start_cmd": -1})"),
       "blocks[0].inputs.Start_cmd: Start_cmd takes an integer from 0 to 255 or a boolean, not -1"},
      {inputs(R"({"FuncInputsReady": [[1, 0.5]]})"),
       "blocks[0].inputs.FuncInputsReady[0][1]: an element of FuncInputsReady takes an integer "
       "from 0 to 255 or a boolean, not 0.5"},
  });
  // Whole numbers however written; booleans for signals and logicals.
  ExpectRead({
      run(R"({"max_steps": 1e6, "clock_step_ms": 0})"),
      run(R"({"max_steps": 2147483647, "clock_step_ms": 10.0})"),
      inputs(R"({"WorkModeVar": -2147483648, "ScanPassVar": 2.0})"),
      inputs(R"({"Start_cmd": true, "ForceRestart": 255, "FuncInputsReady": [[true, 0]]})"),
  });
}

TEST_F(SchemeTest, UnknownNamesListTheKnownOnesAndAKeyIsGivenOnce) {
  const std::string models =
      "(known: argmax4-model, argmax5-model, argmax2-model, simplecalc4-model, "
      "simplecalc5-model)";
  ExpectRefused({
      {One("ghost.FirstMaxY", "direct.gamma"),
       "connections[0].from: no block 'ghost' (blocks: agent, b, direct)"},
      {One("agent.FirstMaxY", "Direct.gamma"),
       "connections[0].to: no block 'Direct' (blocks: agent, b, direct)"},
      {R"({"deliverables": ["argmax4-model"], "blocks": [{"name": "a", "model": "argmax4"}]})",
       "blocks[0].model: no model 'argmax4' " + models},
      // A key twice, at every depth, named by its path.
      {R"({"deliverables": ["argmax4-model"], "deliverables": ["argmax2-model"], "blocks": []})",
       "deliverables: the key is given twice in one object"},
      {R"({"deliverables": ["argmax4-model"], "blocks": [{"name": "a", "model": "argmax4-model",
          "inputs": {"r": 1, "y_min": 0, "r": 2}}]})",
       "blocks[0].inputs.r: the key is given twice in one object"},
      {Trio(R"([{"from": "agent.FirstMaxY", "to": "direct.gamma"},
                {"from": "agent.FirstMaxY", "to": "b.r", "to": "b.y_min"}])"),
       "connections[1].to: the key is given twice in one object"},
      {Trio("[]", R"({"max_steps": 5, "max_steps": 6})"),
       "run.max_steps: the key is given twice in one object"},
      {R"({"blocks": [[{"a\nb": 1, "a\nb": 2}]]})",
       R"(blocks[0][0]."a\nb": the key is given twice in one object)"},
  });
  // The same key in different objects is no repetition.
  ExpectRead({Trio(R"([{"from": "agent.FirstMaxY", "to": "direct.gamma"},
                       {"from": "agent.FirstMaxY", "to": "b.r"}])")});
}

}  // namespace
}  // namespace runner_test
