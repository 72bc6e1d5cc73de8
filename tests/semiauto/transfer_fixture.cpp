/*
 * Builds test nodes, each a host test block of library A or B whose calls are routed into Answer.
 * Answer records every AcceptParameter delivery with the record's target end, counts how deeply
 * handlers nest, and hands the record to the node's W38_FuncTransfer or its onCall replacement.
 * AddNode binds the node's accessors into the block's data area at offsets parsed from the type
 * signature. ClearNodes must run before the host's teardown check.
 */
#include "tests/semiauto/transfer_fixture.h"

#include <algorithm>

#include "framework/binding.h"

namespace semiauto_test {

const testhost::BlockTypeInfo& NodeType() {
  // The names follow the Var enum's order, which AddNode relies on when it indexes the parsed
  // layout by X, Y, M and MI.
  static const testhost::BlockTypeInfo type = {
      "node", "{DDDDMDMI}", {"FuncIn", "FuncOut", "x", "y", "m", "mi"}};
  return type;
}

W38_TransferParam* Node::Add(const char* name, int32_t kind, Var var) {
  switch (var) {
    case X: return ft.AddVarParam(name, kind, false, X, &x);
    case Y: return ft.AddVarParam(name, kind, false, Y, &y);
    case M: return ft.AddVarParam(name, kind, true, M, &m);
    case MI: return ft.AddVarParam(name, kind, true, MI, &mi);
    // Any other Var becomes a double parameter on the node's own cell, with variable index -1.
    default: return ft.AddDoubleParam(name, kind, false, -1, &cell);
  }
}

void TransferTest::SetUp() {
  HostTest::SetUp();
  // A static local, so the services are bound once per process and later SetUp calls only check
  // the stored result.
  static const bool bound = BindHostServices();
  ASSERT_TRUE(bound);
}

void TransferTest::TearDown() {
  // Transfer objects hold host objects: gone before the host's check.
  ClearNodes();
  HostTest::TearDown();
}

Node* TransferTest::AddNode(bool otherLibrary) {
  // Nodes are owned through unique_ptr, so the Node pointer captured by the call lambda stays
  // valid as the vector grows.
  nodes.emplace_back(new Node);
  Node* node = nodes.back().get();
  node->block = testhost::createTestBlock(
      otherLibrary ? libB : libA, NodeType(),
      [this, node](const testhost::TestCall& call) { return Answer(*node, call); });
  node->handle = h.handle(node->block);
  unsigned char* area = static_cast<unsigned char*>(h.area(node->block));
  std::vector<testhost::VarLayout> vars;
  testhost::parseSignature(NodeType().signature, &vars, nullptr);
  node->x.Bind(X, area + vars[X].offset);
  node->y.Bind(Y, area + vars[Y].offset);
  node->m.Bind(M, area + vars[M].offset);
  node->mi.Bind(MI, area + vars[MI].offset);
  return node;
}

std::vector<Node*> TransferTest::AddNodes(size_t n, bool alternateLibraries) {
  std::vector<Node*> out;
  // With alternation, odd positions go to library B: for n = 3 the nodes are A, B, A.
  for (size_t i = 0; i < n; ++i) out.push_back(AddNode(alternateLibraries && i % 2 == 1));
  return out;
}

std::vector<Node*> TransferTest::Chain(size_t n, bool ring) {
  std::vector<Node*> chain = AddNodes(n, true);
  std::vector<Block*> blocks;
  for (Node* node : chain) {
    node->Add("x", ParamKind::Input, X);
    blocks.push_back(node->block);
  }
  scheme.connectChain(blocks, "FuncOut", "FuncIn", ring);
  // Feed adds one more library A node as the source, so nodes grows by n + 1 while the returned
  // chain holds n.
  Feed(chain[0], "x");
  return chain;
}

void TransferTest::Send(Node* sender, double value) {
  sender->x.Set(value);
  // Only entry 0 is sent; for Chain nodes that is "x", the first parameter added.
  sender->ft.SendParam(sender->handle, sender->ft.entries[0], sender->ft.targetBlocks, true);
}

void TransferTest::Refresh() {
  for (auto& node : nodes) {
    node->ft.UpdateConnections(node->handle);
    node->ft.UpdateTargets(node->handle, FuncOut);
  }
}

void TransferTest::Feed(Node* node, const char* var) {
  Node* source = AddNode();
  scheme.connect(source->block, var, node->block, var);
}

void TransferTest::ClearNodes() {
  for (auto& node : nodes) h.destroyBlock(node->block);
  nodes.clear();
  deliveries.clear();
  deliveredEnds.clear();
  active = maxActive = 0;
}

Node* TransferTest::NodeOf(ZelHandle handle) const {
  for (const auto& node : nodes)
    if (node->handle == handle) return node.get();
  return nullptr;
}

int32_t TransferTest::Answer(Node& node, const testhost::TestCall& call) {
  ++active;
  // A handler that triggers another delivery before returning raises active above 1, and maxActive
  // keeps the deepest level reached.
  maxActive = std::max(maxActive, active);
  const testhost::TestLibrary& lib = libA;  // both libraries know the same ids
  int32_t result = 0;
  if (call.functionId == lib.acceptParameter) {
    deliveries.push_back(node.handle);
    const auto* rec = static_cast<const W38_ParamTransferData*>(call.record);
    // -2 marks a null record or one too short to cover targetEndData.
    deliveredEnds.push_back(rec && W38_Covers(rec, &rec->targetEndData) ? rec->targetEndData : -2);
    ++node.calls;
    if (node.onCall)
      node.onCall(node, call);
    else if (node.ft.OnAcceptParameter(static_cast<W38_ParamTransferData*>(call.record),
                                       node.handle))
      ++node.changes;
  } else if (call.functionId == lib.checkParamTransfer) {
    result = node.ft.OnCheckParamTransfer(node.handle, FuncOut,
                                          static_cast<const W38_ParamCheckData*>(call.record));
  } else if (call.functionId == lib.isParamTransferred) {
    node.ft.UpdateConnections(node.handle);
    node.ft.OnIsParameterTransferred(node.handle, static_cast<W38_ParamQueryData*>(call.record),
                                     FuncIn);
  } else if (node.onCall) {
    node.onCall(node, call);
  }
  // The result stays 0 for AcceptParameter calls and for unknown function ids.
  --active;
  return result;
}

}  // namespace semiauto_test
