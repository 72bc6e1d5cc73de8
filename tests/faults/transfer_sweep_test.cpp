// Allocation sweeps of the transfers between blocks: a parameter sent
// around a ring of SimpleCalc blocks and a function handed on and taken
// into the receivers' models through the stand-in tool. Whatever fails,
// the transfer ends, nothing is left live, each model file holds a whole
// model with the old function or the new one, and the next transfer
// without failures reaches every block.
#include <string>
#include <vector>

#include "semiauto/transfer_records.h"
#include "testhost/simulation.h"
#include "testhost/paths.h"
#include "testhost/models.h"
#include "testhost/scheme.h"
#include "testhost/tool.h"
#include "tests/faults/sweep_fixture.h"

namespace sweep_test {
namespace {

using testhost::Block;
using testhost::FaultKind;
using testhost::FaultRun;
using testhost::FaultSweep;

const testhost::BlockTypeInfo& SourceType() {
  static const testhost::BlockTypeInfo t{"source", "{DD}", {"a", "b"}};
  return t;
}

int32_t ZELEXPORTCALL SourceEntry(int32_t, BlockData*, void*) { return 0; }

// src.a -> a.y, src.b -> a.gamma; a -> b -> c -> a over FuncOut/FuncIn.
// a publishes its fed arguments; they go round the ring once.
TEST_F(SweepTest, AParameterGoesRoundARingUnderEveryAllocationFailure) {
  testhost::Library* lib = Load(SIMPLECALC4_PATH);
  const testhost::BlockTypeInfo& type = *testhost::builtinBlockType("simplecalc4-model");
  double value = 1.0;
  const testhost::SweepReport report = FaultSweep(FaultKind::Allocation).run([&](FaultRun& run) {
    testhost::Simulation sim;
    Block* src = sim.add(SourceEntry, SourceType(), "src");
    Block* a = sim.add(lib, type, "a");
    Block* b = sim.add(lib, type, "b");
    Block* c = sim.add(lib, type, "c");
    sim.connect(src, "a", a, "y");
    sim.connect(src, "b", a, "gamma");
    sim.connect(a, "FuncOut", b, "FuncIn");
    sim.connect(b, "FuncOut", c, "FuncIn");
    sim.connect(c, "FuncOut", a, "FuncIn");
    ASSERT_TRUE(sim.build());
    sim.start();
    sim.options().maxSteps = 100;
    const auto publish = [&]() {
      value += 1.0;
      h.setVar(src, "a", value);
      h.setVar(src, "b", value + 0.5);
      for (Block* x : {b, c}) h.setVar(x, "Start", 0);
      h.setVar(a, "SendParams", 1);
      h.setVar(a, "Start", 1);
      h.setVar(a, "Ready", 1);
      return sim.run();
    };
    run.arm();
    const testhost::RunEnd end = publish();
    run.disarm();
    EXPECT_NE(end, testhost::RunEnd::StepLimit);
    // The next publication reaches every block of the ring.
    EXPECT_NE(publish(), testhost::RunEnd::StepLimit);
    for (Block* x : {b, c}) {
      EXPECT_EQ(h.getVar(x, "y"), value);
      EXPECT_EQ(h.getVar(x, "gamma"), value + 0.5);
    }
    sim.end();
  });
  EXPECT_GT(report.faulted, 3u);
}

class FunctionSweepTest : public SweepTest {
 protected:
  void SetUp() override {
    SweepTest::SetUp();
    testhost::standInTool().install();
  }
  std::vector<std::string> Functions(const std::string& name) const {
    return testhost::parseToolModel(FileText(ModelPath(name))).functions;
  }
};

// a (argmax5) -> s (simplecalc4) -> c (argmax4), and a -> b (argmax4):
// the send command hands a's function to every block, each rewrites its
// model through the tool.
TEST_F(FunctionSweepTest, AFunctionReachesEveryReceiverUnderEveryAllocationFailure) {
  testhost::Library* am5 = Load(ARGMAX5_PATH);
  testhost::Library* am4 = Load(ARGMAX4_PATH);
  testhost::Library* sc4 = Load(SIMPLECALC4_PATH);
  testhost::Scheme& scheme = testhost::scheme();
  int runs = 0;
  const testhost::SweepReport report = FaultSweep(FaultKind::Allocation).run([&](FaultRun& run) {
    const std::string n = std::to_string(++runs);
    struct Node {
      testhost::Library* lib;
      const char* type;
      std::string name;
      Block* block;
    } nodes[] = {{am5, "argmax5-model", "a" + n, nullptr},
                 {sc4, "simplecalc4-model", "s" + n, nullptr},
                 {am4, "argmax4-model", "b" + n, nullptr},
                 {am4, "argmax4-model", "c" + n, nullptr}};
    for (Node& node : nodes) {
      const bool argMax = node.type[0] == 'a';
      node.block = NewBlock(node.lib, node.type, node.name, ModelText(argMax, node.name, "F\n|own"));
      scheme.setName(node.block, node.name);
    }
    scheme.connect(nodes[0].block, "FuncOut", nodes[1].block, "FuncIn");
    scheme.connect(nodes[0].block, "FuncOut", nodes[2].block, "FuncIn");
    scheme.connect(nodes[1].block, "FuncOut", nodes[3].block, "FuncIn");
    for (Node& node : nodes) h.call(node.block, 17);
    run.arm();
    h.call(nodes[0].block, 32);
    run.disarm();
    for (size_t k = 1; k < 4; ++k) {
      const std::vector<std::string> functions = Functions(nodes[k].name);
      ASSERT_EQ(functions.size(), 1u) << nodes[k].name;
      const bool taken = functions[0].find("TЦелевая функция центра") != std::string::npos;
      EXPECT_TRUE(taken || functions[0] == "F\n|own") << functions[0];
    }
    // The next send reaches every block.
    h.call(nodes[0].block, 32);
    for (size_t k = 1; k < 4; ++k)
      EXPECT_NE(Functions(nodes[k].name).at(0).find("TЦелевая функция центра"), std::string::npos)
          << nodes[k].name;
    for (Node& node : nodes) h.destroyBlock(node.block);
  });
  EXPECT_GT(report.faulted, 30u);
}

}  // namespace
}  // namespace sweep_test
