// The ArgMax search against the bare cost of its function. The floor of a
// grid is a plain loop that evaluates argmax4-model's compiled formula at
// every point of that grid and keeps the best; the search runs on the same
// grid in the deliverable, driven through its entry point by the stand-in
// host as the host would drive it (calculation start, then a step whenever
// the block's Start asks for one). Every case reports, measured in the same
// run:
//   x_bare_loop       its time as a multiple of the floor of its grid
//   x_loop_and_clock  the same against the floor plus the clock reads the
//                     search makes (one after every point)
//   ns_per_point      its time per grid point
// Cases:
//   Search            y in [0, 2], gamma in [0, 1], step 0.001, r = 1
//                     (2,003,001 points), default settings but tactcount
//   WideBand          the same with EqualMaxDelta_setup 0.05 (x_default_band:
//                     against the default band)
//   Scale/n           about n points on the same ranges (finer steps)
//   DeepSearch        the worked example of chunk planning: y in [0, 4],
//                     gamma in [0, 2], step 0.002 (2001 x 1001 points),
//                     4.0 MB chunks, refinement of maxima and table rows
//   DeepSearchCoarse  examples/argmax4-deep.json: a coarse grid whose
//                     refinement is nearly all the work
// Scale/100000000 takes some seconds (with its floor and the search that
// counts the clock reads); --benchmark_filter=-Scale/100000000 leaves it out.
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

// From 0 to yMax and to gMax (r = 1).
struct Grid {
  double yMax, yStep;
  double gMax, gStep;

  // The block's count: the whole steps, the maximum, and one more point
  // when the maximum lies beyond a tenth of a step past the last whole step.
  static int Count(double to, double step) {
    int n = int(std::trunc(to / step)) + 1;
    if (to - (n - 1) * step > 0.1 * step) ++n;
    return n;
  }
  int YPoints() const { return Count(yMax, yStep); }
  int GammaPoints() const { return Count(gMax, gStep); }
  double Points() const { return double(YPoints()) * GammaPoints(); }
};

constexpr Grid kGrid{2.0, 0.001, 1.0, 0.001};
constexpr Grid kWorkedExample{4.0, 0.002, 2.0, 0.002};
constexpr Grid kCoarse{4.0, 0.3, 2.0, 0.25};

// About n points on the ranges of kGrid.
Grid ScaleGrid(int64_t n) {
  const double step = std::sqrt(2.0 / double(n));
  return Grid{2.0, step, 1.0, step};
}

// The grid's points as the block builds them: i * step, the maximum last.
double Point(int i, int count, double to, double step) {
  return i == count - 1 ? to : i * step + 0.0;
}

double BareLoop(const Grid& g) {
  const int ny = g.YPoints(), ng = g.GammaPoints();
  argmax4::FormulaArgs args{0.0, 0.0, 1.0};
  double best = -INFINITY;
  for (int j = 0; j < ng; ++j) {
    args.gamma = Point(j, ng, g.gMax, g.gStep);
    for (int i = 0; i < ny; ++i) {
      args.y = Point(i, ny, g.yMax, g.yStep);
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

double BareLoopOnce(const Grid& g) {
  const auto t0 = std::chrono::steady_clock::now();
  benchmark::DoNotOptimize(BareLoop(g));
  return Seconds(std::chrono::steady_clock::now() - t0);
}

void BM_BareLoop(benchmark::State& state) {
  double fastest = INFINITY;
  for (auto _ : state) {
    const double each = BareLoopOnce(kGrid);
    state.SetIterationTime(each);
    fastest = std::min(fastest, each);
  }
  state.counters["points"] = kGrid.Points();
  state.counters["ns_per_point"] = fastest * 1e9 / kGrid.Points();
}

// Seconds of one read of the tick clock as the search makes it (the
// platform's GetTickCount in the stand-in host), the fastest of a few loops.
double TickSeconds() {
  static double best = [] {
    testhost::host().useRealClock();
    constexpr int kReads = 2000000;
    double fastest = INFINITY;
    for (int k = 0; k < 7; ++k) {
      const auto t0 = std::chrono::steady_clock::now();
      uint32_t sum = 0;
      for (int n = 0; n < kReads; ++n) sum += GetTickCount();
      benchmark::DoNotOptimize(sum);
      fastest = std::min(fastest, Seconds(std::chrono::steady_clock::now() - t0));
    }
    return fastest / kReads;
  }();
  return best;
}

void BM_TickCount(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(TickSeconds());
  state.counters["ns_per_read"] = TickSeconds() * 1e9;
}

// The settings as a block's saved text holds them, from "name value" pairs.
std::string SettingsText(const std::string& settings) {
  std::string text = "zelbmodsetupparameters begin";
  std::istringstream pairs(settings);
  std::string name, value;
  while (pairs >> name >> value) text += " var " + name + " " + value;
  return text + " end";
}

// The search of one block, created with the grid and the settings text.
struct Search {
  testhost::Library* lib = nullptr;
  std::string text;
  Grid grid;

  testhost::Block* NewBlock() const {
    testhost::Host& h = testhost::host();
    testhost::Block* b = h.createBlock(lib, *testhost::builtinBlockType("argmax4-model"));
    h.initBlock(b);
    h.loadText(b, text);
    h.setVar(b, "FuncInputsChanged", 1);
    h.setVar(b, "y_min", 0.0);
    h.setVar(b, "y_max", grid.yMax);
    h.setVar(b, "y_step", grid.yStep);
    h.setVar(b, "gamma_min", 0.0);
    h.setVar(b, "gamma_max", grid.gMax);
    h.setVar(b, "gamma_step", grid.gStep);
    h.setVar(b, "r", 1.0);
    return b;
  }

  // Calculation start, then the steps the block asks for.
  static int Run(testhost::Block* b) {
    testhost::Host& h = testhost::host();
    h.call(b, 10);
    int steps = 0;
    while (h.getVar(b, "Start") != 0) {
      h.setVar(b, "Start", 0);
      h.call(b, 2);
      ++steps;
    }
    return steps;
  }

  // Clock reads of one search, on a frozen fake clock.
  uint64_t ClockReads() const {
    testhost::Host& h = testhost::host();
    h.setClock(0);
    const uint64_t before = h.clockReads();
    testhost::Block* b = NewBlock();
    Run(b);
    const uint64_t reads = h.clockReads() - before;
    h.destroyBlock(b);
    h.useRealClock();
    return reads;
  }

  // Seconds of one search in a fresh block; negative when it did not finish.
  double Seconds(int* steps, int* maxima) const {
    testhost::Host& h = testhost::host();
    testhost::Block* b = NewBlock();
    const auto t0 = std::chrono::steady_clock::now();
    const int n = Run(b);
    const double s = ::Seconds(std::chrono::steady_clock::now() - t0);
    const bool ok = h.getVar(b, "SearchFinished") == 1 && h.getVar(b, "SearchFailed") == 0;
    if (steps) *steps = n;
    if (maxima) *maxima = h.getMatrix(b, "MaximaMatrix").rows;
    h.destroyBlock(b);
    return ok ? s : -1.0;
  }
};

testhost::Library* Deliverable(benchmark::State& state) {
  testhost::Host& h = testhost::host();
  static testhost::Library* lib = [&] {
    h.beginTest();
    return h.loadLibrary(ARGMAX4_PATH);
  }();
  if (!lib) state.SkipWithError(h.lastLoadError().c_str());
  h.useRealClock();
  return lib;
}

// One complete search per iteration in a fresh block; the time of an
// iteration is that of the search alone. After each search the bare loop of
// its grid runs, and the search of the reference settings when there are
// any, so that load on the machine falls on all of them alike; the ratios
// are those of the fastest runs.
void RunSearch(benchmark::State& state, const Grid& grid, const std::string& settings,
               const std::string& referenceSettings = "") {
  Search s;
  s.lib = Deliverable(state);
  if (!s.lib) return;
  s.text = SettingsText(settings);
  s.grid = grid;
  Search reference = s;
  reference.text = SettingsText(referenceSettings);
  const uint64_t reads = s.ClockReads();
  double fastest = INFINITY, floor = INFINITY, fastestReference = INFINITY;
  int steps = 0, maxima = 0;
  for (auto _ : state) {
    const double each = s.Seconds(&steps, &maxima);
    if (each < 0) {
      state.SkipWithError("the search did not finish");
      return;
    }
    state.SetIterationTime(each);
    fastest = std::min(fastest, each);
    floor = std::min(floor, BareLoopOnce(grid));
    if (!referenceSettings.empty())
      fastestReference = std::min(fastestReference, reference.Seconds(nullptr, nullptr));
  }
  state.counters["points"] = grid.Points();
  state.counters["steps"] = steps;
  state.counters["maxima"] = maxima;
  state.counters["clock_reads"] = double(reads);
  state.counters["ns_per_point"] = fastest * 1e9 / grid.Points();
  state.counters["x_bare_loop"] = fastest / floor;
  state.counters["x_loop_and_clock"] = fastest / (floor + reads * TickSeconds());
  if (!referenceSettings.empty()) state.counters["x_default_band"] = fastest / fastestReference;
}

void BM_Search(benchmark::State& state) {
  RunSearch(state, kGrid, "tactcount_setup " + std::to_string(state.range(0)));
}

void BM_SearchNoTableRefinement(benchmark::State& state) {
  RunSearch(state, kGrid,
            "tactcount_setup " + std::to_string(state.range(0)) + " TabPrecCalc_setup 0");
}

void BM_WideBand(benchmark::State& state) {
  RunSearch(state, kGrid, "EqualMaxDelta_setup 0.05", "EqualMaxDelta_setup 0.001");
}

void BM_Scale(benchmark::State& state) { RunSearch(state, ScaleGrid(state.range(0)), ""); }

void BM_DeepSearch(benchmark::State& state) {
  RunSearch(state, kWorkedExample, "deepsearch_setup 1");
}

void BM_DeepSearchCoarse(benchmark::State& state) {
  RunSearch(state, kCoarse, "deepsearch_setup 1 tactcount_setup 1000");
}

}  // namespace

BENCHMARK(BM_BareLoop)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TickCount)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Search)->Arg(1000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchNoTableRefinement)
    ->Arg(1000)
    ->Arg(100000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WideBand)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scale)
    ->Arg(10000)
    ->Arg(1000000)
    ->Arg(10000000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scale)->Arg(100000000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeepSearch)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeepSearchCoarse)->UseManualTime()->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
