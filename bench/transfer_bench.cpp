// One parameter transfer along a chain of blocks: the sender's one loop
// delivers to every block of the chain, so the time grows with the chain's
// length while the depth of nested calls stays the same.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "framework/accessors.h"
#include "framework/binding.h"
#include "semiauto/func_transfer.h"
#include "testhost/testblocks.h"
#include "testhost/testhost_scheme.h"

namespace {

const testhost::BlockTypeInfo kType = {"node", "{DDD}", {"FuncIn", "FuncOut", "x"}};

struct Node {
  testhost::Block* block = nullptr;
  ZelHandle handle = nullptr;
  W38_FuncTransfer ft;
  zelbmodVarD x;
};

struct Chain {
  std::vector<std::unique_ptr<Node>> nodes;
  size_t depth = 0;      // host call depth inside handlers, at most
  size_t deliveries = 0;
};

void Report(const char* message) { std::fprintf(stderr, "host: %s\n", message); }

void Build(Chain* chain, size_t n, const testhost::TestLibrary& lib) {
  testhost::Host& h = testhost::host();
  std::vector<testhost::Block*> blocks;
  for (size_t i = 0; i <= n; ++i) {  // node 0 feeds the sender's x
    chain->nodes.emplace_back(new Node);
    Node* node = chain->nodes.back().get();
    node->block = testhost::createTestBlock(lib, kType, [chain, node, &lib](const testhost::TestCall& c) {
      if (c.functionId != lib.acceptParameter) return 0;
      chain->depth = std::max(chain->depth, testhost::host().callDepth());
      ++chain->deliveries;
      node->ft.OnAcceptParameter(static_cast<W38_ParamTransferData*>(c.record), node->handle);
      return 0;
    });
    node->handle = h.handle(node->block);
    node->x.Bind(2, static_cast<unsigned char*>(h.varCell(node->block, "x")));
    if (i > 0) {
      node->ft.AddVarParam("x", ParamKind::Input, false, 2, &node->x);
      blocks.push_back(node->block);
    }
  }
  testhost::scheme().connect(chain->nodes[0]->block, "x", chain->nodes[1]->block, "x");
  testhost::scheme().connectChain(blocks, "FuncOut", "FuncIn");
  for (auto& node : chain->nodes) {
    node->ft.UpdateConnections(node->handle);
    node->ft.UpdateTargets(node->handle, 1);
  }
}

void BM_ParamTransferAlongChain(benchmark::State& state) {
  static const bool bound = BindHostServices();
  if (!bound) {
    state.SkipWithError("host services not bound");
    return;
  }
  testhost::Host& h = testhost::host();
  h.setFailureHook(Report);
  h.beginTest();
  const size_t n = static_cast<size_t>(state.range(0));
  testhost::TestLibrary lib;
  Chain chain;
  Build(&chain, n, lib);
  Node* sender = chain.nodes[1].get();
  double value = 0.0;
  for (auto _ : state) {
    sender->x.Set(value += 1.0);
    sender->ft.SendParam(sender->handle, sender->ft.entries[0], sender->ft.targetBlocks, true);
    h.clearEvents();
  }
  const size_t last = chain.nodes.back()->x.Get() == value ? 1 : 0;
  state.counters["blocks"] = static_cast<double>(n);
  state.counters["deliveries"] =
      benchmark::Counter(static_cast<double>(chain.deliveries), benchmark::Counter::kAvgIterations);
  state.counters["peak_depth"] = static_cast<double>(chain.depth);
  state.counters["reached_end"] = static_cast<double>(last);
  state.SetComplexityN(static_cast<benchmark::IterationCount>(n));
  chain.nodes.clear();
  for (const std::string& problem : h.endTest()) Report(problem.c_str());
}

BENCHMARK(BM_ParamTransferAlongChain)->Arg(10)->Arg(100)->Arg(1000)->Complexity(benchmark::oN);

}  // namespace

BENCHMARK_MAIN();
