// The block's publication and the scan's note on their own: an argmax4
// block object in the test executable, its variables in a block of the
// stand-in (no deliverable, no entry point), its search filled by hand.
// The publication returns its status and leaves the stop to run control;
// run control shows the "Bad index" box the scan reports.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/entry.h"
#include "instances/argmax4/argmax4.h"
#include "testhost/testhost.h"
#include "tests/argmax/bound_host_test.h"

namespace {

int32_t ZELEXPORTCALL QuietEntry(int32_t, BlockData*, void*) { return 0; }

class BlockObjectTest : public BoundHostTest {
 protected:
  void SetUp() override {
    BoundHostTest::SetUp();
    h.setClock(0);
    h.recordEvents();
    b = h.createBlock(&QuietEntry, *testhost::builtinBlockType("argmax4-model"));
    BlockData* data = h.blockData(b);
    block = std::make_unique<ArgMax4Block>(data);
    zelbmodBind(block.get(), data);
  }
  void TearDown() override {
    block.reset();
    BoundHostTest::TearDown();
  }
  // Maxima into the search's list, the last one given at the head.
  void AddMaximum(double y, double gamma, double value) {
    W38_MaximumPoint<2>* node = block->search.equalMaxima.NewFront();
    ASSERT_NE(node, nullptr);
    node->coord[0] = y;
    node->coord[1] = gamma;
    node->value = value;
  }
  std::vector<double> Doubles(const char* var) { return h.getMatrix(b, var).doubles(); }

  testhost::Block* b = nullptr;
  std::unique_ptr<ArgMax4Block> block;
};

// By hand: the maxima matrix sorted by value, best first; the vectors its
// columns; the first maximum moved from 0 by more than 1.1 end steps.
TEST_F(BlockObjectTest, PublicationWritesTheSortedMaxima) {
  for (W38_Parameter<2>& p : block->search.grid.params) p.endStep = 0.1;
  AddMaximum(0.5, 1.5, 5.0);
  AddMaximum(1.0, 2.0, 3.0);
  const W38_StepStatus status = block->FinishSearch();
  EXPECT_EQ(status.kind, W38_StepStatus::PhaseDone);
  const testhost::MatrixValue maxima = h.getMatrix(b, "MaximaMatrix");
  EXPECT_EQ(maxima.rows, 2);
  EXPECT_EQ(maxima.cols, 3);
  EXPECT_EQ(maxima.doubles(), (std::vector<double>{0.5, 1.5, 5.0, 1.0, 2.0, 3.0}));
  EXPECT_EQ(Doubles("MaximaY"), (std::vector<double>{0.5, 1.0}));
  EXPECT_EQ(Doubles("MaximaGamma"), (std::vector<double>{1.5, 2.0}));
  EXPECT_EQ(Doubles("MaximaValue"), (std::vector<double>{5.0, 3.0}));
  EXPECT_EQ(h.getVar(b, "FirstMaxY"), 0.5);
  EXPECT_EQ(h.getVar(b, "FirstMaxGamma"), 1.5);
  EXPECT_EQ(h.getVar(b, "FirstMaxValue"), 5.0);
  EXPECT_EQ(h.eventCount("zelBlockMessageBox"), 0u);
}

// A first maximum found again nearby stays as published; one that moved
// by more than 1.1 end steps in a coordinate is republished, all three
// scalars together. The value moves by less than its filter throughout.
TEST_F(BlockObjectTest, FirstMaximumIsRepublishedOnlyBeyondItsEndSteps) {
  struct Case {
    double dy, dgamma;  // in end steps
    bool republished;
  } cases[] = {
      {1.05, 0.5, false}, {0.5, 1.05, false}, {1.2, 0.5, true}, {0.5, 1.2, true},
  };
  for (W38_Parameter<2>& p : block->search.grid.params) p.endStep = 0.25;
  block->settings.dfFilter = 1e-5;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dy << " " << c.dgamma);
    h.setVar(b, "FirstMaxY", 1.0);
    h.setVar(b, "FirstMaxGamma", 2.0);
    h.setVar(b, "FirstMaxValue", 3.0);
    block->search.equalMaxima.Clear();
    const double y = 1.0 + c.dy * 0.25, gamma = 2.0 + c.dgamma * 0.25, value = 3.0 + 1e-6;
    AddMaximum(y, gamma, value);
    EXPECT_EQ(block->FinishSearch().kind, W38_StepStatus::PhaseDone);
    EXPECT_EQ(Doubles("MaximaY"), std::vector<double>{y});
    EXPECT_EQ(h.getVar(b, "FirstMaxY"), c.republished ? y : 1.0);
    EXPECT_EQ(h.getVar(b, "FirstMaxGamma"), c.republished ? gamma : 2.0);
    EXPECT_EQ(h.getVar(b, "FirstMaxValue"), c.republished ? value : 3.0);
  }
}

// A matrix that cannot be sized: the status says so, and the publication
// itself neither stops the calculation nor shows a message.
TEST_F(BlockObjectTest, UnpublishableMaximaComeBackAsOutOfMemory) {
  AddMaximum(0.5, 1.5, 5.0);
  h.failResize(b, "MaximaMatrix");
  const W38_StepStatus status = block->FinishSearch();
  EXPECT_EQ(status.kind, W38_StepStatus::OutOfMemory);
  EXPECT_EQ(status.code, kW38OomPublish);
  EXPECT_FALSE(h.stopRequested());
  EXPECT_EQ(h.eventCount("zelStopCalc"), 0u);
  EXPECT_EQ(h.eventCount("zelBlockMessageBox"), 0u);
  EXPECT_EQ(h.getMatrix(b, "MaximaY").cols, 0);
}

// An output table that names no parameter (no instance has one: the scan
// reports it and run control shows the box, once per process, so this is
// the one test that may see it). The step's scan meets it at its first
// point; a second search shows nothing more.
TEST_F(BlockObjectTest, RunControlShowsTheBadIndexTheScanReports) {
  for (const char* range : {"y", "gamma"}) {
    h.setVar(b, std::string(range) + "_min", 0.0);
    h.setVar(b, std::string(range) + "_max", 1.0);
    h.setVar(b, std::string(range) + "_step", 0.5);
  }
  h.setVar(b, "r", 1.0);
  h.setVar(b, "AllInputsReady", 1);
  for (int search = 0; search < 2; ++search) {
    SCOPED_TRACE(search);
    ASSERT_TRUE(block->StartSearch());
    block->outTables[0].argParam = 2;
    block->CalcStep(nullptr);
    EXPECT_EQ(h.getVar(b, "WorkModeVar"), WorkMode::RefineTableArgMax);
    const std::vector<testhost::Event> boxes = h.events("zelMessageBox");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find("Bad index"), std::string::npos);
    EXPECT_EQ(boxes[0].text2, "Here");
  }
}

}  // namespace
