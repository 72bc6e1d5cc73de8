// The ArgMax search against the bare cost of its function. The floor is a
// plain loop that evaluates argmax4-model's compiled formula at every point
// of a 2001 x 1001 grid and keeps the best; the search runs on the same
// grid in the deliverable, driven through its entry point by the stand-in
// host as the host would drive it (calculation start, then a step whenever
// the block's Start asks for one). Each search reports its time as a
// multiple of the floor ("x_bare_loop").
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <sstream>
#include <string>

#include "instances/argmax4/formula.h"
#include "platform/kernel.h"
#include "testhost/testhost.h"

namespace {

// y in [0, 4] and gamma in [0, 2], both in steps of 0.002; r = 1.
constexpr int kYPoints = 2001;
constexpr int kGammaPoints = 1001;
constexpr double kStep = 0.002;

double BareLoop() {
  argmax4::FormulaArgs args{0.0, 0.0, 1.0};
  double best = -INFINITY;
  for (int j = 0; j < kGammaPoints; ++j) {
    args.gamma = j * kStep;
    for (int i = 0; i < kYPoints; ++i) {
      args.y = i * kStep;
      benchmark::DoNotOptimize(args);
      const double v = argmax4::UserFormula(&args);
      if (v > best) best = v;
    }
  }
  return best;
}

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// The fastest of a few bare loops, measured once per process.
double BareLoopSeconds() {
  static double best = [] {
    double fastest = INFINITY;
    for (int k = 0; k < 7; ++k) {
      const auto t0 = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(BareLoop());
      fastest = std::min(fastest, Seconds(std::chrono::steady_clock::now() - t0));
    }
    return fastest;
  }();
  return best;
}

void BM_BareLoop(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(BareLoop());
  state.counters["points"] = double(kYPoints) * kGammaPoints;
}

// The tick clock as the search reads it after every point: the platform's
// GetTickCount in the stand-in host, once per point of the grid.
uint32_t TickLoop() {
  uint32_t sum = 0;
  for (int k = 0; k < kYPoints * kGammaPoints; ++k) sum += GetTickCount();
  return sum;
}

// Seconds of one clock read, the fastest of a few loops.
double TickSeconds() {
  static double best = [] {
    testhost::host().useRealClock();
    double fastest = INFINITY;
    for (int k = 0; k < 7; ++k) {
      const auto t0 = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(TickLoop());
      fastest = std::min(fastest, Seconds(std::chrono::steady_clock::now() - t0));
    }
    return fastest / (double(kYPoints) * kGammaPoints);
  }();
  return best;
}

void BM_TickCount(benchmark::State& state) {
  testhost::host().useRealClock();
  for (auto _ : state) benchmark::DoNotOptimize(TickLoop());
}

// A block of argmax4-model with the grid and the saved settings text.
testhost::Block* NewSearchBlock(testhost::Library* lib, const testhost::BlockTypeInfo& type,
                                const std::string& text) {
  testhost::Host& h = testhost::host();
  testhost::Block* b = h.createBlock(lib, type);
  h.initBlock(b);
  h.loadText(b, text);
  h.setVar(b, "FuncInputsChanged", 1);
  h.setVar(b, "y_min", 0.0);
  h.setVar(b, "y_max", 4.0);
  h.setVar(b, "y_step", kStep);
  h.setVar(b, "gamma_min", 0.0);
  h.setVar(b, "gamma_max", 2.0);
  h.setVar(b, "gamma_step", kStep);
  h.setVar(b, "r", 1.0);
  return b;
}

// One complete search per iteration in a fresh block.
void RunSearch(benchmark::State& state, const std::string& settings) {
  testhost::Host& h = testhost::host();
  h.beginTest();
  h.useRealClock();
  testhost::Library* lib = h.loadLibrary(ARGMAX4_PATH);
  if (!lib) {
    state.SkipWithError(h.lastLoadError().c_str());
    return;
  }
  const testhost::BlockTypeInfo& type = *testhost::builtinBlockType("argmax4-model");
  // The settings as the block's saved text holds them.
  std::string text = "zelbmodsetupparameters begin";
  std::istringstream pairs(settings);
  std::string name, value;
  while (pairs >> name >> value) text += " var " + name + " " + value;
  text += " end";

  // One search on a frozen fake clock counts the clock reads of a search.
  uint64_t reads = 0;
  double total = 0.0;
  int steps = 0;
  int tableRows = 0;
  bool counting = true;
  for (auto _ : state) {
    state.PauseTiming();
    if (counting) {
      h.setClock(0);
      const uint64_t before = h.clockReads();
      testhost::Block* b = NewSearchBlock(lib, type, text);
      h.call(b, 10);
      while (h.getVar(b, "Start") != 0) {
        h.setVar(b, "Start", 0);
        h.call(b, 2);
      }
      reads = h.clockReads() - before;
      h.destroyBlock(b);
      h.useRealClock();
      counting = false;
    }
    testhost::Block* b = NewSearchBlock(lib, type, text);
    state.ResumeTiming();

    const auto t0 = std::chrono::steady_clock::now();
    h.call(b, 10);
    steps = 0;
    while (h.getVar(b, "Start") != 0) {
      h.setVar(b, "Start", 0);
      h.call(b, 2);
      ++steps;
    }
    total += Seconds(std::chrono::steady_clock::now() - t0);

    state.PauseTiming();
    tableRows = h.getMatrix(b, "ArgMaxTable").rows;
    if (h.getVar(b, "SearchFinished") != 1 || h.getVar(b, "SearchFailed") != 0)
      state.SkipWithError("the search did not finish");
    h.destroyBlock(b);
    state.ResumeTiming();
  }
  state.counters["steps"] = steps;
  state.counters["table_rows"] = tableRows;
  state.counters["clock_reads"] = double(reads);
  if (state.iterations() > 0) {
    const double each = total / double(state.iterations());
    state.counters["x_bare_loop"] = each / BareLoopSeconds();
    // Against the floor of the bare loop plus the clock reads the Parts ask.
    state.counters["x_loop_and_clock"] = each / (BareLoopSeconds() + reads * TickSeconds());
  }
  h.endTest();
}

void BM_Search(benchmark::State& state) {
  RunSearch(state, "tactcount_setup " + std::to_string(state.range(0)));
}

void BM_SearchNoTableRefinement(benchmark::State& state) {
  RunSearch(state, "tactcount_setup " + std::to_string(state.range(0)) + " TabPrecCalc_setup 0");
}

// The worked example of chunk planning: 2001 x 1001 points at 4.0 MB, four
// chunk combinations, then the refinement of maxima and of the table rows.
void BM_DeepSearch(benchmark::State& state) { RunSearch(state, "deepsearch_setup 1"); }

}  // namespace

BENCHMARK(BM_BareLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TickCount)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Search)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchNoTableRefinement)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeepSearch)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
