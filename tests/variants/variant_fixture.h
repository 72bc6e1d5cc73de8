#pragma once
// The variant tests play the host through the block driver
// (tests/argmax/block_driver.h) on argmax5-model and argmax2-model.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/argmax/block_driver.h"

namespace variants_test {

using argmax_driver::OutOfMemoryText;
using argmax_driver::Rows;

// The grid values a range builds: from, from + step, ..., and to itself.
std::vector<double> Axis(double from, double to, double step);

class VariantTest : public argmax_driver::BlockDriverTest {
 protected:
  testhost::Block* NewBlock(testhost::Library* library, const char* type,
                            const std::string& settings = "") {
    return NewBlockOf(library, type, settings);
  }
};

}  // namespace variants_test
