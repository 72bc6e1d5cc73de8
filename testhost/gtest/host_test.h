#pragma once
// gtest fixture for tests that play the host: a fresh stand-in host per
// test, and at the end a failure for every fault the host detected and the
// test did not take (unexpected services, double or foreign frees, ...) and
// for every allocation the test left live.
#include <gtest/gtest.h>

#include "testhost/testhost.h"

namespace testhost {

class HostTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  Host& h = host();
};

}  // namespace testhost
