// Connection queries and the matrix comparison.
#include <vector>

#include "semiauto/connections.h"
#include "tests/semiauto/transfer_fixture.h"

namespace semiauto_test {
namespace {

using ConnectionsTest = TransferTest;

// With no connection the count is 0 and the result false; once Feed has connected the variable the
// result is true with a nonzero count, and a null count pointer still gets the true answer.
TEST_F(ConnectionsTest, CountIsFalseWithoutConnections) {
  Node* a = AddNode();
  int32_t count = -1;
  EXPECT_FALSE(W38_CountConnections(a->handle, X, &count));
  EXPECT_EQ(count, 0);
  Feed(a, "x");
  EXPECT_TRUE(W38_CountConnections(a->handle, X, &count));
  EXPECT_NE(count, 0);
  EXPECT_TRUE(W38_CountConnections(a->handle, X, nullptr));
}

TEST_F(ConnectionsTest, UpstreamReportsOnlyOutputFarEnds) {
  std::vector<Node*> n = AddNodes(4);
  Node *a = n[0], *s1 = n[1], *s2 = n[2], *d = n[3];
  W38_TransferParam* entry = a->Add("x", ParamKind::Value, X);
  // Static because the callback is a captureless lambda converted to a function pointer, which can
  // reach only statics.
  static std::vector<ZelHandle> reported;
  reported.clear();
  W38_ParamReportFn callback = [](void*, int32_t, int32_t kind, int32_t direct,
                                  ZelHandle block) -> int32_t {
    EXPECT_EQ(kind, ParamKind::Value);
    EXPECT_EQ(direct, 1);
    reported.push_back(block);
    return 0;
  };
  // Only a connection away from the variable: nothing is reported.
  scheme.connect(a->block, "x", d->block, "x");
  // A connection whose output end is a itself is not upstream, so the call reports nothing and
  // returns false.
  EXPECT_FALSE(W38_ForEachUpstreamBlock(a->handle, entry, nullptr, callback));
  EXPECT_TRUE(reported.empty());

  scheme.connect(s1->block, "y", a->block, "x");
  // A connection into an element, x[1], counts as well; reports follow the order in which the
  // connections were made.
  scheme.connect(s2->block, "x", a->block, "x[1]");
  EXPECT_TRUE(W38_ForEachUpstreamBlock(a->handle, entry, nullptr, callback));
  EXPECT_EQ(reported, (std::vector<ZelHandle>{s1->handle, s2->handle}));
  // A null entry gives false.
  EXPECT_FALSE(W38_ForEachUpstreamBlock(a->handle, nullptr, nullptr, callback));
}

// Only blocks at an input end of a connection from the variable; the int at
// a block's list index is that far end's endData.
TEST_F(ConnectionsTest, DownstreamCollectsInputEndsWithTheirEndData) {
  std::vector<Node*> n = AddNodes(4);
  Node *a = n[0], *b = n[1], *c = n[2], *up = n[3];
  // The connection from up ends at a's input, so its end data 1 must not appear among the
  // collected ends.
  scheme.setEndData(scheme.connect(up->block, "FuncOut", a->block, "FuncOut"), false, 1);
  scheme.setEndData(scheme.connect(a->block, "FuncOut", b->block, "FuncIn"), false, 20);
  scheme.setEndData(scheme.connect(a->block, "FuncOut", c->block, "FuncIn[2]"), false, 30);
  ZelObject list = Services.zelBCLCreateList(0, 0, 0);
  Services.zelSetObjectInt(list, 0, 0, 1);
  W38_IntArray ends;
  // ends gets each far end's end data in the same order as the blocks added to the list.
  W38_CollectDownstreamBlocks(a->handle, FuncOut, list, &ends);
  EXPECT_EQ(scheme.listBlocks(list), (std::vector<ZelHandle>{b->handle, c->handle}));
  ASSERT_EQ(ends.count, 2);
  EXPECT_EQ(ends.items[0], 20);
  EXPECT_EQ(ends.items[1], 30);
  // Nothing for a negative index or without a list.
  W38_CollectDownstreamBlocks(a->handle, -1, list, &ends);
  W38_CollectDownstreamBlocks(a->handle, FuncOut, nullptr, &ends);
  // The calls with index -1 and with no list leave the list at two blocks.
  EXPECT_EQ(scheme.listBlocks(list).size(), 2u);
  Services.zelDeleteObject(list);
}

// Equal shapes and values give true; 2x3 against 3x2 gives false despite equal values, and two
// empty matrices are equal. When b is the integer matrix or its access fails, the result is true
// and the not-comparable flag is set.
TEST_F(ConnectionsTest, SameDoubleMatrix) {
  Node* a = AddNode();
  Node* b = AddNode();
  struct Case {
    const char* what;
    int32_t ar, ac;
    std::vector<double> av;
    int32_t br, bc;
    std::vector<double> bv;
    bool bInteger;    // b is the integer matrix
    bool failAccess;  // b's access data cannot be had
    bool same, notComparable;
  };
  const std::vector<double> six = {1, 2, 3, 4, 5, 6};
  const Case cases[] = {
      {"equal", 2, 3, six, 2, 3, six, false, false, true, false},
      {"one value differs", 2, 3, six, 2, 3, {1, 2, 3, 4, 5, 0}, false, false, false, false},
      {"2x3 and 3x2", 2, 3, six, 3, 2, six, false, false, false, false},
      {"both empty", 0, 0, {}, 0, 0, {}, false, false, true, false},
      {"integer and double", 2, 3, six, 0, 0, {}, true, false, true, true},
      {"no access", 2, 3, six, 2, 3, {0, 0, 0, 0, 0, 0}, false, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Failures are cleared in every case so that the no-access case does not carry into later
    // ones.
    h.clearVarFailures(b->block);
    if (c.ar) h.setMatrix(a->block, "m", c.ar, c.ac, c.av); else h.clearMatrix(a->block, "m");
    if (c.br) h.setMatrix(b->block, "m", c.br, c.bc, c.bv); else h.clearMatrix(b->block, "m");
    if (c.failAccess) h.failArrayAccess(b->block, "m");
    const void* bCell = c.bInteger ? b->mi.GetDataPtr() : b->m.GetDataPtr();
    // The flag starts opposite to the expected value, which proves it is written in every case.
    bool notComparable = !c.notComparable;
    EXPECT_EQ(W38_SameDoubleMatrix(a->m.GetDataPtr(), bCell, &notComparable), c.same);
    EXPECT_EQ(notComparable, c.notComparable);
  }
  h.clearVarFailures(b->block);
}

}  // namespace
}  // namespace semiauto_test
