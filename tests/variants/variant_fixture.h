#pragma once
// The variant tests play the host: a deliverable is loaded into the
// stand-in, its blocks are created, their settings loaded from a saved
// text, their inputs, ranges and tables set, and they are called as the
// host calls them (the calculation start, then one step at a time while a
// block's Start asks for it). The tick clock is the stand-in's fake clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testhost/gtest/host_test.h"
#include "testhost/testhost.h"

namespace variants_test {

typedef std::vector<std::vector<double>> Rows;

// The grid values a range builds: from, from + step, ..., and to itself.
std::vector<double> Axis(double from, double to, double step);

class VariantTest : public testhost::HostTest {
 protected:
  void SetUp() override;

  testhost::Library* Load(const char* path);
  // A block of the type: created, checked, all function inputs ready, and
  // the settings loaded from "name value ..." pairs.
  testhost::Block* NewBlock(testhost::Library* library, const char* type,
                            const std::string& settings = "");
  void LoadSettings(testhost::Block* b, const std::string& settings);

  void Start(testhost::Block* b) { h.call(b, 10); }
  // One step as the host makes it: Start cleared, then mode 2.
  void Step(testhost::Block* b);
  // Steps while the block's Start asks for them; the number of steps.
  int RunWhileStarted(testhost::Block* b, int maxSteps = 100000);
  int Run(testhost::Block* b, int maxSteps = 100000);

  double Var(testhost::Block* b, const char* name) { return h.getVar(b, name); }
  void SetVar(testhost::Block* b, const char* name, double v) { h.setVar(b, name, v); }
  // Rows of a double matrix.
  Rows RowsOf(testhost::Block* b, const char* name);
  void SetRows(testhost::Block* b, const char* name, const Rows& rows);
  // Texts of the message boxes shown so far.
  std::vector<std::string> Messages() const;
  double Huge() const { return h.hugeDouble(); }
};

// The out-of-memory text with its code, as the block shows it.
std::string OutOfMemoryText(int code);

}  // namespace variants_test
