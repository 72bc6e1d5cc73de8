// Allocation sweeps of searches: argmax5 over gamma reading yz as a table
// function, and argmax2 with its direct table, both with a deep search.
// Whatever fails, the search ends within a bounded number of steps; it
// either publishes exactly what a search without failures publishes, or
// stops with one out-of-memory message and leaves no result.
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "testhost/paths.h"
#include "tests/faults/sweep_fixture.h"

namespace sweep_test {
namespace {

using testhost::FaultKind;
using testhost::FaultRun;
using testhost::FaultSweep;

typedef std::vector<double> Row;

const int kMaxSteps = 100000;
const char kStepsTooSmall[] =
    "Выбраны слишком маленькие шаги по одной или нескольким переменным, не хватает памяти для "
    "размещения данных.";
const char kNoMemoryForTables[] = "Недостаточно памяти для формирования выходных табличных функций.";

std::string OutOfMemoryText(int code) {
  char text[96];
  std::snprintf(text, sizeof text, "Мало памяти для работы максимизатора\nOut of memory (%d)", code);
  return text;
}

class SearchSweepTest : public SweepTest {
 protected:
  struct Search {
    const char* path;
    const char* type;
    std::string settings;
    std::map<std::string, double> inputs;
    std::map<std::string, std::vector<Row>> tables;  // matrix inputs
    std::vector<std::string> outputs;               // matrices compared
  };

  std::vector<Row> RowsOf(testhost::Block* b, const std::string& name) {
    const testhost::MatrixValue m = h.getMatrix(b, name);
    std::vector<Row> rows;
    for (int32_t r = 0; r < m.rows; ++r) {
      Row row;
      for (int32_t c = 0; c < m.cols; ++c) row.push_back(m.at(r, c));
      rows.push_back(row);
    }
    return rows;
  }

  testhost::Block* Prepare(testhost::Library* lib, const Search& s) {
    testhost::Block* b = h.createBlock(lib, *testhost::builtinBlockType(s.type));
    EXPECT_EQ(h.initBlock(b), 0);
    h.setVar(b, "FuncInputsChanged", 1);
    if (!s.settings.empty()) LoadSettings(b, s.settings);
    for (const auto& [name, value] : s.inputs) h.setVar(b, name, value);
    for (const auto& [name, rows] : s.tables) {
      std::vector<double> values;
      for (const Row& row : rows) values.insert(values.end(), row.begin(), row.end());
      h.setMatrix(b, name, int32_t(rows.size()), int32_t(rows[0].size()), values);
    }
    h.clearEvents();
    return b;
  }

  // The calculation start and steps until the block rests.
  int Run(testhost::Block* b) {
    h.call(b, 10);
    int steps = 0;
    while (h.getVar(b, "Start") != 0 && steps < kMaxSteps) {
      h.setVar(b, "Start", 0);
      h.call(b, 2);
      ++steps;
    }
    return steps;
  }

  // The block's own out-of-memory message with any of its codes, or one of
  // the two messages of a grid or table too large for the memory.
  static bool OutOfMemoryMessage(const std::string& text) {
    for (int code = 1; code <= 12; ++code)
      if (text == OutOfMemoryText(code)) return true;
    return text == kStepsTooSmall || text == kNoMemoryForTables;
  }

  void Sweep(const Search& s) {
    testhost::Library* lib = Load(s.path);
    std::map<std::string, std::vector<Row>> reference;
    {
      testhost::Block* b = Prepare(lib, s);
      Run(b);
      ASSERT_TRUE(Messages().empty());
      for (const std::string& name : s.outputs) reference[name] = RowsOf(b, name);
      h.destroyBlock(b);
    }
    std::set<std::string> seen;
    const testhost::SweepReport report = FaultSweep(FaultKind::Allocation).run([&](FaultRun& run) {
      testhost::Block* b = Prepare(lib, s);
      run.arm();
      const int steps = Run(b);
      run.disarm();
      EXPECT_LT(steps, kMaxSteps);
      EXPECT_EQ(h.getVar(b, "WorkModeVar"), 0);
      const std::vector<std::string> messages = Messages();
      if (messages.empty()) {
        for (const std::string& name : s.outputs) EXPECT_EQ(RowsOf(b, name), reference[name]) << name;
        EXPECT_EQ(h.getVar(b, "ResultsValid"), 1);
      } else {
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_TRUE(OutOfMemoryMessage(messages[0])) << testhost::cp1251ToUtf8(messages[0]);
        seen.insert(messages[0]);
        EXPECT_TRUE(h.stopRequested());
        EXPECT_EQ(h.getMatrix(b, "MaximaMatrix").rows, 0);
      }
      h.clearStopRequest();
      h.destroyBlock(b);
    });
    EXPECT_GT(report.faulted, 10u);
    EXPECT_FALSE(seen.empty());
  }
};

TEST_F(SearchSweepTest, AnArgMax5SearchThroughYz) {
  Search s;
  s.path = ARGMAX5_PATH;
  s.type = "argmax5-model";
  s.settings = "deepsearch_setup 1";
  s.inputs = {{"gamma_min", 0.0}, {"gamma_max", 3.0}, {"gamma_step", 0.5}, {"lambda", 2.3}};
  s.tables = {{"yz", {{0, 0}, {1, 1.5}, {4, 4}}}};
  s.outputs = {"MaximaMatrix", "MaxValueTable"};
  Sweep(s);
}

TEST_F(SearchSweepTest, AnArgMax2SearchWithItsDirectTable) {
  Search s;
  s.path = ARGMAX2_PATH;
  s.type = "argmax2-model";
  s.settings = "deepsearch_setup 1";
  s.inputs = {{"y_min", 0.0}, {"y_max", 3.0}, {"y_step", 0.5}, {"gamma", 1.0}, {"r", 1.3}};
  s.outputs = {"MaximaMatrix", "DirectTable"};
  Sweep(s);
}

}  // namespace
}  // namespace sweep_test
