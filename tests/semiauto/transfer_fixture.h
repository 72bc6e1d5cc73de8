#pragma once
// Blocks with a transfer side of their own, served by the test executable,
// on a scheme of the stand-in host. Each node answers AcceptParameter,
// CheckParamTransfer and IsParameterTransferredWithFunc as the block kinds
// do (through its W38_FuncTransfer) and records every delivery, so tests can
// see the order of deliveries and how deeply handlers nest.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/accessors.h"
#include "semiauto/param_transfer.h"
#include "testhost/gtest/host_test.h"
#include "testhost/testblocks.h"
#include "testhost/scheme.h"

namespace semiauto_test {

using testhost::Block;

// Variables of the test block type, in signature order.
enum Var : int32_t { FuncIn = 0, FuncOut = 1, X = 2, Y = 3, M = 4, MI = 5 };
const testhost::BlockTypeInfo& NodeType();

struct Node {
  Block* block = nullptr;
  ZelHandle handle = nullptr;
  W38_FuncTransfer ft;
  zelbmodVarD x;
  zelbmodVarD y;
  zelbmodMatrixD m;
  zelbmodMatrixD mi;  // the cell of the integer matrix
  double cell = 0.0;  // a double of the block object
  int calls = 0;      // AcceptParameter calls that reached the node
  int changes = 0;    // of them, those that changed a value
  // Replaces the node's own AcceptFunction/AcceptParameter answer when set.
  std::function<void(Node&, const testhost::TestCall&)> onCall;

  W38_TransferParam* Add(const char* name, int32_t kind, Var var);
};

class TransferTest : public testhost::HostTest {
 public:
  void SetUp() override;
  void TearDown() override;

  // A node of library A (or of another library: B).
  Node* AddNode(bool otherLibrary = false);
  std::vector<Node*> AddNodes(size_t n, bool alternateLibraries = false);
  // Blocks connected FuncOut -> FuncIn in a row (alternately of A and B),
  // each with "x" as an input parameter; the first one's x is fed by a
  // connection, so it may send.
  std::vector<Node*> Chain(size_t n, bool ring = false);
  // Sets sender's x and sends its first entry.
  void Send(Node* sender, double value);
  // What the function-link refresh does in a block: fed flags and targets.
  void Refresh();
  // A connection that feeds node's variable from a block of its own.
  void Feed(Node* node, const char* var);
  Node* NodeOf(ZelHandle handle) const;
  // Destroys every node and its block.
  void ClearNodes();

  testhost::TestLibrary libA;
  testhost::TestLibrary libB;
  testhost::Scheme& scheme = testhost::scheme();
  std::vector<std::unique_ptr<Node>> nodes;
  std::vector<ZelHandle> deliveries;  // every AcceptParameter call, in order
  std::vector<int32_t> deliveredEnds;  // the record's targetEndData at each of them
  int active = 0;                     // handlers running now
  int maxActive = 0;                  // most handlers running at once

 private:
  int32_t Answer(Node& node, const testhost::TestCall& call);
};

}  // namespace semiauto_test
