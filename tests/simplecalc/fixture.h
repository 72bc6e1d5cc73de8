#pragma once
// SimpleCalc tests play the host: the deliverables are loaded into the
// stand-in, their blocks created and checked, their arguments set and their
// steps called as the host calls them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "hostapi/records.h"
#include "testhost/gtest/host_test.h"
#include "testhost/testhost.h"

namespace simplecalc_test {

// The two objectives, written out independently of the models.
double AgentObjective(double y, double gamma, double r);
double CentreObjective(double y, double gamma, double lambda);

// The same double, or NaN on both sides.
::testing::AssertionResult SameValue(double expected, double actual);

// A block served by the test executable that only holds three double
// outputs, "a", "b" and "c", to feed the arguments of other blocks.
const testhost::BlockTypeInfo& SourceType();
int32_t ZELEXPORTCALL SourceEntry(int32_t mode, BlockData* block, void* ext);

class SimpleCalcTest : public testhost::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    h.recordEvents();  // AcceptParameterCalls() reads the log
  }
  testhost::Library* Load(const char* path);
  // A block of the named deliverable type, created and checked (modes 0, 4).
  testhost::Block* NewBlock(testhost::Library* library, const char* type);
  // y, gamma and the third argument (named by the block's type).
  void SetArgs(testhost::Block* b, double y, double gamma, double third);
  double Var(testhost::Block* b, const char* name) { return h.getVar(b, name); }
  void SetVar(testhost::Block* b, const char* name, double v) { h.setVar(b, name, v); }
  // Calls of AcceptParameter made by blocks since the last clearEvents.
  size_t AcceptParameterCalls() const;
};

}  // namespace simplecalc_test
