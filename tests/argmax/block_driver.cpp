/*
 * Implements the driver fixture's helpers. SetUp records host events and puts the fake clock at 0.
 * Blocks are created, initialised, marked ready and given settings in the host's saved-text form.
 * Run starts a calculation and steps it while the block keeps Start set. Matrices are converted to
 * and from vectors of rows, and message-box texts are taken from the event log.
 */
#include "tests/argmax/block_driver.h"

#include <cstdio>
#include <sstream>

namespace argmax_driver {

void BlockDriverTest::SetUp() {
  HostTest::SetUp();
  h.recordEvents();  // the tests read messages and calls from the log
  h.setClock(0);
}

testhost::Library* BlockDriverTest::Load(const char* path) {
  testhost::Library* library = h.loadLibrary(path);
  EXPECT_NE(library, nullptr) << h.lastLoadError();
  return library;
}

testhost::Block* BlockDriverTest::NewBlockOf(testhost::Library* library, const char* type,
                                             const std::string& settings) {
  testhost::Block* b = h.createBlock(library, *testhost::builtinBlockType(type));
  EXPECT_EQ(h.initBlock(b), 0);
  // No function input is wired: an empty readiness matrix counts as ready.
  SetVar(b, "FuncInputsChanged", 1);
  if (!settings.empty()) LoadSettings(b, settings);
  return b;
}

void BlockDriverTest::LoadSettings(testhost::Block* b, const std::string& settings) {
  std::istringstream in(settings);
  // Pairs "a 1 b 2" become "zelbmodsetupparameters begin var a 1 var b 2 end"; a trailing name
  // with no value is dropped because the paired read fails.
  std::string text = "zelbmodsetupparameters begin";
  std::string name, value;
  while (in >> name >> value) text += " var " + name + " " + value;
  text += " end";
  h.loadText(b, text);
}

void BlockDriverTest::Step(testhost::Block* b) {
  // Clearing Start first means the block must set it again during mode 2 to ask for another step,
  // which RunWhileStarted checks.
  SetVar(b, "Start", 0);
  h.call(b, 2);
}

int BlockDriverTest::RunWhileStarted(testhost::Block* b, int maxSteps) {
  int steps = 0;
  // maxSteps bounds a block that never clears Start; the count returned lets tests see the
  // cut-off.
  while (Var(b, "Start") != 0 && steps < maxSteps) {
    Step(b);
    ++steps;
  }
  return steps;
}

int BlockDriverTest::Run(testhost::Block* b, int maxSteps) {
  Start(b);
  return RunWhileStarted(b, maxSteps);
}

Rows BlockDriverTest::RowsOf(testhost::Block* b, const char* name) {
  testhost::MatrixValue m = h.getMatrix(b, name);
  Rows rows;
  for (int32_t r = 0; r < m.rows; ++r) {
    std::vector<double> row;
    for (int32_t c = 0; c < m.cols; ++c) row.push_back(m.at(r, c));
    rows.push_back(row);
  }
  return rows;
}

void BlockDriverTest::SetRows(testhost::Block* b, const char* name, const Rows& rows) {
  std::vector<double> values;
  for (const std::vector<double>& row : rows) values.insert(values.end(), row.begin(), row.end());
  // Values are flattened row by row and the column count comes from the first row; no rows give a
  // 0 x 0 matrix.
  h.setMatrix(b, name, int32_t(rows.size()), rows.empty() ? 0 : int32_t(rows[0].size()), values);
}

std::vector<std::string> BlockDriverTest::Messages() const {
  std::vector<std::string> texts;
  for (const testhost::Event& e : h.events())
    if (e.what == "zelBlockMessageBox" || e.what == "zelMessageBox") texts.push_back(e.text);
  return texts;
}

std::string OutOfMemoryText(int code) {
  char text[96];
  // For code 12 the text ends in "\nOut of memory (12)".
  std::snprintf(text, sizeof text, "Мало памяти для работы максимизатора\nOut of memory (%d)", code);
  return text;
}

}  // namespace argmax_driver
