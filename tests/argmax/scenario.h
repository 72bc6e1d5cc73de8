#pragma once
// ArgMax tests play the host: a model library is loaded into the stand-in,
// its blocks are created, their settings loaded from a saved text, their
// inputs and ranges set, and they are called as the host calls them (the
// calculation start, then one step at a time while a block's Start asks for
// it). The tick clock is the stand-in's fake clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testhost/gtest/host_test.h"
#include "testhost/testhost.h"

namespace argmax_test {

// A grid of the two maximised parameters and the input r.
struct Grid {
  double yMin, yMax, yStep;
  double gMin, gMax, gStep;
  double r;
};

// The value of argmax4-model's objective, written out independently.
double Objective(double y, double gamma, double r);

class ArgMaxTest : public testhost::HostTest {
 protected:
  void SetUp() override;

  // The deliverable under test (argmax4-model unless a test loads another).
  testhost::Library* Load(const char* path);

  // A new block of the argmax4 layout: created, checked, all function
  // inputs ready, and the settings loaded from "name value ..." pairs.
  testhost::Block* NewBlock(const std::string& settings = "", testhost::Library* library = nullptr);
  void LoadSettings(testhost::Block* b, const std::string& settings);
  void SetGrid(testhost::Block* b, const Grid& g);

  // The host's calculation start (mode 10).
  void Start(testhost::Block* b);
  // One step as the host makes it: Start cleared, then mode 2.
  void Step(testhost::Block* b);
  // Steps while the block's Start asks for them; the number of steps.
  int RunWhileStarted(testhost::Block* b, int maxSteps = 1000000);
  // Calculation start and steps until the block rests.
  int Run(testhost::Block* b, int maxSteps = 1000000);

  double Var(testhost::Block* b, const char* name) { return h.getVar(b, name); }
  void SetVar(testhost::Block* b, const char* name, double v) { h.setVar(b, name, v); }
  testhost::MatrixValue Matrix(testhost::Block* b, const char* name) {
    return h.getMatrix(b, name);
  }
  // Rows of a double matrix.
  std::vector<std::vector<double>> Rows(testhost::Block* b, const char* name);

  // Texts of the message boxes shown so far (both kinds).
  std::vector<std::string> Messages() const;
  double Huge() const { return h.hugeDouble(); }

  testhost::Library* lib = nullptr;
};

// The out-of-memory text with its code, as the block shows it.
std::string OutOfMemoryText(int code);

}  // namespace argmax_test
