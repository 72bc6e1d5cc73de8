// Transfers between blocks through the stand-in host. The floor is the
// receivers' own work: each block of a chain takes the value in its
// W38_FuncTransfer without the host in between (no calls, no queue, no
// targets). A parameter transfer along a chain or round a ring reports its
// time as a multiple of that floor for as many blocks ("x_bare"); the
// sender's one loop delivers to every block, so the time grows with the
// length while the depth of nested calls stays the same.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "framework/accessors.h"
#include "framework/binding.h"
#include "semiauto/param_transfer.h"
#include "testhost/testblocks.h"
#include "testhost/scheme.h"

namespace {

const testhost::BlockTypeInfo kType = {"node", "{DDD}", {"FuncIn", "FuncOut", "x"}};

struct Node {
  testhost::Block* block = nullptr;
  ZelHandle handle = nullptr;
  W38_FuncTransfer ft;
  zelbmodVarD x;
};

struct Chain {
  std::vector<std::unique_ptr<Node>> nodes;  // node 0 feeds the sender's x
  size_t depth = 0;                          // host call depth inside handlers, at most
  size_t deliveries = 0;
  Node* sender() const { return nodes[1].get(); }
};

void Report(const char* message) { std::fprintf(stderr, "host: %s\n", message); }

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

bool Bound() {
  static const bool bound = BindHostServices();
  return bound;
}

// n blocks FuncOut -> FuncIn behind node 0, the last one back to the first
// when ring is set.
void Build(Chain* chain, size_t n, const testhost::TestLibrary& lib, bool ring = false) {
  testhost::Host& h = testhost::host();
  std::vector<testhost::Block*> blocks;
  for (size_t i = 0; i <= n; ++i) {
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
  testhost::scheme().connectChain(blocks, "FuncOut", "FuncIn", ring);
  for (auto& node : chain->nodes) {
    node->ft.UpdateConnections(node->handle);
    node->ft.UpdateTargets(node->handle, 1);
  }
}

// One transfer of a new value from the chain's sender.
void SendOnce(Chain* chain, double value) {
  Node* sender = chain->sender();
  sender->x.Set(value);
  sender->ft.SendParam(sender->handle, sender->ft.entries[0], sender->ft.targetBlocks, true);
  testhost::host().clearEvents();
}

// ---- the floor ------------------------------------------------------------

// Receivers without the host in between: each takes the value of one record
// in its table and has no one to hand it on to.
struct BareReceivers {
  explicit BareReceivers(size_t n) : cells(n), transfers(n) {
    for (size_t i = 0; i < n; ++i) {
      transfers[i].reset(new W38_FuncTransfer);
      transfers[i]->AddDoubleParam("x", ParamKind::Input, false, -1, &cells[i]);
    }
    rec.size = sizeof rec;
    rec.nameId = transfers[0]->entries[0]->nameId;
    rec.kind = ParamKind::Input;
    rec.value = &value;
    rec.valueType = ParamValueType::Double;
    rec.targetEndData = -1;
  }
  void Deliver() {
    value += 1.0;
    ++rec.transferId;
    for (auto& t : transfers) t->OnAcceptParameter(&rec, nullptr);
  }
  std::vector<double> cells;
  std::vector<std::unique_ptr<W38_FuncTransfer>> transfers;
  W38_ParamTransferData rec = {};
  double value = 0.0;
};

// Seconds per block of the floor: the fastest of a few rounds over 1000
// receivers, measured once per process.
double BareSecondsPerBlock() {
  static const double best = [] {
    const size_t n = 1000;
    BareReceivers bare(n);
    double fastest = 1e300;
    for (int k = 0; k < 50; ++k) {
      const auto t0 = std::chrono::steady_clock::now();
      bare.Deliver();
      fastest = std::min(fastest, Seconds(std::chrono::steady_clock::now() - t0));
    }
    return fastest / double(n);
  }();
  return best;
}

void BM_BareReceivers(benchmark::State& state) {
  if (!Bound()) return state.SkipWithError("host services not bound");
  testhost::host().beginTest();
  {
    BareReceivers bare(static_cast<size_t>(state.range(0)));
    for (auto _ : state) bare.Deliver();
  }
  testhost::host().endTest();
  state.counters["blocks"] = double(state.range(0));
}

// ---- transfers along chains and round rings ---------------------------------

void RunTransfer(benchmark::State& state, bool ring) {
  if (!Bound()) return state.SkipWithError("host services not bound");
  testhost::Host& h = testhost::host();
  h.setFailureHook(Report);
  h.beginTest();
  const size_t n = static_cast<size_t>(state.range(0));
  testhost::TestLibrary lib;
  Chain chain;
  Build(&chain, n, lib, ring);
  double value = 0.0;
  double total = 0.0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    SendOnce(&chain, value += 1.0);
    total += Seconds(std::chrono::steady_clock::now() - t0);
  }
  const size_t last = chain.nodes.back()->x.Get() == value ? 1 : 0;
  state.counters["blocks"] = static_cast<double>(n);
  state.counters["deliveries"] =
      benchmark::Counter(static_cast<double>(chain.deliveries), benchmark::Counter::kAvgIterations);
  state.counters["peak_depth"] = static_cast<double>(chain.depth);
  state.counters["reached_end"] = static_cast<double>(last);
  if (state.iterations() > 0) {
    const double perBlock = total / double(state.iterations()) / double(n);
    state.counters["ns_per_block"] = perBlock * 1e9;
    state.counters["x_bare"] = perBlock / BareSecondsPerBlock();
  }
  state.SetComplexityN(static_cast<benchmark::IterationCount>(n));
  chain.nodes.clear();
  for (const std::string& problem : h.endTest()) Report(problem.c_str());
}

void BM_ParamTransferAlongChain(benchmark::State& state) { RunTransfer(state, false); }

// The value comes back to the sender, whose own connection feeds it.
void BM_ParamTransferRoundRing(benchmark::State& state) { RunTransfer(state, true); }

// The cost per block of a long chain against a short one, both measured in
// every iteration, in turn: one transfer along the long chain, then as many
// along the short one as give the same number of deliveries.
void BM_LongChainPerBlock(benchmark::State& state) {
  if (!Bound()) return state.SkipWithError("host services not bound");
  testhost::Host& h = testhost::host();
  h.setFailureHook(Report);
  h.beginTest();
  const size_t longN = static_cast<size_t>(state.range(0));
  const size_t shortN = static_cast<size_t>(state.range(1));
  testhost::TestLibrary lib;
  Chain longChain, shortChain;
  Build(&longChain, longN, lib);
  Build(&shortChain, shortN, lib);
  const size_t repeats = std::max<size_t>(1, longN / shortN);
  double value = 0.0, longSeconds = 0.0, shortSeconds = 0.0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    SendOnce(&longChain, value += 1.0);
    longSeconds += Seconds(std::chrono::steady_clock::now() - t0);
    t0 = std::chrono::steady_clock::now();
    for (size_t k = 0; k < repeats; ++k) SendOnce(&shortChain, value += 1.0);
    shortSeconds += Seconds(std::chrono::steady_clock::now() - t0);
  }
  if (state.iterations() > 0) {
    const double longPerBlock = longSeconds / double(state.iterations()) / double(longN);
    const double shortPerBlock =
        shortSeconds / double(state.iterations()) / double(repeats * shortN);
    state.counters["ns_per_block_long"] = longPerBlock * 1e9;
    state.counters["ns_per_block_short"] = shortPerBlock * 1e9;
    state.counters["long_vs_short"] = longPerBlock / shortPerBlock;
  }
  longChain.nodes.clear();
  shortChain.nodes.clear();
  for (const std::string& problem : h.endTest()) Report(problem.c_str());
}

// Rounds of transfers along the same chain: each iteration makes `rounds`
// rounds; the last tenth of them against the first tenth, and the host
// memory they leave, must stay flat.
void BM_RoundsAlongAChain(benchmark::State& state) {
  if (!Bound()) return state.SkipWithError("host services not bound");
  testhost::Host& h = testhost::host();
  h.setFailureHook(Report);
  h.beginTest();
  const size_t n = static_cast<size_t>(state.range(0));
  const int rounds = static_cast<int>(state.range(1));
  const int tenth = std::max(1, rounds / 10);
  testhost::TestLibrary lib;
  Chain chain;
  Build(&chain, n, lib);
  SendOnce(&chain, -1.0);  // names registered at first use
  const size_t bytesBefore = h.liveBytes();
  double value = 0.0, early = 0.0, late = 0.0;
  for (auto _ : state) {
    for (int k = 0; k < rounds; ++k) {
      const auto t0 = std::chrono::steady_clock::now();
      SendOnce(&chain, value += 1.0);
      const double s = Seconds(std::chrono::steady_clock::now() - t0);
      if (k < tenth) early += s;
      if (k >= rounds - tenth) late += s;
    }
  }
  state.counters["late_vs_early"] = early > 0.0 ? late / early : 0.0;
  state.counters["host_bytes_growth"] = double(h.liveBytes()) - double(bytesBefore);
  chain.nodes.clear();
  for (const std::string& problem : h.endTest()) Report(problem.c_str());
}

// A function handed on after loading round a ring of simplecalc4-model
// blocks: each takes its own text (without the tool) and hands it on; the
// block after the originator marks the ring. One transfer per iteration.
void BM_FunctionRoundRing(benchmark::State& state) {
  testhost::Host& h = testhost::host();
  h.setFailureHook(Report);
  h.beginTest();
  testhost::Library* lib = h.loadLibrary(SIMPLECALC4_PATH);
  if (!lib) return state.SkipWithError(h.lastLoadError().c_str());
  const size_t n = static_cast<size_t>(state.range(0));
  std::vector<testhost::Block*> ring;
  for (size_t i = 0; i < n; ++i) {
    ring.push_back(h.createBlock(lib, *testhost::builtinBlockType("simplecalc4-model")));
    h.initBlock(ring.back());
  }
  testhost::scheme().connectChain(ring, "FuncOut", "FuncIn", true);
  h.setSystemInt(2, 11);
  double total = 0.0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    h.loadText(ring[0], "");
    h.clearEvents();
    total += Seconds(std::chrono::steady_clock::now() - t0);
  }
  h.setSystemInt(2, 0);
  h.recordEvents();  // the box that marks the ring is read from the log
  h.clearEvents();
  h.call(ring[1], 17);
  state.counters["blocks"] = double(n);
  state.counters["ring_shown"] = double(h.eventCount("zelBlockMessageBox"));
  if (state.iterations() > 0)
    state.counters["ns_per_block"] = total / double(state.iterations()) / double(n) * 1e9;
  for (testhost::Block* b : ring) h.destroyBlock(b);
  h.unloadLibrary(lib);
  for (const std::string& problem : h.endTest()) Report(problem.c_str());
}

}  // namespace

BENCHMARK(BM_BareReceivers)->Arg(1000);
BENCHMARK(BM_ParamTransferAlongChain)
    ->Arg(10)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_ParamTransferRoundRing)->Arg(1000);
BENCHMARK(BM_LongChainPerBlock)->Args({10000, 100});
BENCHMARK(BM_RoundsAlongAChain)->Args({200, 100});
BENCHMARK(BM_FunctionRoundRing)->Arg(1000);

BENCHMARK_MAIN();
