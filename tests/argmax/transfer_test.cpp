// The query which of a block's parameters are fed by connections, in a
// scheme of two ArgMax blocks: the asking block answers for itself and
// passes the query to the block on its function input.
#include "semiauto/transfer_records.h"
#include "testhost/simulation.h"
#include "tests/argmax/scenario.h"

namespace argmax_test {
namespace {

int32_t ZELEXPORTCALL SourceEntry(int32_t mode, BlockData* block, void* ext) { return 0; }

const testhost::BlockTypeInfo& SourceType() {
  static const testhost::BlockTypeInfo t{"source", "{DD}", {"a", "b"}};
  return t;
}

TEST_F(ArgMaxTest, ParameterQueryIsAnsweredHereAndUpstream) {
  testhost::Simulation sim;
  testhost::Block* src = sim.add(SourceEntry, SourceType(), "src");
  testhost::Library* library = sim.load(ARGMAX4_PATH);
  testhost::Block* up = sim.add(library, *testhost::builtinBlockType("argmax4-model"), "up");
  testhost::Block* b = sim.add(library, *testhost::builtinBlockType("argmax4-model"), "b");
  sim.connect(src, "a", b, "r");
  sim.connect(src, "b", up, "y_min");
  sim.connect(up, "FuncOut", b, "FuncIn");
  ASSERT_TRUE(sim.build());

  struct Case {
    testhost::Block* origin;
    int32_t r, yMin, gammaMax;  // the answers for r, y_min and gamma_max
  } cases[] = {
      {b, ParamQueryResult::FedAtOrigin, ParamQueryResult::FedHere, ParamQueryResult::Open},
      {src, ParamQueryResult::FedHere, ParamQueryResult::FedHere, ParamQueryResult::Open},
  };
  for (const Case& c : cases) {
    int32_t nameIds[] = {h.userNameId(W38_PARAM_NAME_SET, "r"),
                         h.userNameId(W38_PARAM_NAME_SET, "y"),
                         h.userNameId(W38_PARAM_NAME_SET, "gamma")};
    int32_t kinds[] = {ParamKind::Input, ParamKind::Min, ParamKind::Max};
    int32_t results[] = {ParamQueryResult::Open, ParamQueryResult::Open, ParamQueryResult::Open};
    W38_ParamQueryData query = {sizeof query, h.functionId(W38_FN_IS_PARAM_TRANSFERRED),
                                3, nameIds, kinds, results, h.handle(c.origin)};
    EXPECT_EQ(h.callFunction(b, query.funcId, &query), 0);
    EXPECT_EQ(results[0], c.r);
    EXPECT_EQ(results[1], c.yMin);
    EXPECT_EQ(results[2], c.gammaMax);
  }
}

}  // namespace
}  // namespace argmax_test
