#pragma once
// ArgMax tests play the host through the block driver (block_driver.h) on
// argmax4-model unless a test loads another deliverable.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/argmax/block_driver.h"

namespace argmax_test {

using argmax_driver::OutOfMemoryText;

// A grid of the two maximised parameters and the input r.
struct Grid {
  double yMin, yMax, yStep;
  double gMin, gMax, gStep;
  double r;
};

// The value of argmax4-model's objective, written out independently.
double Objective(double y, double gamma, double r);

class ArgMaxTest : public argmax_driver::BlockDriverTest {
 protected:
  void SetUp() override;

  // A new block of the argmax4 layout: created, checked, all function
  // inputs ready, and the settings loaded from "name value ..." pairs.
  testhost::Block* NewBlock(const std::string& settings = "",
                            testhost::Library* library = nullptr) {
    return NewBlockOf(library ? library : lib, "argmax4-model", settings);
  }
  void SetGrid(testhost::Block* b, const Grid& g);
  argmax_driver::Rows Rows(testhost::Block* b, const char* name) { return RowsOf(b, name); }

  testhost::Library* lib = nullptr;
};

}  // namespace argmax_test
