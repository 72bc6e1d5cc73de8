#pragma once
// The search's parts tested in the test executable itself: the library's
// service table bound to the stand-in's exports and HugeDouble the
// stand-in's, before each test.
#include <gtest/gtest.h>

#include "framework/binding.h"
#include "framework/services.h"
#include "testhost/gtest/host_test.h"

class BoundHostTest : public testhost::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    static const bool bound = BindHostServices();
    ASSERT_TRUE(bound);
    Services.zelGetHugeDouble(&HugeDouble);
  }
};
