// Lack of memory at every place of a search: the message of the place, the
// calculation stopped, the results cleared, nothing leaked; and a chunk
// table too large for the host allocator's size.
#include <set>
#include <string>

#include "testhost/faults.h"
#include "testhost/gtest/fault_sweep.h"
#include "testhost/paths.h"
#include "tests/argmax/scenario.h"

namespace argmax_test {
namespace {

const char kStepsTooSmall[] =
    "Выбраны слишком маленькие шаги по одной или нескольким переменным, не хватает памяти для "
    "размещения данных.";
const char kNoMemoryForTables[] = "Недостаточно памяти для формирования выходных табличных функций.";

class MemoryTest : public ArgMaxTest {
 protected:
  // The search stopped with the one message given and left no result.
  void ExpectStoppedAndCleared(testhost::Block* b, const std::string& message) {
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0], message);
    const testhost::Event box = h.events("zelBlockMessageBox").at(0);
    EXPECT_EQ(box.text2, "Внутренний максимизатор");
    EXPECT_EQ(box.n1, 16);
    EXPECT_TRUE(h.stopRequested());
    EXPECT_EQ(Var(b, "WorkModeVar"), 0);
    EXPECT_EQ(Matrix(b, "MaximaMatrix").rows, 0);
    EXPECT_EQ(Matrix(b, "ArgMaxTable").rows, 0);
    EXPECT_EQ(Matrix(b, "MaxValueTable").rows, 0);
  }
};

TEST_F(MemoryTest, EachPlaceEndsWithItsMessage) {
  struct Case {
    const char* settings;
    Grid grid;
    size_t failFrom;  // allocations of at least this many bytes fail
    std::string message;
  } cases[] = {
      // The y grid: 1001 points of 8 bytes.
      {"", {0, 1000, 1, 0, 2, 1, 1}, 1001 * 8, kStepsTooSmall},
      // The table over gamma: 1001 rows of three values.
      {"", {0, 2, 1, 0, 1000, 1, 1}, 1001 * 3 * 8, kNoMemoryForTables},
      // The chunk table: 101 x 101 cells.
      {"deepsearch_setup 1", {0, 100, 1, 0, 100, 1, 1}, 101 * 101 * 8, OutOfMemoryText(3)},
  };
  for (const Case& c : cases) {
    testhost::Block* b = NewBlock(c.settings);
    SetGrid(b, c.grid);
    h.failAllocationsOfAtLeast(c.failFrom);
    Run(b);
    ExpectStoppedAndCleared(b, c.message);
    EXPECT_EQ(Var(b, "ResultsValid"), 0);
    h.clearAllocationFailures();
    h.clearStopRequest();
    h.clearEvents();
    h.destroyBlock(b);
  }
}

TEST_F(MemoryTest, UnpublishableResultsEndTheSearchFinishedAndFailed) {
  // Each variable's first resize empties it at the start; the second
  // publishes.
  for (const char* var : {"MaximaMatrix", "MaximaGamma", "MaxValueTable", "ArgMaxTable"}) {
    SCOPED_TRACE(var);
    testhost::Block* b = NewBlock("TabPrecCalc_setup 0");
    SetGrid(b, Grid{0, 2, 0.5, 0, 1, 0.5, 1});
    h.failResize(b, var, 2);
    Run(b);
    ExpectStoppedAndCleared(b, OutOfMemoryText(5));
    EXPECT_EQ(Matrix(b, "MaximaY").cols, 0);
    EXPECT_EQ(Var(b, "ResultsValid"), 1);
    EXPECT_EQ(Var(b, "SearchFinished"), 1);
    EXPECT_EQ(Var(b, "FinishedSignal"), 1);
    EXPECT_EQ(Var(b, "SearchFailed"), 1);
    h.clearStopRequest();
    h.clearEvents();
    h.destroyBlock(b);
  }
}

TEST_F(MemoryTest, StopMessagesComeFromTheLanguageFile) {
  testhost::setUICurrentMod("Language", "English");
  ASSERT_TRUE(testhost::writeLanguageFile("English",
                                          "[Messages]\n"
                                          "SemiAutoStepsTooSmallForMemory = Steps too small\n"
                                          "SemiAutoNotEnoughMemoryForOutTables = No table memory\n"));
  struct Case {
    Grid grid;
    size_t failFrom;
    const char* message;
  } cases[] = {
      {{0, 1000, 1, 0, 2, 1, 1}, 1001 * 8, "Steps too small"},
      {{0, 2, 1, 0, 1000, 1, 1}, 1001 * 3 * 8, "No table memory"},
  };
  for (const Case& c : cases) {
    testhost::Block* b = NewBlock();
    SetGrid(b, c.grid);
    h.failAllocationsOfAtLeast(c.failFrom);
    Run(b);
    ExpectStoppedAndCleared(b, c.message);
    h.clearAllocationFailures();
    h.clearStopRequest();
    h.clearEvents();
    h.destroyBlock(b);
  }
}

TEST_F(MemoryTest, ChunkTableBeyondTheAllocatorsSizeFailsInsteadOfWrapping) {
  // 23171 x 23171 cells in one chunk (the saved memory setting allows it):
  // 4,295,161,928 bytes, which a 32-bit byte count would wrap to 194,632.
  testhost::Block* b = NewBlock("deepsearch_setup 1 ChunkSizeMb_setup 5000");
  SetGrid(b, Grid{0, 23170, 1, 0, 23170, 1, 1});
  Run(b);
  ExpectStoppedAndCleared(b, OutOfMemoryText(3));
  EXPECT_EQ(h.failedAllocations(), 0u);
}

TEST_F(MemoryTest, EveryFailedAllocationOfADeepSearchEndsCleanly) {
  // A deep search that appends its maximum to the grids and grows the
  // table; each run fails one more of its allocations (host blocks and the
  // library's own nodes), alone and then with every one after it.
  testhost::Library* probe = Load(ARGMAX_PROBE_PATH);
  const std::set<std::string> allowed = {kStepsTooSmall,     kNoMemoryForTables,
                                         OutOfMemoryText(2), OutOfMemoryText(3),
                                         OutOfMemoryText(5), OutOfMemoryText(6),
                                         OutOfMemoryText(9), OutOfMemoryText(11),
                                         OutOfMemoryText(12)};
  std::set<std::string> seen;
  const testhost::SweepReport report =
      testhost::FaultSweep(testhost::FaultKind::Allocation).run([&](testhost::FaultRun& run) {
        testhost::Block* b = NewBlock("deepsearch_setup 1", probe);
        SetGrid(b, Grid{0.0, 1.0, 0.25, 0.0, 1.0, 0.25, 0.3});
        h.clearEvents();
        run.arm();
        const int steps = Run(b, 100000);
        run.disarm();
        EXPECT_LT(steps, 100000);
        EXPECT_EQ(Var(b, "WorkModeVar"), 0);
        const std::vector<std::string> messages = Messages();
        if (!run.injected()) {
          EXPECT_TRUE(messages.empty());
          EXPECT_EQ(Matrix(b, "ArgMaxTable").rows, 6);
        } else {
          ASSERT_LE(messages.size(), 1u);
          if (!messages.empty()) {
            EXPECT_EQ(allowed.count(messages[0]), 1u) << messages[0];
            EXPECT_TRUE(h.stopRequested());
            EXPECT_EQ(Matrix(b, "MaximaMatrix").rows, 0);
            seen.insert(messages[0]);
          }
        }
        h.destroyBlock(b);
        h.clearStopRequest();
      });
  EXPECT_GT(report.faulted, 15u);
  for (const std::string& m : {std::string(kStepsTooSmall), std::string(kNoMemoryForTables),
                               OutOfMemoryText(2), OutOfMemoryText(3), OutOfMemoryText(6),
                               OutOfMemoryText(9), OutOfMemoryText(11), OutOfMemoryText(12)})
    EXPECT_EQ(seen.count(m), 1u) << m;
}

TEST_F(MemoryTest, EveryFailedAllocationOfAWideBandEndsCleanly) {
  // Every point of the grid is an equal maximum, so the band's nodes take
  // many blocks of the search's node pool; a failed block stops the scan
  // with its message and the search holds nothing after the stop.
  const std::string settings = "TabPrecCalc_setup 0 EqualMaxDelta_setup 1e300";
  const Grid grid{0.0, 20.0, 1.0, 0.0, 20.0, 1.0, 1.0};
  argmax_driver::Rows reference;
  {
    testhost::Block* b = NewBlock(settings);
    SetGrid(b, grid);
    Run(b);
    reference = Rows(b, "MaximaMatrix");
    ASSERT_EQ(reference.size(), 21u * 21u);
    h.destroyBlock(b);
  }
  const std::set<std::string> allowed = {kStepsTooSmall, kNoMemoryForTables, OutOfMemoryText(2),
                                         OutOfMemoryText(4), OutOfMemoryText(5)};
  int scanStops = 0;
  testhost::FaultSweep(testhost::FaultKind::Allocation).run([&](testhost::FaultRun& run) {
    testhost::Block* b = NewBlock(settings);
    SetGrid(b, grid);
    h.clearEvents();
    const size_t live = testhost::liveLibraryNews();
    run.arm();
    Run(b);
    run.disarm();
    const std::vector<std::string> messages = Messages();
    if (messages.empty()) {
      EXPECT_EQ(Rows(b, "MaximaMatrix"), reference);
    } else {
      ASSERT_EQ(messages.size(), 1u);
      EXPECT_EQ(allowed.count(messages[0]), 1u) << messages[0];
      EXPECT_EQ(Var(b, "WorkModeVar"), 0);
      EXPECT_EQ(Matrix(b, "MaximaMatrix").rows, 0);
      EXPECT_EQ(testhost::liveLibraryNews(), live);
      if (messages[0] == OutOfMemoryText(4) && !run.everyFromN()) ++scanStops;
    }
    h.destroyBlock(b);
    h.clearStopRequest();
  });
  // Each block of the pool failed once on its own.
  EXPECT_GT(scanStops, 1);
}

}  // namespace
}  // namespace argmax_test
