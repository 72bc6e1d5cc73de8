// SimpleCalc blocks in schemes driven by the simulation driver: publication
// of changed arguments on request, and both deliverables with argmax4-model
// in one process.
#include <limits>

#include "testhost/simulation.h"
#include "tests/simplecalc/fixture.h"

namespace simplecalc_test {
namespace {

using testhost::Block;
using testhost::builtinBlockType;

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// src.a -> a.y, src.b -> a.gamma (a's r is its own), a.FuncOut -> b.FuncIn.
// Each round sets the source, asks a to publish and makes one step in which
// only a is due; b's arguments are set beforehand so that a value that was
// not sent shows.
TEST_F(SimpleCalcTest, RequestedPublicationPassesChangedFedArgumentsOn) {
  testhost::Simulation sim;
  testhost::Library* lib = sim.load(SIMPLECALC4_PATH);
  ASSERT_NE(lib, nullptr);
  const testhost::BlockTypeInfo& type = *builtinBlockType("simplecalc4-model");
  Block* src = sim.add(SourceEntry, SourceType(), "src");
  Block* a = sim.add(lib, type, "a");
  Block* b = sim.add(lib, type, "b");
  sim.connect(src, "a", a, "y");
  sim.connect(src, "b", a, "gamma");
  sim.connect(a, "FuncOut", b, "FuncIn");
  ASSERT_TRUE(sim.build());
  SetVar(a, "r", 1.0);
  SetVar(b, "r", 9.0);

  struct Round {
    const char* what;
    double y, gamma;
    bool resetBefore;
    double heldY, heldGamma;
    size_t calls;
    double gotY, gotGamma;
  };
  const Round rounds[] = {
      {"first request: the fed arguments, not r", 2, 3, false, 9, 9, 2, 2, 3},
      {"nothing changed", 2, 3, false, 7, 5, 0, 7, 5},
      {"gamma changed", 2, 4, false, 7, 5, 1, 7, 4},
      {"after a reset every fed argument again", 2, 4, true, 7, 5, 2, 2, 4},
      {"a NaN never differs", kNaN, 4, false, 7, 5, 0, 7, 5},
      {"gamma changed while y is NaN", kNaN, 6, false, 7, 5, 1, 7, 6},
      {"y against its published NaN counts as unchanged", 3, 6, false, 7, 5, 0, 7, 5},
      {"gamma changed, y still unchanged", 3, 8, false, 7, 5, 1, 7, 8},
  };
  for (const Round& r : rounds) {
    SCOPED_TRACE(r.what);
    if (r.resetBefore) sim.reset();
    SetVar(src, "a", r.y);
    SetVar(src, "b", r.gamma);
    SetVar(b, "y", r.heldY);
    SetVar(b, "gamma", r.heldGamma);
    SetVar(b, "Start", 0);
    SetVar(a, "SendParams", 1);
    SetVar(a, "Start", 1);
    SetVar(a, "Ready", 1);
    h.clearEvents();
    ASSERT_TRUE(sim.step());

    EXPECT_EQ(AcceptParameterCalls(), r.calls);
    EXPECT_EQ(Var(a, "SendParams"), 0);
    EXPECT_EQ(Var(a, "Ready"), 1);
    // The values of this very step go out and into the formula.
    EXPECT_TRUE(SameValue(AgentObjective(r.y, r.gamma, 1.0), Var(a, "FuncValue")));
    EXPECT_EQ(Var(b, "y"), r.gotY);
    EXPECT_EQ(Var(b, "gamma"), r.gotGamma);
    EXPECT_EQ(Var(b, "r"), 9.0);
    const bool changed = r.gotY != r.heldY || r.gotGamma != r.heldGamma;
    EXPECT_EQ(Var(b, "Start"), changed ? 1 : 0);
  }

  // The receiver computes with what it got at its own next step.
  SetVar(a, "Start", 0);
  SetVar(b, "Start", 1);
  ASSERT_TRUE(sim.step());
  EXPECT_EQ(Var(b, "FuncValue"), AgentObjective(7, 8, 9));
}

// The records between blocks are the same in every deliverable: an agent
// block feeds a centre block and an ArgMax search, each from its own library.
TEST_F(SimpleCalcTest, BothDeliverablesLoadSideBySideWithArgMax) {
  testhost::Simulation sim;
  testhost::Library* calc4 = sim.load(SIMPLECALC4_PATH);
  testhost::Library* calc5 = sim.load(SIMPLECALC5_PATH);
  testhost::Library* argmax4 = sim.load(ARGMAX4_PATH);
  ASSERT_TRUE(calc4 && calc5 && argmax4);
  Block* src = sim.add(SourceEntry, SourceType(), "src");
  Block* agent = sim.add(calc4, *builtinBlockType("simplecalc4-model"), "agent");
  Block* centre = sim.add(calc5, *builtinBlockType("simplecalc5-model"), "centre");
  Block* search = sim.add(argmax4, *builtinBlockType("argmax4-model"), "search");
  sim.connect(src, "a", agent, "y");
  sim.connect(src, "b", agent, "gamma");
  sim.connect(src, "c", agent, "r");
  sim.connect(agent, "FuncOut", centre, "FuncIn");
  sim.connect(agent, "FuncOut", search, "FuncIn");
  ASSERT_TRUE(sim.build());

  SetVar(src, "a", 2.0);
  SetVar(src, "b", 3.0);
  SetVar(src, "c", 0.5);
  SetVar(centre, "lambda", 4.0);
  SetVar(search, "y_min", 0.0);
  SetVar(search, "y_max", 2.0);
  SetVar(search, "y_step", 1.0);
  SetVar(search, "gamma_min", 0.0);
  SetVar(search, "gamma_max", 2.0);
  SetVar(search, "gamma_step", 1.0);
  SetVar(agent, "SendParams", 1);
  SetVar(agent, "Start", 1);
  ASSERT_TRUE(sim.step());

  EXPECT_EQ(Var(agent, "FuncValue"), AgentObjective(2.0, 3.0, 0.5));
  // The centre takes its arguments y and gamma; r is none of its own.
  EXPECT_EQ(Var(centre, "y"), 2.0);
  EXPECT_EQ(Var(centre, "gamma"), 3.0);
  EXPECT_EQ(Var(centre, "lambda"), 4.0);
  EXPECT_EQ(Var(centre, "Start"), 1);
  // The search takes r as its input; y is one of its maximised parameters
  // there, and its range stays.
  EXPECT_EQ(Var(search, "r"), 0.5);
  EXPECT_EQ(Var(search, "Start"), 1);
  EXPECT_EQ(Var(search, "ForceRestart"), 1);
  EXPECT_EQ(Var(search, "y_min"), 0.0);
  EXPECT_EQ(Var(search, "y_max"), 2.0);

  SetVar(agent, "Start", 0);
  ASSERT_TRUE(sim.step());
  EXPECT_EQ(Var(centre, "FuncValue"), CentreObjective(2.0, 3.0, 4.0));
}

}  // namespace
}  // namespace simplecalc_test
