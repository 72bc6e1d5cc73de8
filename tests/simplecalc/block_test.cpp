// One SimpleCalc block at a time: its step, its failure value, its signals,
// creation, the setup-parameter text and the inter-block handlers, called as
// the host calls them.
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "instances/simplecalc5/simplecalc5.h"
#include "semiauto/transfer_records.h"
#include "testhost/simulation.h"
#include "tests/simplecalc/fixture.h"

namespace simplecalc_test {
namespace {

using testhost::Block;
using testhost::SetupValue;

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Args {
  double y, gamma, third;
};

TEST_F(SimpleCalcTest, StepWritesTheInstanceFunctionOfItsArguments) {
  struct Deliverable {
    const char* path;
    const char* type;
    double (*objective)(double, double, double);
  };
  const Deliverable deliverables[] = {
      {SIMPLECALC4_PATH, "simplecalc4-model", AgentObjective},
      {SIMPLECALC5_PATH, "simplecalc5-model", CentreObjective},
  };
  const Args table[] = {
      {2.0, 3.0, 1.0},
      {0.1, 0.7, 0.3},
      {-3.25, 1e10, 7.0},
      {1.0, 1.5, +0.0},     // agent: -infinity
      {1.0, 1.5, -0.0},     // agent: +infinity
      {0.0, 1.5, 0.0},      // agent: NaN
      {1.7, 0.3, 0.3},      // centre: lambda = gamma gives exactly 0
      {1e200, 1e200, 1.0},  // products overflow
      {kNaN, 1.0, 2.0},
      {2.0, kInf, 1.0},
  };
  for (const Deliverable& d : deliverables) {
    Block* b = NewBlock(Load(d.path), d.type);
    for (const Args& a : table) {
      SetArgs(b, a.y, a.gamma, a.third);
      h.call(b, 2);
      const double v = Var(b, "FuncValue");
      EXPECT_TRUE(SameValue(d.objective(a.y, a.gamma, a.third), v))
          << d.type << " at (" << a.y << ", " << a.gamma << ", " << a.third << ")";
      EXPECT_NE(v, h.hugeDouble());
    }
  }
  // The edges the instances are known by.
  Block* agent = NewBlock(Load(SIMPLECALC4_PATH), "simplecalc4-model");
  SetArgs(agent, 1.0, 1.5, 0.0);
  h.call(agent, 2);
  EXPECT_EQ(Var(agent, "FuncValue"), -kInf);
  Block* centre = NewBlock(Load(SIMPLECALC5_PATH), "simplecalc5-model");
  SetArgs(centre, 1.7, 0.3, 0.3);
  h.call(centre, 2);
  EXPECT_EQ(Var(centre, "FuncValue"), 0.0);
}

TEST_F(SimpleCalcTest, FailedEvaluationGivesTheHugeDoubleAndTheNextStepGoesOn) {
  Block* b = NewBlock(Load(SIMPLECALC_PROBE_PATH), "simplecalc4-model");
  SetArgs(b, -1.0, 2.0, 3.0);
  h.call(b, 2);
  EXPECT_EQ(Var(b, "FuncValue"), h.hugeDouble());
  SetArgs(b, 1.0, 2.0, 3.0);
  h.call(b, 2);
  EXPECT_EQ(Var(b, "FuncValue"), 6.0);
}

// The step neither asks for the next one nor reports readiness, with or
// without a publication request.
TEST_F(SimpleCalcTest, StepLeavesStartAndReadyAsTheHostSetThem) {
  Block* b = NewBlock(Load(SIMPLECALC4_PATH), "simplecalc4-model");
  struct Signals {
    int start, ready, sendParams;
  };
  const Signals table[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 1}, {1, 1, 1}, {0, 7, 1}};
  for (const Signals& s : table) {
    SetVar(b, "Start", s.start);
    SetVar(b, "Ready", s.ready);
    SetVar(b, "SendParams", s.sendParams);
    SetArgs(b, 2.0, 3.0, 1.0);
    h.call(b, 2);
    EXPECT_EQ(Var(b, "Start"), s.start);
    EXPECT_EQ(Var(b, "Ready"), s.ready);
    EXPECT_EQ(Var(b, "SendParams"), 0);
  }
  // The calculation start asks for a step; nothing else.
  SetVar(b, "Start", 0);
  h.call(b, 10);
  EXPECT_EQ(Var(b, "Start"), 1);
  EXPECT_EQ(Var(b, "FuncValue"), 4.0);
}

std::string Describe(const std::vector<SetupValue>& values) {
  std::string out;
  for (const SetupValue& v : values) {
    out += v.name + "=";
    if (v.kind == SetupValue::Int) out += "int:" + std::to_string(v.intValue);
    if (v.kind == SetupValue::Double) out += "double:" + std::to_string(v.doubleValue);
    if (v.kind == SetupValue::Text) out += "text:" + v.text;
    out += ";";
  }
  return out;
}

SetupValue IntValue(const char* name, int32_t v) {
  SetupValue s;
  s.kind = SetupValue::Int;
  s.name = name;
  s.intValue = v;
  return s;
}

SetupValue TextValue(const char* name, const std::string& text) {
  SetupValue s;
  s.kind = SetupValue::Text;
  s.name = name;
  s.text = text;
  return s;
}

TEST_F(SimpleCalcTest, CreationSetsItsFlagsAndTheSetupDefaults) {
  testhost::Library* lib = Load(SIMPLECALC5_PATH);
  Block* b = h.createBlock(lib, *testhost::builtinBlockType("simplecalc5-model"));
  h.blockData(b)->Flags = 0x1;
  EXPECT_EQ(h.initBlock(b), 0);
  EXPECT_EQ(h.blockData(b)->Flags, 0x601);
  EXPECT_EQ(Describe(testhost::setupParameters(b)), "TR_params=int:0;TR_text=text:;");
}

TEST_F(SimpleCalcTest, SetupTextComesBackAsItWasSaved) {
  testhost::Library* lib = Load(SIMPLECALC4_PATH);
  Block* a = NewBlock(lib, "simplecalc4-model");
  const std::vector<SetupValue> values = {
      IntValue("TR_params", 3), TextValue("TR_text", "Подпись \"в кавычках\"\nвторая строка")};
  h.loadText(a, testhost::composeSetupText(a, values));
  EXPECT_EQ(Describe(testhost::setupParameters(a)), Describe(values));

  // Saved by one block, loaded by another.
  const std::string saved = h.saveText(a);
  Block* b = NewBlock(lib, "simplecalc4-model");
  h.loadText(b, saved);
  EXPECT_EQ(Describe(testhost::setupParameters(b)), Describe(values));

  // A saved text without the setup frame changes nothing.
  Block* c = NewBlock(lib, "simplecalc4-model");
  h.loadText(c, "w38_model \"TR_params 5\"");
  EXPECT_EQ(Describe(testhost::setupParameters(c)), "TR_params=int:0;TR_text=text:;");
}

// A value record as a sending block builds it, with its own size.
struct ValueRecord {
  explicit ValueRecord(int32_t nameId, int32_t kind, double v, int32_t id) : value(v) {
    std::memset(&rec, 0, sizeof rec);
    rec.size = sizeof rec;
    rec.nameId = nameId;
    rec.kind = kind;
    rec.value = &value;
    rec.valueType = ParamValueType::Double;
    rec.targetEndData = -1;
    rec.transferId = id;
  }
  W38_ParamTransferData rec;
  double value;
};

TEST_F(SimpleCalcTest, AcceptedParameterSetsTheArgumentAndStart) {
  Block* b = NewBlock(Load(SIMPLECALC5_PATH), "simplecalc5-model");
  const int32_t acceptParameter = h.functionId(W38_FN_ACCEPT_PARAMETER);
  struct Case {
    const char* name;
    int32_t kind;
    double held;
    double sent;
    double expected;
    bool start;
  };
  const Case table[] = {
      {"lambda", ParamKind::Input, 1.0, 2.5, 2.5, true},
      {"y", ParamKind::Input, 0.0, -4.0, -4.0, true},
      {"gamma", ParamKind::Input, 2.5, 2.5, 2.5, false},  // equal
      {"y", ParamKind::Input, 1.0, kNaN, 1.0, false},     // a NaN counts as equal
      {"y", ParamKind::Input, kNaN, 3.0, kNaN, false},
      {"y", ParamKind::Min, 1.0, 3.0, 1.0, false},  // known under another kind only
      {"r", ParamKind::Input, 1.0, 3.0, 1.0, false},  // not an argument of this instance
  };
  int32_t id = 7001;
  for (const Case& c : table) {
    const char* var = std::strcmp(c.name, "r") == 0 ? "lambda" : c.name;
    SetVar(b, var, c.held);
    SetVar(b, "Start", 0);
    SetVar(b, "FuncValue", 0.5);
    ValueRecord v(h.userNameId(W38_PARAM_NAME_SET, c.name), c.kind, c.sent, id++);
    EXPECT_EQ(h.callFunction(b, acceptParameter, &v.rec), 0);
    EXPECT_TRUE(SameValue(c.expected, Var(b, var))) << c.name << " sent " << c.sent;
    EXPECT_EQ(Var(b, "Start"), c.start ? 1 : 0) << c.name << " sent " << c.sent;
    EXPECT_EQ(Var(b, "FuncValue"), 0.5);  // the value comes only with the next step
  }
}

// One remembered transfer id for parameters and functions alike: a record
// that comes again under the id the block took last is ignored.
TEST_F(SimpleCalcTest, TransferIdTakenLastIsIgnoredTheSecondTime) {
  Block* b = NewBlock(Load(SIMPLECALC4_PATH), "simplecalc4-model");
  const int32_t acceptParameter = h.functionId(W38_FN_ACCEPT_PARAMETER);
  const int32_t r = h.userNameId(W38_PARAM_NAME_SET, "r");

  ValueRecord first(r, ParamKind::Input, 2.0, 8101);
  h.callFunction(b, acceptParameter, &first.rec);
  EXPECT_EQ(Var(b, "r"), 2.0);
  SetVar(b, "r", 0.0);
  SetVar(b, "Start", 0);
  h.callFunction(b, acceptParameter, &first.rec);
  EXPECT_EQ(Var(b, "r"), 0.0);
  EXPECT_EQ(Var(b, "Start"), 0);

  // A function transfer's id is the block's last id from then on.
  W38_TransferDelegate delegate = {nullptr, nullptr, 8102};
  const char* texts[] = {SimpleCalc5Instance::BuiltInFunctionText};
  W38_FuncTransferData function = {sizeof(W38_FuncTransferData), 0, texts, 1, 0, 0, -1, &delegate};
  h.callFunction(b, h.functionId(W38_FN_ACCEPT_FUNCTION), &function);
  ValueRecord late(r, ParamKind::Input, 5.0, 8102);
  h.callFunction(b, acceptParameter, &late.rec);
  EXPECT_EQ(Var(b, "r"), 0.0);
  ValueRecord fresh(r, ParamKind::Input, 5.0, 8103);
  h.callFunction(b, acceptParameter, &fresh.rec);
  EXPECT_EQ(Var(b, "r"), 5.0);
}

TEST_F(SimpleCalcTest, ParameterQueryIsNeitherAnsweredNorPassedOn) {
  testhost::Simulation sim;
  Block* src = sim.add(SourceEntry, SourceType(), "src");
  Block* b = sim.add(sim.load(SIMPLECALC4_PATH), *testhost::builtinBlockType("simplecalc4-model"));
  sim.connect(src, "a", b, "y");
  ASSERT_TRUE(sim.build());
  int32_t nameIds[] = {h.userNameId(W38_PARAM_NAME_SET, "y")};
  int32_t kinds[] = {ParamKind::Input};
  int32_t results[] = {ParamQueryResult::Open};
  W38_ParamQueryData query = {sizeof(W38_ParamQueryData),
                              h.functionId(W38_FN_IS_PARAM_TRANSFERRED),
                              1,
                              nameIds,
                              kinds,
                              results,
                              h.handle(src)};
  h.clearEvents();
  EXPECT_EQ(h.callFunction(b, query.funcId, &query), 0);
  EXPECT_EQ(results[0], ParamQueryResult::Open);
  EXPECT_EQ(h.eventCount("zelCallBlockFunction"), 0u);
  EXPECT_EQ(h.eventCount("zelEnumConnectedBlocksByVar"), 0u);
}

// The text the block hands on and the tool library builds from, line by
// line; the "#ORDER#" lines name the arguments in the order of the
// formula's record.
TEST(SimpleCalc5Instance, FunctionTextHoldsEveryLineOfTheCentresObjective) {
  std::vector<std::string> lines(1);
  for (const char* p = SimpleCalc5Instance::BuiltInFunctionText; *p; ++p) {
    if (*p == '\n')
      lines.emplace_back();
    else
      lines.back() += *p;
  }
  const std::vector<std::string> expected = {
      "V gamma V 0",
      "V lambda V 0",
      "V y V 0",
      "F",
      "TЦелевая функция центра",
      "X",
      "C",
      "|return _f_H(y,lambda)-_f_Sigma(y,gamma);",
      "{Sigma",
      "TФункция стимулирования",
      "X",
      "P V y",
      "P V gamma",
      "|return y*gamma;",
      "}",
      "{H",
      "TФункция дохода центра",
      "X",
      "P V y",
      "P V lambda",
      "|return y*lambda; //",
      "}",
      "}",
      "#ORDER#",
      "y",
      "gamma",
      "lambda",
  };
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(std::string("T") + SimpleCalc5Instance::kFunctionTitle, expected[4]);
}

}  // namespace
}  // namespace simplecalc_test
