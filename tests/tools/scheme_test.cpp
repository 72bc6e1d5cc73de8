// Reading a scheme file: what a connection may join and how many feed one
// variable, its signal, element numbers, the file itself (a folder, a
// missing file, a stream without an end), integers and settings, names
// that are not there and keys given twice. Every refusal comes before
// anything runs, with exit 1 and a message naming the file and the place,
// and every message is one line of text, whatever the scheme holds.
#include <string>
#include <vector>

#include "tests/tools/runner_fixture.h"
#include "tools/message_text.h"
#include "tools/scheme_file.h"

namespace runner_test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Two argmax4-model blocks (agent, b) and an argmax2-model block (direct),
// with the given connections and run options.
std::string Trio(const std::string& connections, const std::string& run = "{}") {
  // The blocks are agent (blocks[0]), b (blocks[1]) and direct (blocks[2]); connections goes in as
  // raw JSON, an array, and run as raw JSON, an object.
  return R"({"deliverables": ["argmax4-model", "argmax2-model"], "blocks": [
    {"name": "agent", "model": "argmax4-model"}, {"name": "b", "model": "argmax4-model"},
    {"name": "direct", "model": "argmax2-model"}],
    "connections": )" + connections + R"(, "run": )" + run + "}";
}

std::string One(const std::string& from, const std::string& to) {
  return Trio(R"([{"from": ")" + from + R"(", "to": ")" + to + R"("}])");
}

// An argmax4-model block (agent), an argmax5-model block (principal) and a
// simplecalc4-model block (calc), with the given connections.
std::string Mixed(const std::string& connections) {
  // Unlike Trio, this scheme has no run object.
  return R"({"deliverables": ["argmax4-model", "argmax5-model", "simplecalc4-model"], "blocks": [
    {"name": "agent", "model": "argmax4-model"}, {"name": "principal", "model": "argmax5-model"},
    {"name": "calc", "model": "simplecalc4-model"}], "connections": )" + connections + "}";
}

// One connection from agent.FirstMaxY into the end, with the signal (a
// JSON value).
std::string Signalled(const std::string& to, const std::string& signal) {
  // signal is raw JSON: a quoted name, "", null or a number, each used below.
  return Mixed(R"([{"from": "agent.FirstMaxY", "to": ")" + to + R"(", "signal": )" + signal + "}]");
}

// Every line of the text is plain: no control character, no byte that is
// not UTF-8.
void ExpectPlainLines(const std::string& text, const std::string& what) {
  // The text is split at each '\n' and every piece is checked on its own, so line breaks between
  // lines are allowed while any other control is not; an empty text checks nothing.
  for (size_t begin = 0; begin < text.size();) {
    size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    EXPECT_TRUE(w38run::plainText(text.substr(begin, end - begin))) << what << ": " << text;
    // Steps past the newline; after the last piece begin is at or past the size, so a trailing
    // newline adds no empty piece.
    begin = end + 1;
  }
}

// A scheme text that must be refused: exit 1, the message behind "<file>: ".
struct Refused {
  // The whole scheme text, written to scheme.json as it stands.
  std::string scheme;
  // Matched as a substring, so it may stop partway through the message.
  std::string message;
};

// Adds two loops over cases to RunnerTest's folder, command line and kept streams.
class SchemeTest : public RunnerTest {
 protected:
  // Each case rewrites scheme.json and runs it with the default library folder; exit 1
  // (kExitSchemeError), the message and an empty stdout are required together.
  void ExpectRefused(const std::vector<Refused>& cases) {
    for (const Refused& c : cases) {
      const std::string path = Write("scheme.json", c.scheme);
      EXPECT_EQ(Main({path}), w38run::kExitSchemeError) << c.scheme;
      EXPECT_THAT(err, HasSubstr(path + ": " + c.message)) << c.scheme;
      EXPECT_EQ(out, "") << c.scheme;  // nothing ran
    }
  }
  // parseScheme reads the text as if from "s.json", with no file, library folder or run, so these
  // cases show only that reading accepts them.
  void ExpectRead(const std::vector<std::string>& schemes) {
    for (const std::string& s : schemes) {
      w38run::SchemeSpec scheme;
      std::string error;
      EXPECT_TRUE(w38run::parseScheme("s.json", s, &scheme, &error)) << error;
    }
  }
};

// Roles, as the messages give them: FirstMaxY and the tables are outputs, r and gamma inputs,
// FinishedSignal a signal out, WorkModeVar and ScanPassVar state, FuncOut and FuncIn connection
// points. Each refusal shows both ends with their roles.
TEST_F(SchemeTest, AConnectionGoesFromWhatItsBlockWritesToWhatItsDestinationReads) {
  // The first suffix follows the refusal of a destination, the second the refusal of a source.
  const std::string reads = "; a connection goes to an input, signal in or signal in/out";
  const std::string writes =
      "; a connection comes from an output, signal out, signal in/out or state";
  // A block may be linked to itself, so agent.r -> agent.r is refused because its source is an
  // input, not because both ends are one variable.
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
  // Accepted pairs include a state into a signal in (WorkModeVar -> ForceRestart), Start into
  // Start, an element of MaximaY into an input, and a block feeding an element of its own input
  // (agent.Ready -> agent.FuncInputsReady[1]).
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

// Exits and messages for a folder, a missing file, and files larger than the bound, including one
// that has no end.
TEST_F(SchemeTest, TheSchemeFileIsAReadableFileOfBoundedSize) {
  // A folder named like a scheme file, holding one empty file.
  const std::string folder = Folder() + "/folder.json";
  testhost::writeFile(folder + "/inside", "");
  EXPECT_EQ(Main({folder}), w38run::kExitSchemeError);
  // The whole of err is compared: the message is exactly one line, ending in a newline, and
  // nothing else is printed.
  EXPECT_EQ(err, folder + ": is a folder, not a scheme file\n");
  const std::string missing = Folder() + "/missing.json";
  EXPECT_EQ(Main({missing}), w38run::kExitSchemeError);
  // The reason after "cannot be opened:" is the system's text for the failure.
  EXPECT_EQ(err, missing + ": cannot be opened: No such file or directory\n");

  // The bound: a file of its size reads, one byte more does not.
  const std::string scheme = One("agent.FirstMaxY", "direct.gamma");
  // The file holds exactly scheme.size() bytes, which becomes the bound below.
  const std::string path = Write("bounded.json", scheme);
  w38run::SchemeSpec spec;
  std::string error;
  // The fourth argument is the largest size allowed, in bytes; a file of exactly that size reads,
  // so the bound is inclusive.
  EXPECT_TRUE(w38run::readSchemeFile(path, &spec, &error, scheme.size())) << error;
  // One byte below the file's size refuses it, and the message names the bound given.
  EXPECT_FALSE(w38run::readSchemeFile(path, &spec, &error, scheme.size() - 1));
  EXPECT_EQ(error, path + ": too large: a scheme file holds at most " +
                       std::to_string(scheme.size() - 1) + " bytes");
  // A stream without an end stops at the bound, the command line's too.
  EXPECT_FALSE(w38run::readSchemeFile("/dev/zero", &spec, &error, 100000));
  EXPECT_EQ(error, "/dev/zero: too large: a scheme file holds at most 100000 bytes");
  // Main uses its own bound, named in MiB, and exits with 1 as for any other scheme fault.
  EXPECT_EQ(Main({"/dev/zero"}), w38run::kExitSchemeError);
  EXPECT_EQ(err, "/dev/zero: too large: a scheme file holds at most 256 MiB\n");
}

// Values are refused unless whole and in range, and the message echoes the value as the JSON
// library writes it: true, "10" with its quotes, and 3e9 as 3000000000.0.
TEST_F(SchemeTest, IntegersAreWholeNumbersWithinTheirRange) {
  // The block's object is left open at its inputs; inputs() closes it and the document.
  const std::string agent = R"({"deliverables": ["argmax4-model"], "blocks": [{"name": "agent",
    "model": "argmax4-model", "inputs": )";
  auto inputs = [&agent](const std::string& in) { return agent + in + "}]}"; };
  // Trio with no connections, so only run can be at fault.
  auto run = [](const std::string& options) { return Trio("[]", options); };
  // max_steps starts at 1 and clock_step_ms at 0; both end at 2147483647, the largest 32-bit int,
  // and a float written whole such as 0.0 or 1e6 is read below.
  const std::string steps = "run.max_steps: a step limit is an integer from 1 to 2147483647, not ";
  const std::string clock =
      "run.clock_step_ms: a clock step is a number of milliseconds: an integer from 0 to "
      "2147483647, not ";
  // WorkModeVar takes the full 32-bit range: 2147483648 is one past the top and is refused, while
  // -2147483648, the bottom, is read below.
  const std::string state = "WorkModeVar takes an integer from -2147483648 to 2147483647, not ";
  // Start_cmd and the elements of FuncInputsReady are narrower, 0 to 255 or a boolean; a fault
  // inside a matrix is placed by row and column, as in FuncInputsReady[0][1].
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
      run(R"({"max_steps": 2147483647, "clock_step_ms": 0.0})"),
      inputs(R"({"WorkModeVar": -2147483648, "ScanPassVar": 2.0})"),
      inputs(R"({"Start_cmd": true, "ForceRestart": 255, "FuncInputsReady": [[true, 0]]})"),
  });
}

// Unknown names are answered with the list of known ones, and a key repeated in one object is
// refused with its path.
TEST_F(SchemeTest, UnknownNamesListTheKnownOnesAndAKeyIsGivenOnce) {
  // All five known models are listed, not only those the scheme names as deliverables.
  const std::string models =
      "(known: argmax4-model, argmax5-model, argmax2-model, simplecalc4-model, "
      "simplecalc5-model)";
  // "Every" is refused, so a policy is matched with its case; a number gets the same message.
  const std::string policy =
      "run.policy: a policy is \"start\" (blocks whose Start is set or whose inputs changed) or "
      "\"every\" (every block at every step), not ";
  // Block names are matched with their case as well ("Direct" is not direct), and the message
  // lists the scheme's blocks. A repeated key is refused at any depth, in a connection, in run,
  // and even in a blocks array of the wrong shape, where the path blocks[0][0]."a\nb" shows the
  // key quoted and escaped because it holds a newline.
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
      {Trio("[]", R"({"policy": "Every"})"), policy + "\"Every\""},
      {Trio("[]", R"({"policy": 1})"), policy + "1"},
      {Trio("[]", R"({"max_steps": 5, "max_steps": 6})"),
       "run.max_steps: the key is given twice in one object"},
      {R"({"blocks": [[{"a\nb": 1, "a\nb": 2}]]})",
       R"(blocks[0][0]."a\nb": the key is given twice in one object)"},
  });
  // The same key in different objects is no repetition.
  ExpectRead({Trio(R"([{"from": "agent.FirstMaxY", "to": "direct.gamma"},
                       {"from": "agent.FirstMaxY", "to": "b.r"}])")});
}

// A destination, an element or a connection's signal may be written by one connection only; the
// later connection is named and the earlier one cited.
TEST_F(SchemeTest, AVariableOrAnElementTakesOneConnection) {
  // The first suffix follows clashes between a whole matrix and one of its elements; the second
  // follows clashes with a connection's signal.
  const std::string whole = "; a matrix fed whole takes no other connection";
  const std::string signal = "; a variable a connection feeds is no other connection's signal";
  // The clash is found even with another connection between the two. An element counts as its own
  // variable, and a whole matrix counts as all of its elements. A connection into direct.gamma
  // without "signal" writes direct.InputsUpdated, as its message shows, and a named signal takes
  // its place; so feeding that variable through another connection clashes, in either order.
  ExpectRefused({
      {Trio(R"([{"from": "agent.FirstMaxY", "to": "direct.gamma"},
                {"from": "b.FirstMaxY", "to": "direct.gamma"}])"),
       "connections[1]: b.FirstMaxY -> direct.gamma: direct.gamma is already fed by "
       "connections[0]; a variable takes one connection"},
      // The same connection twice, past another; a signal end.
      {Trio(R"([{"from": "agent.FirstMaxY", "to": "direct.gamma"},
                {"from": "agent.FirstMaxY", "to": "b.r"},
                {"from": "agent.FirstMaxY", "to": "direct.gamma"}])"),
       "connections[2]: agent.FirstMaxY -> direct.gamma: direct.gamma is already fed by "
       "connections[0]; a variable takes one connection"},
      {Trio(R"([{"from": "agent.FinishedSignal", "to": "direct.Start_cmd"},
                {"from": "b.FinishedSignal", "to": "direct.Start_cmd"}])"),
       "connections[1]: b.FinishedSignal -> direct.Start_cmd: direct.Start_cmd is already fed by "
       "connections[0]; a variable takes one connection"},
      {Trio(R"([{"from": "agent.Ready", "to": "b.FuncInputsReady[1]"},
                {"from": "direct.Ready", "to": "b.FuncInputsReady[1]"}])"),
       "connections[1]: direct.Ready -> b.FuncInputsReady[1]: b.FuncInputsReady[1] is already fed "
       "by connections[0]; an element takes one connection"},
      // A whole matrix and one of its elements, in either order.
      {Mixed(R"([{"from": "agent.MaxValueTable", "to": "principal.yz"},
                 {"from": "agent.FirstMaxY", "to": "principal.yz[3]"}])"),
       "connections[1]: agent.FirstMaxY -> principal.yz[3]: principal.yz[3] is already fed by "
       "connections[0], into the whole of principal.yz" + whole},
      {Mixed(R"([{"from": "agent.FirstMaxY", "to": "principal.yz[3]"},
                 {"from": "agent.MaxValueTable", "to": "principal.yz"}])"),
       "connections[1]: agent.MaxValueTable -> principal.yz: principal.yz is already fed in part by "
       "connections[0], into principal.yz[3]" + whole},
      // A connection's signal writes its destination's variable too: into
      // another connection's signal (by default or named), or with its
      // signal into what another feeds, in either order.
      {Trio(R"([{"from": "agent.FirstMaxY", "to": "direct.gamma"},
                {"from": "agent.StartedSignal", "to": "direct.InputsUpdated"}])"),
       "connections[1]: agent.StartedSignal -> direct.InputsUpdated: direct.InputsUpdated is the "
       "signal of connections[0] (agent.FirstMaxY -> direct.gamma)" + signal},
      {Trio(R"([{"from": "agent.FirstMaxY", "to": "direct.r", "signal": "Start_cmd"},
                {"from": "agent.FinishedSignal", "to": "direct.Start_cmd"}])"),
       "connections[1]: agent.FinishedSignal -> direct.Start_cmd: direct.Start_cmd is the signal of "
       "connections[0] (agent.FirstMaxY -> direct.r)" + signal},
      {Trio(R"([{"from": "agent.StartedSignal", "to": "direct.InputsUpdated"},
                {"from": "b.FirstMaxY", "to": "direct.gamma"}])"),
       "connections[1]: b.FirstMaxY -> direct.gamma: its signal direct.InputsUpdated is fed by "
       "connections[0] (agent.StartedSignal -> direct.InputsUpdated)" + signal},
      {Trio(R"([{"from": "agent.FinishedSignal", "to": "direct.ForceRestart"},
                {"from": "agent.FirstMaxY", "to": "direct.r", "signal": "ForceRestart"}])"),
       "connections[1]: agent.FirstMaxY -> direct.r: its signal direct.ForceRestart is fed by "
       "connections[0] (agent.FinishedSignal -> direct.ForceRestart)" + signal},
  });
  // Accepted: two sources into different elements of one matrix; one source into several ends; two
  // FuncOut into one FuncIn; two connections sharing direct.InputsUpdated, and two sharing b's
  // ForceRestart, which no connection feeds; and a signal of "", which leaves direct.InputsUpdated
  // free for agent.StartedSignal.
  ExpectRead({
      // Elements of one matrix; one source to many; one name in two blocks.
      Trio(R"([{"from": "agent.Ready", "to": "b.FuncInputsReady[0]"},
               {"from": "direct.Ready", "to": "b.FuncInputsReady[1]"}])"),
      Trio(R"([{"from": "agent.FirstMaxY", "to": "direct.gamma"},
               {"from": "agent.FirstMaxY", "to": "b.r"}, {"from": "b.FirstMaxY", "to": "agent.r"}])"),
      // A function input may link several providers.
      Trio(R"([{"from": "agent.FuncOut", "to": "direct.FuncIn"},
               {"from": "b.FuncOut", "to": "direct.FuncIn"}])"),
      // Inputs share their signal; a signal fed where no connection sets
      // it, in this block or by name elsewhere.
      Trio(R"([{"from": "agent.FirstMaxY", "to": "direct.gamma"}, {"from": "b.FirstMaxY", "to": "direct.r"},
               {"from": "agent.FirstMaxY", "to": "b.r", "signal": "ForceRestart"},
               {"from": "agent.FirstMaxValue", "to": "b.gamma_min", "signal": "ForceRestart"}])"),
      Trio(R"([{"from": "agent.FirstMaxY", "to": "direct.gamma", "signal": ""},
               {"from": "agent.StartedSignal", "to": "direct.InputsUpdated"},
               {"from": "agent.FirstMaxY", "to": "b.r"}, {"from": "direct.StartedSignal", "to": "agent.InputsUpdated"}])"),
  });
}

// A connection's signal must name a signal in or signal in/out of its destination block, or be ""
// or null for none.
TEST_F(SchemeTest, AConnectionsSignalIsOneItsDestinationReads) {
  // The list after each refusal is the destination block's signal in and signal in/out variables:
  // six for principal, two for calc.
  const std::string allowed =
      "; a connection's signal is a signal in or signal in/out of its destination (principal: "
      "Start, Start_cmd, ForceRestart, FuncInputsChanged, InputsUpdated, yz_updated), or \"\" for "
      "none";
  // Every refusal is placed at connections[0].signal, since each scheme holds one connection.
  const std::string at = "connections[0].signal: ";
  // Each other role is refused and named in the message: state, output, connection point, signal
  // out and input. An unknown name gets the model's variable list instead, and a number gets no
  // list, being no name at all.
  ExpectRefused({
      {Signalled("principal.gamma_min", R"("ScanPassVar")"),
       at + "principal does not read ScanPassVar as a signal (its role: state)" + allowed},
      {Signalled("principal.gamma_min", R"("WorkModeVar")"),
       at + "principal does not read WorkModeVar as a signal (its role: state)" + allowed},
      {Signalled("principal.gamma_min", R"("SearchFinished")"),
       at + "principal does not read SearchFinished as a signal (its role: output)" + allowed},
      {Signalled("principal.gamma_min", R"("FuncIn")"),
       at + "principal does not read FuncIn as a signal (its role: connection point)" + allowed},
      {Signalled("principal.gamma_min", R"("FinishedSignal")"),
       at + "principal does not read FinishedSignal as a signal (its role: signal out)" + allowed},
      {Signalled("principal.gamma_min", R"("gamma_max")"),
       at + "principal does not read gamma_max as a signal (its role: input)" + allowed},
      {Signalled("calc.y", R"("FuncValue")"),
       at + "calc does not read FuncValue as a signal (its role: output); a connection's signal is "
            "a signal in or signal in/out of its destination (calc: Start, SendParams), or \"\" "
            "for none"},
      {Signalled("principal.gamma_min", R"("gamma_minimum")"),
       at + "argmax5-model has no variable 'gamma_minimum' (variables: Start, Ready, "},
      {Signalled("principal.gamma_min", "1"), at + "a signal is a variable name"},
  });
  // "" and null both give no signal; yz_updated is accepted as the signal of an element of yz.
  ExpectRead({
      Signalled("principal.gamma_min", R"("InputsUpdated")"),
      Signalled("principal.gamma_min", R"("ForceRestart")"),
      Signalled("principal.yz[0]", R"("yz_updated")"),
      Signalled("principal.gamma_min", R"("Start")"),
      Signalled("principal.gamma_min", R"("")"),
      Signalled("principal.gamma_min", "null"),
      Signalled("calc.y", R"("SendParams")"),
      Signalled("calc.y", R"("Start")"),
  });
}

// A variable --describe does not list (the unnamed ones, SimpleCalc's
// Ready) is one the block does not offer: no end, input or signal names it.
TEST_F(SchemeTest, AVariableTheBlockDoesNotUseIsNoneOfTheSchemes) {
  // Ready is not among the variables a simplecalc4-model block offers, and the same text is
  // expected wherever Ready appears: as a destination, a source, a signal or an input.
  const std::string calcVariables =
      "simplecalc4-model has no variable 'Ready' (variables: Start, FuncIn, FuncOut, FuncValue, "
      "SendParams, y, gamma, r)";
  // The calc block's object is left open at its inputs; each case closes it, and the last one
  // appends a third block, hence blocks[2].
  const std::string withInputs =
      R"({"deliverables": ["argmax4-model", "simplecalc4-model"], "blocks": [
        {"name": "agent", "model": "argmax4-model"}, {"name": "calc", "model": "simplecalc4-model",
         "inputs": )";
  // _h2 and _h3 are refused as unknown, with the model's list, on either end, as a signal and as
  // an input.
  ExpectRefused({
      {One("agent.Ready", "direct._h2"),
       "connections[0].to: argmax2-model has no variable '_h2' (variables: Start, Ready, "
       "Start_cmd, "},
      {One("direct._h3", "agent.ScanPassVar"), "connections[0].from: argmax2-model has no variable '_h3'"},
      {Mixed(R"([{"from": "agent.Ready", "to": "calc.Ready"}])"), "connections[0].to: " + calcVariables},
      {Mixed(R"([{"from": "calc.Ready", "to": "agent.Start_cmd"}])"),
       "connections[0].from: " + calcVariables},
      {Signalled("calc.y", R"("Ready")"), "connections[0].signal: " + calcVariables},
      {Signalled("principal.gamma_min", R"("_h2")"),
       "connections[0].signal: argmax5-model has no variable '_h2'"},
      {withInputs + R"({"Ready": 1}}]})", "blocks[1].inputs.Ready: " + calcVariables},
      {withInputs + R"({}}, {"name": "a", "model": "argmax4-model", "inputs": {"_h2": 0}}]})",
       "blocks[2].inputs._h2: argmax4-model has no variable '_h2'"},
  });
}

// An element number is plain digits from 0 to 2147483647; any other form of the end is refused as
// a whole.
TEST_F(SchemeTest, AnElementIsNumberedInPlainDigitsUpTo2147483647) {
  const std::string notAnEnd =
      " is not \"variable\" or \"variable[index]\" (an index is 0 to 2147483647 in digits, "
      "without sign, spaces or leading zeros)";
  // Each case goes through the source end, so every message starts with connections[0].from and
  // quotes the end as written, in single quotes when it is plain.
  std::vector<Refused> cases;
  // Refused forms: a sign (even -0), a space on either side, leading zeros (00, 01; a lone 0 is
  // read below), no digits, exponent or hex notation, 2147483648 one past the top, 4294967296
  // which is 2^32, a 20-digit number beyond 64 bits, a bracket left open or doubled, and a second
  // index.
  for (const std::string end :
       {"MaximaY[+1]", "MaximaY[ 1]", "MaximaY[1 ]", "MaximaY[01]", "MaximaY[00]", "MaximaY[-0]",
        "MaximaY[-1]", "MaximaY[]", "MaximaY[1e3]", "MaximaY[0x1]", "MaximaY[2147483648]",
        "MaximaY[4294967296]", "MaximaY[99999999999999999999]", "MaximaY[1", "MaximaY[1]]",
        "MaximaY[1][0]"})
    cases.push_back({One("agent." + end, "direct.gamma"), "connections[0].from: '" + end + "'" + notAnEnd});
  // What strtol skips before a number.
  cases.push_back({One(R"(agent.MaximaY[\n1])", "direct.gamma"),
                   R"(connections[0].from: "MaximaY[\n1]")" + notAnEnd});
  // In the C++ text "\\t" is a backslash and a t, which the JSON reader turns into a tab; an end
  // holding a tab or a newline is shown in double quotes with the control escaped.
  cases.push_back({One("agent.FirstMaxY", "b.FuncInputsReady[\\t0]"),
                   R"(connections[0].to: "FuncInputsReady[\t0]")" + notAnEnd});
  ExpectRefused(cases);
  // Accepted: 0, an ordinary number and 2147483647, the top of the range.
  ExpectRead({
      One("agent.MaximaY[0]", "direct.gamma"),
      One("agent.MaximaY[10]", "direct.gamma"),
      One("agent.MaximaY[2147483647]", "direct.gamma"),
  });
}

// Settings are typed by the block's own list: an integer setting takes a
// whole number, and a boolean only where it is a switch (1 on, 0 off);
// every refusal names the value.
TEST_F(SchemeTest, IntegerSettingsAreWholeNumbersAndOnlySwitchesTakeBooleans) {
  using Kind = testhost::SetupValue::Kind;
  // Shared by the integer refusals; a switch adds "or a boolean" to it.
  const std::string integer = "takes an integer from -2147483648 to 2147483647";
  // deepsearch_setup and TR_params are both Kind::Int here, yet only deepsearch_setup takes a
  // boolean (true as 1), so the kind alone does not make a setting a switch.
  const struct {
    const char* setting;
    const char* value;  // JSON
    Kind kind;
    std::string why;  // "" taken
    // One double covers both numeric kinds: compared with intValue for Kind::Int and with
    // doubleValue for Kind::Double; unused for texts.
    double taken;     // the integer or number taken
  } cases[] = {
      {"tactcount_setup", "true", Kind::Int, integer + ", not true", 0},
      {"tactcount_setup", "1.5", Kind::Int, integer + ", not 1.5", 0},
      {"tactcount_setup", "3e9", Kind::Int, integer + ", not 3000000000.0", 0},
      {"tactcount_setup", "\"5\"", Kind::Int, integer + ", not \"5\"", 0},
      {"tactcount_setup", "null", Kind::Int, integer + ", not null", 0},
      {"TR_params", "false", Kind::Int, integer + ", not false", 0},
      {"deepsearch_setup", "0.5", Kind::Int, integer + " or a boolean, not 0.5", 0},
      {"EqualMaxDelta_setup", "true", Kind::Double, "takes a number or null, not true", 0},
      {"EqualMaxDelta_setup", "\"small\"", Kind::Double, "takes a number or null, not \"small\"", 0},
      {"TR_text", "5", Kind::Text, "takes a text, not 5", 0},
      {"TR_text", "false", Kind::Text, "takes a text, not false", 0},
      // Taken as before.
      {"tactcount_setup", "5", Kind::Int, "", 5},
      {"tactcount_setup", "1e3", Kind::Int, "", 1000},
      {"tactcount_setup", "-2147483648", Kind::Int, "", -2147483648.0},
      {"deepsearch_setup", "true", Kind::Int, "", 1},
      {"noautostart_setup", "false", Kind::Int, "", 0},
      {"Tab_PrecToDf_setup", "2", Kind::Int, "", 2},
      {"EqualMaxDelta_setup", "0.25", Kind::Double, "", 0.25},
      {"EqualMaxDelta_setup", "7", Kind::Double, "", 7},
      {"TR_text", "\"note\"", Kind::Text, "", 0},
  };
  // Each case builds a scheme with one setting, reads it, and hands that setting to settingValue
  // together with a SetupValue given the case's kind and name.
  for (const auto& c : cases) {
    const std::string scheme =
        R"({"deliverables": ["argmax4-model"], "blocks": [{"name": "agent", "model": "argmax4-model",
            "settings": {")" + std::string(c.setting) + R"(": )" + c.value + "}}]}";
    w38run::SchemeSpec spec;
    std::string error;
    // Reading accepts every value here, refused ones too; the value is judged afterwards, by
    // settingValue against the kind.
    ASSERT_TRUE(w38run::parseScheme("s.json", scheme, &spec, &error)) << error;
    testhost::SetupValue setting;
    setting.kind = c.kind;
    setting.name = c.setting;
    std::string why;
    // The scheme names one setting, so it is settings[0].
    const bool taken = w38run::settingValue(spec.blocks[0].settings[0], &setting, &why);
    // taken must be true exactly when no reason is expected, and the reason must match word for
    // word, including the value it echoes.
    EXPECT_EQ(taken, c.why.empty()) << c.setting << " " << c.value << ": " << why;
    EXPECT_EQ(why, c.why) << c.setting << " " << c.value;
    // A refused value leaves nothing to check.
    if (!taken) continue;
    // The field read depends on the kind: intValue for integers, doubleValue for numbers, text
    // otherwise, where "note" is the one text accepted.
    if (c.kind == Kind::Int) {
      EXPECT_EQ(setting.intValue, c.taken) << c.setting << " " << c.value;
    } else if (c.kind == Kind::Double) {
      EXPECT_EQ(setting.doubleValue, c.taken) << c.setting << " " << c.value;
    } else {
      EXPECT_EQ(setting.text, "note");
    }
  }
  // The command line refuses it before any step, naming the place.
  const std::string path = Write("scheme.json", R"({"deliverables": ["argmax4-model"], "blocks": [
      {"name": "agent", "model": "argmax4-model", "settings": {"tactcount_setup": true}}]})");
  // Through the command line the same refusal gives exit 1, and the whole of err is one line
  // naming the file and the setting's place.
  EXPECT_EQ(Main({path}), w38run::kExitSchemeError);
  EXPECT_EQ(err, path + ": blocks[0].settings.tactcount_setup: tactcount_setup " + integer +
                     ", not true\n");
  // No "search:" line in stdout: the block gave no result.
  EXPECT_THAT(out, Not(HasSubstr("search:")));
}

// The one escaping of user text: plain UTF-8 stands, anything a terminal
// could take for a control, or that is no UTF-8, is escaped.
TEST(MessageTextTest, OnlyPlainUtf8StandsAsItIs) {
  const struct {
    const char* text;
    const char* shown;
  } cases[] = {
      {"agent.FirstMaxY[3]", "agent.FirstMaxY[3]"},
      {"a \"b\" \\ c", "a \"b\" \\ c"},                              // plain: quotes stay
      {"\xd0\x9f\xd1\x80\xd0\xb8 \xc2\xa0\xe2\x80\x94\xf0\x9f\x98\x80",  // Cyrillic, NBSP, dash, emoji
       "\xd0\x9f\xd1\x80\xd0\xb8 \xc2\xa0\xe2\x80\x94\xf0\x9f\x98\x80"},
      {"a\nb\r\t", R"("a\nb\r\t")"},
      {"\"\\\x1b[2J", R"("\"\\\u001b[2J")"},
      {"\x7f", R"("\u007f")"},
      {"\xc2\x80\xc2\x9b\xc2\x9f", R"("\u0080\u009b\u009f")"},  // C1 controls
      {"\x9b", R"("\x9b")"},                                   // CSI as a lone byte
      {"\xc0\x80", R"("\xc0\x80")"},                           // overlong
      {"\xe0\x80\xaf", R"("\xe0\x80\xaf")"},                   // overlong
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},                   // a surrogate
      {"\xf4\x90\x80\x80", R"("\xf4\x90\x80\x80")"},           // beyond U+10FFFF
      {"x\xe2\x82", R"("x\xe2\x82")"},                         // cut short
      {"\xd0\x9f\x9b", "\"\xd0\x9f\\x9b\""},                   // good, then a stray byte
      {"a\xe2\x80\xa8" "b\xe2\x80\xa9", R"("a\u2028b\u2029")"},    // line, paragraph separators
      {"\xe2\x80\xaa\xe2\x80\xae", R"("\u202a\u202e")"},          // embedding, override
      {"\xe2\x81\xa6\xe2\x81\xa9", R"("\u2066\u2069")"},          // isolates
      {"\xe2\x80\xa7\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa",        // their neighbours are text
       "\xe2\x80\xa7\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa"},
  };
  // Three rules in each case: the escaped form; plainText true exactly when escaping changes
  // nothing; and every escaped form passes plainText.
  for (const auto& c : cases) {
    EXPECT_EQ(w38run::escaped(c.text), c.shown) << c.text;
    EXPECT_EQ(w38run::plainText(c.text), std::string(c.text) == c.shown) << c.text;
    EXPECT_TRUE(w38run::plainText(w38run::escaped(c.text))) << c.text;
  }
  // quotedName puts a plain name in single quotes and otherwise gives the escaped form, in double
  // quotes.
  EXPECT_EQ(w38run::quotedName("rr"), "'rr'");
  EXPECT_EQ(w38run::quotedName("r\x1b"), R"("r\u001b")");
  EXPECT_EQ(w38run::escapedLines("one\ntw\x1bo\n", "\n  "), "one\n  \"tw\\u001bo\"\n  ");
}

// Names, keys, values and paths holding control characters (C0, DEL, C1)
// or bytes that are not UTF-8 are shown escaped, in double quotes; every
// message stays one line of plain text.
TEST_F(SchemeTest, NoMessageHoldsAControlCharacter) {
  // The block object is left open for one more key, which each case adds before closing the
  // document.
  const std::string agent = R"({"deliverables": ["argmax4-model"], "blocks": [{"name": "agent",
      "model": "argmax4-model", )";
  // A key holding \n decodes to a newline and is shown as "descriptio\n", with the known keys
  // after it. A raw control byte inside a JSON string is not valid JSON, so the message gives only
  // its place, column 4; for the byte 0x9b the JSON library's own error text quotes what it read,
  // and that text is escaped too. An array value is shown as its JSON, escaped as a whole.
  const struct {
    std::string scheme;
    std::string shows;  // after "<file>: "
  } schemes[] = {
      {"{\"descriptio\\n\": 1}", R"("descriptio\n": unknown key (expected description, )"},
      {"{\"\\u007f\": 1}", R"("\u007f": unknown key)"},
      {"{\"x\xc2\x9b\": 1}", R"("x\u009b": unknown key)"},  // CSI as UTF-8
      {"{\"x\x1b\": 1}", "line 1, column 4: not valid JSON: syntax error"},
      {"{\"x\x9b\": 1}",  // a byte that is no UTF-8
       R"(line 1, column 4: not valid JSON: syntax error while parsing object key - invalid )"
       R"(string: ill-formed UTF-8 byte; last read: '"\"x\x9b"')"},
      {"{\"deliverables\": [\"\\u001b[2J\"], \"blocks\": []}",
       R"(deliverables[0]: no deliverable "\u001b[2J" (known: )"},
      {R"({"deliverables": ["argmax4-model"], "blocks": [{"name": "a\u001b[31m", "model": "m"}]})",
       R"(blocks[0].name: "a\u001b[31m" is not a plain name)"},
      {R"({"deliverables": ["argmax4-model"], "blocks": [{"name": "a", "model": "argmax4\nmodel"}]})",
       R"(blocks[0].model: no model "argmax4\nmodel" (known: )"},
      {agent + R"("inputs": {"r\u001b": 1}}]})",
       R"(blocks[0].inputs."r\u001b": argmax4-model has no variable "r\u001b" (variables: )"},
      {agent + R"("inputs": {"WorkModeVar": "\u009b"}}]})",
       R"(blocks[0].inputs.WorkModeVar: WorkModeVar takes an integer from -2147483648 to 2147483647, not "\u009b")"},
      {agent + R"("parameters": {"\u001b": {"value": 1}}}]})",
       R"(blocks[0].parameters."\u001b": argmax4-model takes no parameter "\u001b" by transfer)"},
      {agent + R"("parameters": {"y": {"\r": 1}}}]})",
       R"(blocks[0].parameters.y."\r": y is not taken as "\r" (kinds: )"},
      {One(R"(\u001b[2J.FirstMaxY)", "direct.gamma"),
       R"(connections[0].from: no block "\u001b[2J" (blocks: agent, b, direct))"},
      {One(R"(x\ny)", "direct.gamma"), R"(connections[0].from: "x\ny" is not "block.variable")"},
      {One(R"(agent.First\u0085MaxY)", "direct.gamma"),
       R"(connections[0].from: argmax4-model has no variable "First\u0085MaxY" (variables: )"},
      {Trio(R"([{"from": "agent.FirstMaxY", "to": "direct.gamma", "signal": "\u001b"}])"),
       R"(connections[0].signal: argmax2-model has no variable "\u001b" (variables: )"},
      {Trio("[]", R"({"max_steps": "\u001b\u007f"})"),
       R"(run.max_steps: a step limit is an integer from 1 to 2147483647, not "\u001b\u007f")"},
      {Trio("[]", R"({"max_steps": ["\u007f"]})"),
       R"(run.max_steps: a step limit is an integer from 1 to 2147483647, not "[\"\u007f\"]")"},
      // A long value is cut before a character, not inside one.
      {Trio("[]", R"({"max_steps": ")" + std::string(35, 'a') + "\xd0\x9f\xd0\x9f\xd0\x9f\"}"),
       R"(run.max_steps: a step limit is an integer from 1 to 2147483647, not ")" + std::string(35, 'a') + "..."},
      // Checked once the block exists.
      {agent + R"("settings": {"\u001b": 1}}]})",
       R"(blocks[0].settings."\u001b": argmax4-model has no setting "\u001b" (settings: )"},
      {agent + R"("settings": {"tactcount_setup": "\u009b"}}]})",
       R"(blocks[0].settings.tactcount_setup: tactcount_setup takes an integer from -2147483648 to 2147483647, not "\u009b")"},
  };
  // Each case requires exit 1, the message, one newline at the very end of err, and only plain
  // lines in both streams.
  for (const auto& c : schemes) {
    const std::string path = Write("scheme.json", c.scheme);
    EXPECT_EQ(Main({path}), w38run::kExitSchemeError) << c.scheme;
    EXPECT_THAT(err, HasSubstr(path + ": " + c.shows)) << c.scheme;
    // The first newline must be the last character, so err is a single line.
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;  // one line
    ExpectPlainLines(err, c.scheme);
    ExpectPlainLines(out, c.scheme);
  }

  // Paths and arguments of the command line.
  const std::string escape = Folder() + "/a\x1b[2J.json";
  const std::string shownEscape = "\"" + Folder() + "/a\\u001b[2J.json\"";
  // A file named with a newline; its content has an unknown key, so the message shows the file was
  // read.
  const std::string newline = Write("b\n.json", R"({"extra": 1})");
  // A scheme that runs, named with DEL; below, the same path is also given as the --json output,
  // which ends as a usage error.
  const std::string runs = Write("c\x7f.json", One("agent.FirstMaxY", "direct.gamma"));
  // Each set of arguments has the exit code it must give: usage errors (kExitUsage) are told apart
  // from scheme errors.
  const struct {
    std::vector<std::string> args;
    int code;
    std::string shows;
  } lines[] = {
      {{escape}, w38run::kExitSchemeError, shownEscape + ": cannot be opened: No such file or directory"},
      {{newline}, w38run::kExitSchemeError, "\"" + Folder() + "/b\\n.json\": extra: unknown key"},
      {{newline, "--lib-dir", Folder() + "/\x9b"}, w38run::kExitUsage,
       "--lib-dir \"" + Folder() + "/\\x9b\": no such folder"},
      {{newline, "--language", escape}, w38run::kExitSchemeError, shownEscape + ": "},
      {{runs, "--json", runs}, w38run::kExitUsage, "--json \"" + Folder() + "/c\\u007f.json\": "},
      {{newline, "\x1b[31m"}, w38run::kExitUsage,
       "\"The following argument was not expected: \\u001b[31m\""},
      {{"--describe", "\xc2\x9b"}, w38run::kExitSchemeError, "no deliverable \"\\u009b\" (known: "},
  };
  // Several lines are allowed here, but each must be plain.
  for (const auto& c : lines) {
    EXPECT_EQ(Main(c.args), c.code) << c.shows;
    EXPECT_THAT(err, HasSubstr(c.shows));
    ExpectPlainLines(err, c.shows);
    ExpectPlainLines(out, c.shows);
  }

  // A block's message comes from the language file: its line breaks keep
  // the layout, the rest of each line is escaped. (A grid too large for the
  // memory left makes the block say so.)
  std::string english;
  // The shipped language file is the base, so every key it has stays, and only the values under
  // [Messages] change.
  ASSERT_TRUE(testhost::readFile(w38run::shippedLanguageFile(), &english));
  std::string language;
  // True while the lines read belong to the [Messages] section.
  bool messages = false;
  for (size_t begin = 0; begin < english.size();) {
    size_t end = english.find('\n', begin);
    if (end == std::string::npos) end = english.size();
    std::string line = english.substr(begin, end - begin);
    // Any line opening with '[' starts a section, and messages becomes true only for exactly
    // "[Messages]", so the keys of other sections keep their values.
    if (!line.empty() && line[0] == '[') messages = line == "[Messages]";
    const size_t eq = line.find(" = ");
    // The new value holds a raw escape byte and the two-character sequences \n and \t; in the
    // expected output \n has become a line break and \t a tab, shown escaped, so the runner
    // decodes both before it escapes each line.
    if (messages && eq != std::string::npos) line = line.substr(0, eq) + " = red \x1b[31m\\nnext\\tline";
    // Every line gets its newline back, the last one too.
    language += line + "\n";
    begin = end + 1;
  }
  const std::string languageFile = Write("escapes.lang", language);
  // An argmax2-model block whose y grid alone has 40,000,001 points, with a description holding
  // control characters; stdout and stderr must still be plain.
  const std::string large = Write("large.json", R"({"deliverables": ["argmax2-model"], "blocks": [
      {"name": "b", "model": "argmax2-model", "description": "\u001b]0;title\u0007",
       "inputs": {"y_min": 0, "y_max": 4, "y_step": 1e-7, "gamma": 1, "r": 1}}]})");
  // The same 1,048,576-byte threshold as in the other stopped run, cleared again right after this
  // run so it does not outlast it.
  h.failAllocationsOfAtLeast(1 << 20);
  EXPECT_EQ(Main({large, "--language", languageFile}), w38run::kExitStopped) << err;
  h.clearAllocationFailures();
  EXPECT_THAT(err, HasSubstr(":\n  \"red \\u001b[31m\"\n  \"next\\tline\"\n")) << err;
  ExpectPlainLines(err, "a block's message");
  ExpectPlainLines(out, "a block's message");
}

}  // namespace
}  // namespace runner_test
