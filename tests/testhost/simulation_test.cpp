// The simulation driver: the order of the host's calls, the two step
// policies, the end of a run, values along connections, and the saved setup
// texts it composes for a real block.
#include "testhost/simulation.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "testhost/exports.h"
#include "testhost/gtest/host_test.h"

namespace {

using testhost::Block;
using testhost::host;
using testhost::RunEnd;
using testhost::SetupValue;
using testhost::Simulation;
using testhost::SimulationOptions;
using testhost::StepPolicy;
using testhost::StepReport;

// One call of a probe block as it saw it.
struct Call {
  std::string block;
  int32_t mode;
  int32_t neverStarted;  // zelCalcProcessNeverStarted during mode 10, else -1
  int32_t start;         // Start during mode 2, else -1
};

std::vector<Call>& calls() {
  static std::vector<Call> c;
  return c;
}
// Per block name: what its mode-2 call does, and whether it refuses mode 4.
std::map<std::string, std::function<void(Block*)>>& onStep() {
  static std::map<std::string, std::function<void(Block*)>> m;
  return m;
}
std::map<ZelHandle, std::string>& names() {
  static std::map<ZelHandle, std::string> m;
  return m;
}
std::string refuseVarCheck;

int32_t ZELEXPORTCALL ProbeEntry(int32_t mode, BlockData* data, void* ext) {
  const std::string name = names()[data->Handle];
  Call c{name, mode, -1, -1};
  if (mode == 10) c.neverStarted = zelCalcProcessNeverStarted();
  Block* b = host().blockByHandle(data->Handle);
  if (mode == 2) {
    c.start = host().getInt(b, "Start");
    auto it = onStep().find(name);
    if (it != onStep().end()) it->second(b);
  }
  calls().push_back(c);
  return mode == 4 && name == refuseVarCheck ? 2 : 0;
}

const testhost::BlockTypeInfo& ProbeType() {
  static const testhost::BlockTypeInfo t{
      "probe", "{SSIDDMDMDSMLSH}",
      {"Start", "Ready", "count", "out", "in", "mout", "min", "changed", "flags",
       "FuncInputsChanged", "small"}};
  return t;
}

class SimulationTest : public testhost::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    calls().clear();
    onStep().clear();
    names().clear();
    refuseVarCheck.clear();
  }
  Block* Add(Simulation& sim, const std::string& name) {
    Block* b = sim.add(ProbeEntry, ProbeType(), name);
    names()[host().handle(b)] = name;
    return b;
  }
  // "a0 a4 b0 ..." for the calls of the given modes since the last Take.
  std::string Take(const std::vector<int32_t>& modes = {}) {
    std::string out;
    for (const Call& c : calls()) {
      bool shown = modes.empty();
      for (int32_t m : modes) shown = shown || c.mode == m;
      if (shown) out += (out.empty() ? "" : " ") + c.block + std::to_string(c.mode);
    }
    calls().clear();
    return out;
  }
};

TEST_F(SimulationTest, DrivesTheBlocksThroughTheHostsCallsInOrder) {
  Simulation sim;
  Block* a = Add(sim, "a");
  Add(sim, "b");
  refuseVarCheck = "a";
  EXPECT_FALSE(sim.build());  // a refused its variables; b is built all the same
  EXPECT_EQ(Take(), "a0 a4 b0 b4 a17 b17 a25 b25");
  EXPECT_EQ(sim.checkResults(), (std::vector<int32_t>{2, 0}));  // what each check answered
  EXPECT_EQ(host().getInt(a, "FuncInputsChanged"), 1);

  // The first start of a calculation, and the first after a reset, is one
  // that "never started".
  std::vector<int32_t> answers;
  auto starts = [&] {
    for (const Call& c : calls())
      if (c.mode == 10) answers.push_back(c.neverStarted);
    calls().clear();
  };
  sim.start();
  starts();
  sim.start();
  starts();
  sim.reset();
  EXPECT_EQ(Take(), "a12 b12");
  sim.start();
  starts();
  EXPECT_THAT(answers, ::testing::ElementsAre(1, 1, 0, 0, 1, 1));

  // A load is followed by a refresh of the links before the next start.
  sim.loadSavedText(a, "zelbmodsetupparameters end");
  sim.start();
  EXPECT_EQ(Take(), "a51 a17 b17 a10 b10");

  sim.end();
  EXPECT_EQ(Take(), "a1 b1");
  EXPECT_TRUE(host().blocks().empty());
}

TEST_F(SimulationTest, StartPolicyCallsABlockWhileItAsksAndClearsStartFirst) {
  Simulation sim;
  Block* a = Add(sim, "a");
  Block* b = Add(sim, "b");
  sim.build();
  // a asks for three steps and, in its second, sets b's Start, as a
  // received parameter does: b is due from the next step on.
  onStep()["a"] = [b](Block* self) {
    const int32_t n = host().getInt(self, "count") + 1;
    host().setInt(self, "count", n);
    if (n < 3) host().setVar(self, "Start", 1);
    if (n == 2) host().setVar(b, "Start", 1);
  };
  host().setVar(a, "Start", 1);
  sim.start();
  Take();
  std::vector<std::string> reports;
  EXPECT_EQ(sim.run([&](const StepReport& r) {
              reports.push_back(std::to_string(r.step) + ":" + std::to_string(r.calledBlocks));
            }),
            RunEnd::NothingDue);
  for (const Call& c : calls()) {
    if (c.mode != 2) continue;
    EXPECT_EQ(c.start, 0) << c.block;  // the host cleared it before the call
  }
  EXPECT_EQ(Take({2}), "a2 a2 a2 b2");
  EXPECT_THAT(reports, ::testing::ElementsAre("1:1", "2:1", "3:2"));
  EXPECT_EQ(sim.steps(), 3);
}

// The host's own run: a block is called when it asks or when a copy changed
// one of its inputs; the run ends when a step would change nothing.
TEST_F(SimulationTest, ChangesPolicyCallsTheBlocksWhoseInputsChangedUntilTheSchemeRests) {
  SimulationOptions o;
  o.policy = StepPolicy::Changes;
  Simulation sim(o);
  Block* a = Add(sim, "a");
  Block* b = Add(sim, "b");
  Block* c = Add(sim, "c");
  const int32_t ab = sim.connect(a, "out", b, "in", "changed");
  const int32_t bc = sim.connect(b, "count", c, "small");
  ASSERT_NE(ab, 0);
  ASSERT_NE(bc, 0);
  sim.build();
  // a works three steps and publishes at the end; b counts what it receives.
  onStep()["a"] = [](Block* self) {
    const int32_t n = host().getInt(self, "count") + 1;
    host().setInt(self, "count", n);
    if (n < 3) host().setVar(self, "Start", 1);
    if (n == 3) host().setDouble(self, "out", 2.5);
  };
  onStep()["b"] = [](Block* self) {
    host().setInt(self, "count", host().getInt(self, "count") + 1);
    host().setInt(self, "changed", 0);
  };
  host().setVar(a, "Start", 1);
  sim.start();
  Take();
  std::vector<std::string> reports;
  EXPECT_EQ(sim.run([&](const StepReport& r) {
              std::string ids;
              for (int32_t id : sim.changedConnections()) ids += " " + std::to_string(id);
              reports.push_back(std::to_string(r.calledBlocks) + ":" +
                                std::to_string(r.changedCopies) + ids);
            }),
            RunEnd::NothingDue);
  // Step 4 copies a's result to b, step 5 b's count to c; a sixth would
  // change nothing.
  EXPECT_EQ(Take({2}), "a2 a2 a2 b2 c2");
  EXPECT_THAT(reports, ::testing::ElementsAre("1:0", "1:0", "1:0", "1:1 " + std::to_string(ab),
                                               "1:1 " + std::to_string(bc)));
  EXPECT_EQ(host().getDouble(b, "in"), 2.5);
  EXPECT_EQ(host().getInt(c, "small"), 1);
  EXPECT_FALSE(sim.workLeft());

  // A new value goes on; a zero that only changes its sign changes nothing.
  host().setDouble(a, "out", 0.0);
  EXPECT_TRUE(sim.workLeft());
  EXPECT_EQ(sim.run(), RunEnd::NothingDue);
  EXPECT_EQ(Take({2}), "b2 c2");
  host().setDouble(a, "out", -0.0);
  EXPECT_FALSE(sim.workLeft());
  EXPECT_FALSE(sim.step());
  EXPECT_EQ(Take({2}), "");
}

TEST_F(SimulationTest, RunEndsAtTheStepLimitOrAfterTheStepThatStoppedIt) {
  {
    SimulationOptions o;
    o.policy = StepPolicy::EveryBlock;
    o.maxSteps = 4;
    o.clockPerStep = 250;
    Simulation sim(o);
    Block* a = Add(sim, "a");
    Add(sim, "b");
    sim.build();
    onStep()["a"] = [](Block* self) { host().setVar(self, "Start", 1); };
    host().setVar(a, "Start", 1);
    sim.start();
    host().setClock(1000);
    Take();
    // Every block at every step, whatever its Start, while a asks for more.
    EXPECT_EQ(sim.run(), RunEnd::StepLimit);
    EXPECT_EQ(Take({2}), "a2 b2 a2 b2 a2 b2 a2 b2");
    EXPECT_EQ(host().clock(), 2000u);
    EXPECT_TRUE(sim.workLeft());
    // Once nobody asks and no copy changes anything, the next step is not made.
    onStep().erase("a");
    sim.options().maxSteps = 10;
    EXPECT_EQ(sim.run(), RunEnd::NothingDue);
    EXPECT_EQ(Take({2}), "a2 b2");
    EXPECT_FALSE(sim.workLeft());
  }
  {
    Simulation sim;
    Block* a = Add(sim, "a");
    Block* b = Add(sim, "b");
    sim.build();
    auto again = [](Block* self) { host().setVar(self, "Start", 1); };
    onStep()["a"] = [](Block* self) {
      host().setVar(self, "Start", 1);
      if (host().getInt(self, "count") == 1) zelStopCalc();
      host().setInt(self, "count", host().getInt(self, "count") + 1);
    };
    onStep()["b"] = again;
    host().setVar(a, "Start", 1);
    host().setVar(b, "Start", 1);
    sim.start();
    Take();
    EXPECT_EQ(sim.run(), RunEnd::Stopped);
    EXPECT_EQ(Take({2}), "a2 b2 a2 b2");  // b still has its call in the step of the stop
    EXPECT_FALSE(sim.step());
    // The next start clears the stop.
    sim.start();
    EXPECT_TRUE(sim.step());
  }
}

TEST_F(SimulationTest, ConnectionsCopyValuesAndSignalChanges) {
  Simulation sim;
  Block* a = Add(sim, "a");
  Block* b = Add(sim, "b");
  ASSERT_NE(sim.connect(a, "out", b, "in", "changed"), 0);
  ASSERT_NE(sim.connect(a, "mout", b, "min"), 0);
  ASSERT_NE(sim.connect(a, "count", b, "flags[1]"), 0);
  ASSERT_NE(sim.connect(b, "flags[2]", a, "small"), 0);
  sim.build();
  testhost::Host& h = host();

  h.setDouble(a, "out", 2.5);
  h.setMatrix(a, "mout", 2, 2, {1.0, 2.0, 3.0, 4.0});
  h.setInt(a, "count", 7);
  h.setMatrixBytes(b, "flags", 1, 3, {0, 0, 9});
  sim.propagate();
  EXPECT_EQ(h.getDouble(b, "in"), 2.5);
  EXPECT_EQ(h.getInt(b, "changed"), 1);
  EXPECT_THAT(h.getMatrix(b, "min").doubles(), ::testing::ElementsAre(1.0, 2.0, 3.0, 4.0));
  EXPECT_NE(h.matrixBlock(b, "min"), h.matrixBlock(a, "mout"));  // a copy, not a shared block
  EXPECT_THAT(h.getMatrix(b, "flags").bytes, ::testing::ElementsAre(0, 7, 9));
  EXPECT_EQ(h.getInt(a, "small"), 9);

  // An unchanged value raises no signal; an emptied matrix empties the copy.
  h.setInt(b, "changed", 0);
  VarArrayBlock* kept = h.matrixBlock(b, "min");
  sim.propagate();
  EXPECT_EQ(h.getInt(b, "changed"), 0);
  EXPECT_EQ(h.matrixBlock(b, "min"), kept);
  h.clearMatrix(a, "mout");
  h.clearMatrix(b, "flags");  // an element the matrix does not hold is not copied
  sim.propagate();
  EXPECT_FALSE(h.getMatrix(b, "min").present);
  EXPECT_EQ(h.getInt(a, "small"), 9);
  EXPECT_TRUE(h.takeErrors().empty());
  // ... but was copied before: nothing is missing.
  EXPECT_TRUE(sim.missingElements().empty());
}

// An element end is missing only when no copy found it: a matrix that
// fills later is copied from, one that never holds the element is named
// with what it holds at the end.
TEST_F(SimulationTest, AnElementNoCopyFoundIsMissingWithWhatItsMatrixHolds) {
  Simulation sim;
  Block* a = Add(sim, "a");
  Block* b = Add(sim, "b");
  const int32_t late = sim.connect(a, "mout[2]", b, "in");
  const int32_t never = sim.connect(a, "mout[5]", b, "out");
  const int32_t intoShort = sim.connect(a, "count", b, "flags[4]");
  ASSERT_NE(late, 0);
  ASSERT_NE(never, 0);
  ASSERT_NE(intoShort, 0);
  sim.build();
  testhost::Host& h = host();
  EXPECT_TRUE(sim.missingElements().empty());  // no copy yet
  sim.propagate();
  sim.propagate();
  h.setMatrix(a, "mout", 1, 3, {1.0, 2.0, 3.5});
  h.setMatrixBytes(b, "flags", 1, 2, {0, 0});
  sim.propagate();
  EXPECT_EQ(h.getDouble(b, "in"), 3.5);
  const std::vector<testhost::MissingElement> missing = sim.missingElements();
  ASSERT_EQ(missing.size(), 2u);
  EXPECT_EQ(missing[0].connection, never);
  EXPECT_TRUE(missing[0].atSource);
  EXPECT_EQ(missing[0].element, 5);
  EXPECT_EQ(missing[0].held, 3u);
  EXPECT_EQ(missing[1].connection, intoShort);
  EXPECT_FALSE(missing[1].atSource);
  EXPECT_EQ(missing[1].element, 4);
  EXPECT_EQ(missing[1].held, 2u);
  EXPECT_TRUE(h.takeErrors().empty());
}

TEST_F(SimulationTest, ConnectionsOfDifferentKindsAreRefused) {
  Simulation sim;
  Block* a = Add(sim, "a");
  Block* b = Add(sim, "b");
  const struct {
    const char* from;
    const char* to;
    const char* signal;
  } cases[] = {
      {"out", "count", ""},     // a double into an integer
      {"mout", "flags", ""},    // matrices of different elements
      {"count", "mout[0]", ""}, // an integer into a double element
      {"out[0]", "in", ""},     // an element of a scalar
      {"nothing", "in", ""},
      {"out", "in", "out"},     // a double as the signal
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sim.connect(a, c.from, b, c.to, c.signal), 0) << c.from << " -> " << c.to;
    EXPECT_EQ(host().takeErrors().size(), 1u) << c.from << " -> " << c.to;
  }
}

// A real block: the setup text the driver composes is the block's own.
TEST_F(SimulationTest, ComposedSetupTextIsWhatTheBlockSavesAndLoadsBack) {
  Simulation sim;
  testhost::Library* lib = sim.load(ARGMAX4_PATH);
  ASSERT_NE(lib, nullptr) << host().lastLoadError();
  Block* b = sim.add(lib, *testhost::builtinBlockType("argmax4-model"), "agent");
  ASSERT_TRUE(sim.build());

  std::vector<SetupValue> params = testhost::setupParameters(b);
  ASSERT_EQ(params.size(), 22u);
  EXPECT_EQ(params.front().name, "deepsearch_setup");
  EXPECT_EQ(params.back().name, "StartCycles_setup");
  EXPECT_EQ(testhost::composeSetupText(b, params), host().saveText(b));

  for (SetupValue& p : params) {
    if (p.name == "tactcount_setup") p.intValue = 7;
    if (p.name == "DfFilter_setup") p.doubleValue = host().hugeDouble();
    if (p.name == "TR_text") p.text = "Блок \"один\"\nвторая строка";
  }
  sim.loadSavedText(b, testhost::composeSetupText(b, params));
  std::vector<SetupValue> back = testhost::setupParameters(b);
  ASSERT_EQ(back.size(), params.size());
  for (size_t i = 0; i < back.size(); ++i) {
    EXPECT_EQ(back[i].name, params[i].name);
    EXPECT_EQ(back[i].kind, params[i].kind) << back[i].name;
    EXPECT_EQ(back[i].intValue, params[i].intValue) << back[i].name;
    EXPECT_EQ(back[i].doubleValue, params[i].doubleValue) << back[i].name;
    EXPECT_EQ(back[i].text, params[i].text) << back[i].name;
  }
}

}  // namespace
