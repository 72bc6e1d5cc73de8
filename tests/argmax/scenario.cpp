/*
 * Helpers that drive an argmax4-model block through the test host. SetUp loads the library, starts
 * the event log and sets the clock to zero. NewBlock creates and initialises a block, marks its
 * function inputs ready and loads settings given as pairs. Start, Step and Run then advance the
 * block until its Start variable stays zero.
 */
#include "tests/argmax/scenario.h"

#include <cstdio>
#include <sstream>

namespace argmax_test {

// For a fixed gamma this peaks at y = gamma*r with value gamma²r/2, so Objective(1, 1, 1) = 1 -
// 1/2 = 0.5.
double Objective(double y, double gamma, double r) { return gamma * y - y * y / (2.0 * r); }

// Recording begins before any block exists, so every message box a test causes is in the log.
void ArgMaxTest::SetUp() {
  HostTest::SetUp();
  h.recordEvents();  // Messages() reads the log
  h.setClock(0);
  lib = Load(ARGMAX4_PATH);
}

testhost::Library* ArgMaxTest::Load(const char* path) {
  testhost::Library* library = h.loadLibrary(path);
  EXPECT_NE(library, nullptr) << h.lastLoadError();
  return library;
}

// A null library falls back to the fixture's lib; FuncInputsChanged is set before any settings are
// loaded.
testhost::Block* ArgMaxTest::NewBlock(const std::string& settings, testhost::Library* library) {
  testhost::Block* b =
      h.createBlock(library ? library : lib, *testhost::builtinBlockType("argmax4-model"));
  EXPECT_EQ(h.initBlock(b), 0);
  // No function input is wired: an empty readiness matrix counts as ready.
  SetVar(b, "FuncInputsChanged", 1);
  if (!settings.empty()) LoadSettings(b, settings);
  return b;
}

// Pairs become one setup text: "a 1 b 2" gives "zelbmodsetupparameters begin var a 1 var b 2 end";
// a trailing word without a value is dropped.
void ArgMaxTest::LoadSettings(testhost::Block* b, const std::string& settings) {
  std::istringstream in(settings);
  std::string text = "zelbmodsetupparameters begin";
  std::string name, value;
  while (in >> name >> value) text += " var " + name + " " + value;
  text += " end";
  h.loadText(b, text);
}

void ArgMaxTest::SetGrid(testhost::Block* b, const Grid& g) {
  SetVar(b, "y_min", g.yMin);
  SetVar(b, "y_max", g.yMax);
  SetVar(b, "y_step", g.yStep);
  SetVar(b, "gamma_min", g.gMin);
  SetVar(b, "gamma_max", g.gMax);
  SetVar(b, "gamma_step", g.gStep);
  SetVar(b, "r", g.r);
}

void ArgMaxTest::Start(testhost::Block* b) { h.call(b, 10); }

// Start is cleared before each call 2, so a nonzero Start afterwards means the block asked for
// another step.
void ArgMaxTest::Step(testhost::Block* b) {
  SetVar(b, "Start", 0);
  h.call(b, 2);
}

// Stops when Start reads zero or after maxSteps calls, so a block that never settles returns
// maxSteps instead of hanging.
int ArgMaxTest::RunWhileStarted(testhost::Block* b, int maxSteps) {
  int steps = 0;
  while (Var(b, "Start") != 0 && steps < maxSteps) {
    Step(b);
    ++steps;
  }
  return steps;
}

int ArgMaxTest::Run(testhost::Block* b, int maxSteps) {
  Start(b);
  return RunWhileStarted(b, maxSteps);
}

// Copies the matrix row by row; a matrix with no rows gives an empty vector.
std::vector<std::vector<double>> ArgMaxTest::Rows(testhost::Block* b, const char* name) {
  testhost::MatrixValue m = Matrix(b, name);
  std::vector<std::vector<double>> rows;
  for (int32_t r = 0; r < m.rows; ++r) {
    std::vector<double> row;
    for (int32_t c = 0; c < m.cols; ++c) row.push_back(m.at(r, c));
    rows.push_back(row);
  }
  return rows;
}

// Keeps both kinds of message box, in the order they were logged.
std::vector<std::string> ArgMaxTest::Messages() const {
  std::vector<std::string> texts;
  for (const testhost::Event& e : h.events())
    if (e.what == "zelBlockMessageBox" || e.what == "zelMessageBox") texts.push_back(e.text);
  return texts;
}

std::string OutOfMemoryText(int code) {
  char text[96];
  std::snprintf(text, sizeof text, "Мало памяти для работы максимизатора\nOut of memory (%d)", code);
  return text;
}

}  // namespace argmax_test
