#pragma once
// Drives ArgMax blocks through the stand-in host the way the host does: a
// deliverable is loaded, its blocks are created, their settings loaded
// from a saved text, and they are called as the host calls them (the
// calculation start, then one step at a time while a block's Start asks
// for it). The tick clock is the stand-in's fake clock, at 0 from the
// start. The fixtures of tests/argmax and tests/variants build on it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testhost/gtest/host_test.h"
#include "testhost/testhost.h"

namespace argmax_driver {

typedef std::vector<std::vector<double>> Rows;

class BlockDriverTest : public testhost::HostTest {
 protected:
  void SetUp() override;

  testhost::Library* Load(const char* path);
  // A block of the type: created, checked, all function inputs ready, and
  // the settings loaded from "name value ..." pairs.
  testhost::Block* NewBlockOf(testhost::Library* library, const char* type,
                              const std::string& settings = "");
  void LoadSettings(testhost::Block* b, const std::string& settings);

  // The host's calculation start (mode 10).
  void Start(testhost::Block* b) { h.call(b, 10); }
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
  // Rows of a double matrix, and a matrix set from rows.
  Rows RowsOf(testhost::Block* b, const char* name);
  void SetRows(testhost::Block* b, const char* name, const Rows& rows);

  // Texts of the message boxes shown so far (both kinds).
  std::vector<std::string> Messages() const;
  double Huge() const { return h.hugeDouble(); }
};

// The out-of-memory text with its code, as the block shows it.
std::string OutOfMemoryText(int code);

}  // namespace argmax_driver
