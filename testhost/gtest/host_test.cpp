/*
 * Resets the host before each test and turns every endTest problem into a failure.
 */
#include "testhost/gtest/host_test.h"

namespace testhost {

void HostTest::SetUp() { h.beginTest(); }

void HostTest::TearDown() {
  for (const std::string& problem : h.endTest()) ADD_FAILURE() << problem;
}

}  // namespace testhost
