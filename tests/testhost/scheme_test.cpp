// The stand-in host's scheme: what the transfer layer relies on.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "tests/semiauto/transfer_fixture.h"

namespace semiauto_test {
namespace {

using SchemeTest = TransferTest;

// One end of a connection as the callback saw it, with the variable name copied into a
// std::string.
struct SeenEnd {
  int32_t isOutput;
  std::string varName;
  ZelHandle block;
  char typeLetter;
  int32_t endData;
  // Compares field by field, so EXPECT_EQ can compare whole recorded sequences.
  bool operator==(const SeenEnd& o) const {
    return isOutput == o.isOutput && varName == o.varName && block == o.block &&
           typeLetter == o.typeLetter && endData == o.endData;
  }
};

struct Enumeration {
  std::vector<std::pair<SeenEnd, SeenEnd>> seen;
  // The callback count at which Record answers 0 to stop. -1 never matches, since the count is
  // always at least 1.
  int stopAfter = -1;
  std::function<void()> during;  // runs inside the first callback
};

// Records the own and far ends of each connection, runs during only at the first callback, and
// otherwise answers 1 to go on.
int32_t ZELCALL Record(const ConnEndInfo* own, const ConnEndInfo* far, void* context) {
  Enumeration* e = static_cast<Enumeration*>(context);
  auto end = [](const ConnEndInfo* i) {
    return SeenEnd{i->isOutput, i->varName, i->block, i->typeLetter, i->endData};
  };
  e->seen.push_back({end(own), end(far)});
  if (e->during && e->seen.size() == 1) e->during();
  // With stopAfter set to 1, the first call already answers 0.
  return static_cast<int>(e->seen.size()) == e->stopAfter ? 0 : 1;
}

// Both ends of every connection of the variable, in creation order, from a
// snapshot that calls made inside the callback do not disturb.
TEST_F(SchemeTest, EnumerationShowsBothEndsInCreationOrder) {
  std::vector<Node*> n = AddNodes(3);
  Node *a = n[0], *b = n[1], *c = n[2];
  // Here a's end is the input element m[2], so a is listed with isOutput 0 and b as the far,
  // output end.
  const int32_t in = scheme.connect(b->block, "m", a->block, "m[2]");
  const int32_t out = scheme.connect(a->block, "m", c->block, "m");
  // Gives the source end of out the data -5; the target end keeps its own data, read into
  // outInEnd.
  scheme.setEndData(out, true, -5);
  const int32_t outInEnd = scheme.endData(out, false);
  scheme.connect(b->block, "x", c->block, "x");  // not a's
  Enumeration e;
  // Disconnecting out and connecting a again inside the first callback must not change what this
  // enumeration reports.
  e.during = [&] {
    scheme.disconnect(out);
    scheme.connect(a->block, "m", b->block, "m");
  };
  // The result is 2, for in and out only: neither the connection made during the callback nor the
  // b-to-c one counts.
  EXPECT_EQ(Services.zelEnumConnectedBlocksByVar(a->handle, M, 4, Record, &e), 2);
  const std::vector<std::pair<SeenEnd, SeenEnd>> expected = {
      {{0, "m[2]", a->handle, 'M', scheme.endData(in, false)},
       {1, "m", b->handle, 'M', scheme.endData(in, true)}},
      {{1, "m", a->handle, 'M', -5}, {0, "m", c->handle, 'M', outInEnd}},
  };
  EXPECT_EQ(e.seen, expected);
  // The two ends of one connection hold separate data.
  EXPECT_NE(scheme.endData(in, false), scheme.endData(in, true));

  // The result counts the callbacks, the one that stopped included; 0 when
  // the variable has no connection.
  Enumeration stop;
  stop.stopAfter = 1;
  // Stopped at its first callback, the count still includes that callback.
  EXPECT_EQ(Services.zelEnumConnectedBlocksByVar(a->handle, M, 4, Record, &stop), 1);
  Enumeration none;
  EXPECT_EQ(Services.zelEnumConnectedBlocksByVar(a->handle, Y, 4, Record, &none), 0);
  EXPECT_TRUE(none.seen.empty());
}

TEST_F(SchemeTest, BlockVarFillsWhatTheSizeCovers) {
  Node* a = AddNode();
  BlockVarDesc desc = {};
  // The size field tells the host how much of the struct it may fill.
  desc.size = sizeof desc;
  EXPECT_EQ(Services.zelGetBlockVar(a->handle, X, &desc), 1);
  EXPECT_STREQ(desc.name, "x");
  BlockVarDesc shortDesc = {};
  // A size that ends just before name makes the host leave name as it was, null.
  shortDesc.size = static_cast<int32_t>(offsetof(BlockVarDesc, name));
  EXPECT_EQ(Services.zelGetBlockVar(a->handle, X, &shortDesc), 1);
  EXPECT_EQ(shortDesc.name, nullptr);
  EXPECT_EQ(Services.zelGetBlockVar(a->handle, 6, &desc), 0);
}

// Property 0 set to 1 makes the list hold a block once; command 3 empties it.
TEST_F(SchemeTest, BlockListsKeepOrderAndMayBeUnique) {
  std::vector<Node*> n = AddNodes(2);
  ZelObject list = Services.zelBCLCreateList(0, 0, 0);
  // The result is the block's position: 0 for the first entry, then 1 for a second entry of the
  // same block, since the list is not yet unique.
  EXPECT_EQ(Services.zelBCLAddBlock(list, n[0]->handle, 0), 0);
  EXPECT_EQ(Services.zelBCLAddBlock(list, n[0]->handle, 0), 1);
  Services.zelCommandObject(list, 3);
  int32_t count = -1;
  // Only the count is read here, and after the empty command it is 0.
  Services.zelGetObjectArray(list, 0, 0, &count);
  EXPECT_EQ(count, 0);
  Services.zelSetObjectInt(list, 0, 0, 1);
  // Now unique: n1 takes position 0 and n0 position 1. Adding n1 again answers its existing
  // position 0 without adding an entry, which leaves count 2.
  EXPECT_EQ(Services.zelBCLAddBlock(list, n[1]->handle, 0), 0);
  EXPECT_EQ(Services.zelBCLAddBlock(list, n[0]->handle, 0), 1);
  EXPECT_EQ(Services.zelBCLAddBlock(list, n[1]->handle, 0), 0);
  ZelHandle* handles = Services.zelGetObjectArray(list, 0, 0, &count);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(handles[0], n[1]->handle);
  EXPECT_EQ(handles[1], n[0]->handle);
  // The scheme counts live lists, so deleting this one brings the count back to 0.
  EXPECT_EQ(scheme.liveBlockLists(), 1u);
  Services.zelDeleteObject(list);
  EXPECT_EQ(scheme.liveBlockLists(), 0u);
}

TEST_F(SchemeTest, SystemsParentsNamesAndBroadcast) {
  std::vector<Node*> n = AddNodes(3);
  // Builds Root > Sub > Inner; n0 stays in the root, n1 goes to Sub, and n2, named Calc, goes to
  // Inner.
  const ZelHandle root = Services.zelGetRootSystem(0);
  const ZelHandle sub = scheme.createSystem("Sub");
  const ZelHandle inner = scheme.createSystem("Inner", sub);
  scheme.place(n[1]->block, sub);
  scheme.place(n[2]->block, inner);
  scheme.setName(n[2]->block, "Calc");
  EXPECT_EQ(Services.zelGetParentBlock(n[0]->handle, 0), root);
  EXPECT_EQ(Services.zelGetParentBlock(n[2]->handle, 0), inner);
  EXPECT_EQ(Services.zelGetParentBlock(inner, 0), sub);
  EXPECT_EQ(Services.zelGetParentBlock(root, 0), nullptr);

  // The full name joins the names from the root down with backslashes and looks back up to the
  // same block; the caller frees the string with zelFree.
  char* full = Services.zelCreateFullBlockNameString(n[2]->handle, 0);
  ASSERT_NE(full, nullptr);
  EXPECT_STREQ(full, "Root\\Sub\\Inner\\Calc");
  EXPECT_EQ(Services.zelBlockByFullName(full, 0), n[2]->handle);
  Services.zelFree(full);
  EXPECT_EQ(Services.zelBlockByFullName("Root\\Nobody", 0), nullptr);

  // Sets the flag on Sub, n1's parent; it is counted on Sub only and does not reach the root.
  Services.zelSetSysModifiedFlag(Services.zelGetParentBlock(n[1]->handle, 0), 1);
  EXPECT_EQ(scheme.modifiedCalls(sub), 1);
  EXPECT_EQ(scheme.modifiedFlag(sub), 1);
  EXPECT_EQ(scheme.modifiedCalls(root), 0);

  // Flag 0: the system's own blocks; 1: its subsystems too.
  std::vector<ZelHandle> called;
  for (Node* node : n)
    node->onCall = [&](Node& self, const testhost::TestCall&) { called.push_back(self.handle); };
  int32_t dummy = 0;
  // From Sub with flag 0, only n1 is called, since n2 lies in Inner; from the root with flag 1,
  // all three are called in creation order.
  EXPECT_EQ(Services.zelBroadcastFunctionCallsEx(sub, libA.acceptFunction, &dummy, 0), 1);
  EXPECT_EQ(called, (std::vector<ZelHandle>{n[1]->handle}));
  called.clear();
  EXPECT_EQ(Services.zelBroadcastFunctionCallsEx(root, libA.acceptFunction, &dummy, 1), 3);
  EXPECT_EQ(called, (std::vector<ZelHandle>{n[0]->handle, n[1]->handle, n[2]->handle}));

  // A block without a containing system.
  scheme.place(n[0]->block, nullptr);
  EXPECT_EQ(Services.zelGetParentBlock(n[0]->handle, 0), nullptr);
  EXPECT_EQ(Services.zelCreateFullBlockNameString(n[0]->handle, 0), nullptr);
}

// Calls between blocks nest and may come back into a block that is inside
// its own call; a second library registers the same ids, and an id a
// block's library does not know answers 0.
TEST_F(SchemeTest, CallsAreReentrantAndIdsShared) {
  // Ids come from the host by name, so both libraries register the same values.
  EXPECT_EQ(libA.acceptParameter, libB.acceptParameter);
  EXPECT_EQ(libA.isFuncSource, libB.isFuncSource);
  EXPECT_EQ(libA.acceptParameter, h.functionId(W38_FN_ACCEPT_PARAMETER));
  Node* a = AddNode();
  Node* b = AddNode(true);
  int aCalls = 0;
  size_t deepest = 0;
  // a's first call calls b, and b calls back into a while a is still inside that call. a's second
  // call goes no further, so aCalls ends at 2 and the depth at 3 (a, b, a).
  a->onCall = [&](Node&, const testhost::TestCall&) {
    deepest = std::max(deepest, h.callDepth());
    if (++aCalls == 1) Services.zelCallBlockFunction(b->handle, libA.acceptFunction, nullptr);
  };
  b->onCall = [&](Node&, const testhost::TestCall&) {
    Services.zelCallBlockFunction(a->handle, libB.acceptFunction, nullptr);
  };
  Services.zelCallBlockFunction(a->handle, libA.acceptFunction, nullptr);
  EXPECT_EQ(aCalls, 2);
  EXPECT_EQ(deepest, 3u);

  a->onCall = [](Node&, const testhost::TestCall&) {};
  // An id that a's library does not know answers 0 without calling a, and it adds no error of its
  // own.
  EXPECT_EQ(Services.zelCallBlockFunction(a->handle, h.functionId("Another.Function"), nullptr), 0);
  EXPECT_EQ(Services.zelCallBlockFunction(nullptr, libA.acceptFunction, nullptr), 0);
  EXPECT_EQ(h.takeErrors().size(), 1u);  // the unknown handle
}

}  // namespace
}  // namespace semiauto_test
