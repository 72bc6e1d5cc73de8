/*
 * Implements the fixture's helpers. Two reference objectives give the values a block's FuncValue
 * is compared against, and SameValue compares while treating NaN as equal to NaN. A source block
 * type with a do-nothing entry feeds schemes. Load and NewBlock report failures through non-fatal
 * expectations, so a test goes on and shows every failure.
 */
#include "tests/simplecalc/fixture.h"

#include <cmath>

#include "semiauto/transfer_records.h"

namespace simplecalc_test {

double AgentObjective(double y, double gamma, double r) { return gamma * y - y * y / (2.0 * r); }

double CentreObjective(double y, double gamma, double lambda) { return lambda * y - gamma * y; }

::testing::AssertionResult SameValue(double expected, double actual) {
  // A NaN expected value matches any NaN; otherwise plain == decides, so +0.0 and -0.0 count as
  // equal.
  if (std::isnan(expected) ? std::isnan(actual) : actual == expected)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "expected " << expected << ", got " << actual;
}

const testhost::BlockTypeInfo& SourceType() {
  static const testhost::BlockTypeInfo t{"source", "{DDD}", {"a", "b", "c"}};
  return t;
}

int32_t ZELEXPORTCALL SourceEntry(int32_t mode, BlockData* block, void* ext) { return 0; }

testhost::Library* SimpleCalcTest::Load(const char* path) {
  testhost::Library* library = h.loadLibrary(path);
  EXPECT_NE(library, nullptr) << h.lastLoadError();
  return library;
}

testhost::Block* SimpleCalcTest::NewBlock(testhost::Library* library, const char* type) {
  testhost::Block* b = h.createBlock(library, *testhost::builtinBlockType(type));
  EXPECT_EQ(h.initBlock(b), 0);
  return b;
}

void SimpleCalcTest::SetArgs(testhost::Block* b, double y, double gamma, double third) {
  SetVar(b, "y", y);
  SetVar(b, "gamma", gamma);
  // The third argument takes its name from the last entry of the block type's variable list, so
  // the one helper serves both deliverables.
  SetVar(b, h.blockType(b).varNames.back().c_str(), third);
}

size_t SimpleCalcTest::AcceptParameterCalls() const {
  size_t n = 0;
  for (const testhost::Event& e : h.events("zelCallBlockFunction"))
    n += e.text == W38_FN_ACCEPT_PARAMETER;
  return n;
}

}  // namespace simplecalc_test
