// The runner's outputs against the run without them: the release w38-run
// as a child process on examples/argmax2-direct.json with y_step 3e-7 (a
// grid of 1e7 points, a DirectTable of 1e7 rows and two columns), once with
// no outputs, once with --csv DIR and once with --json FILE. Each iteration
// runs the case and the run without outputs in turn, so that load on the
// machine falls on both alike; every case reports, from the fastest of its
// runs and the largest peak (the child's maximum resident set, wait4):
//   x_no_outputs   its time as a multiple of the run without outputs
//   x_peak_memory  its peak memory as a multiple of that run's
//   peak_MB        its peak memory
//   output_MB      what it wrote
//   fits_800MB     1 when it also succeeded under an 800 MB address-space
//                  limit (RLIMIT_AS), 0 otherwise (and an error)
// The targets: --csv at most 5x and --json at most 6x the time, both at
// most 1.2x the peak memory, and both fit. Not a timed test: the figures
// depend on the machine and its load.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

const char kScheme[] = R"({"deliverables": ["argmax2-model"], "blocks": [{"name": "agent",
  "model": "argmax2-model",
  "inputs": {"y_min": 0, "y_max": 3, "y_step": 3e-7, "gamma": 0.8, "r": 1.5}}]})";

const rlim_t kAddressLimit = rlim_t(800) << 20;

// A folder of the benchmark's own for the scheme and the outputs, removed
// at the end.
class Folder {
 public:
  Folder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/w38-outputs-bench-XXXXXX";
    if (mkdtemp(&pattern[0])) path_ = pattern;
  }
  ~Folder() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

struct ChildRun {
  bool ok = false;  // exit 0
  double seconds = 0;
  double peakMB = 0;
};

// w38-run with the arguments, stdout and stderr to /dev/null, under the
// address-space limit when one is given.
ChildRun RunRunner(const std::vector<std::string>& args, rlim_t addressLimit = RLIM_INFINITY) {
  std::vector<std::string> all = {W38_RUN_PATH};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  ChildRun run;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) return run;
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    if (null < 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0) _exit(126);
    const struct rlimit limit = {addressLimit, addressLimit};
    if (addressLimit != RLIM_INFINITY && setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  struct rusage usage = {};
  if (wait4(pid, &status, 0, &usage) != pid) return run;
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.peakMB = double(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

double SizeMB(const std::string& path) {
  std::error_code ec;
  uintmax_t bytes = 0;
  if (std::filesystem::is_directory(path, ec)) {
    for (const auto& e : std::filesystem::directory_iterator(path, ec)) bytes += e.file_size(ec);
  } else {
    bytes = std::filesystem::file_size(path, ec);
  }
  return ec ? 0.0 : double(bytes) / 1e6;
}

// The case: the outputs' option, or "" for none.
void RunCase(benchmark::State& state, const std::string& option) {
  Folder folder;
  const std::string scheme = folder.path() + "/argmax2-1e7.json";
  if (folder.path().empty() || !(std::ofstream(scheme) << kScheme)) {
    state.SkipWithError("no folder for the scheme");
    return;
  }
  const std::string target = folder.path() + (option == "--csv" ? "/tables" : "/out.json");
  std::vector<std::string> args = {scheme};
  if (!option.empty()) args.insert(args.end(), {option, target});
  double fastest = INFINITY, fastestBare = INFINITY, peak = 0, peakBare = 0;
  for (auto _ : state) {
    const ChildRun bare = RunRunner({scheme});
    const ChildRun run = option.empty() ? bare : RunRunner(args);
    if (!bare.ok || !run.ok) {
      state.SkipWithError("the runner failed");
      return;
    }
    state.SetIterationTime(run.seconds);
    fastest = std::min(fastest, run.seconds);
    fastestBare = std::min(fastestBare, bare.seconds);
    peak = std::max(peak, run.peakMB);
    peakBare = std::max(peakBare, bare.peakMB);
  }
  const bool fits = RunRunner(args, kAddressLimit).ok;
  state.counters["x_no_outputs"] = fastest / fastestBare;
  state.counters["x_peak_memory"] = peak / peakBare;
  state.counters["peak_MB"] = peak;
  state.counters["output_MB"] = option.empty() ? 0.0 : SizeMB(target);
  state.counters["fits_800MB"] = fits ? 1 : 0;
  if (!fits) state.SkipWithError("the runner failed under an 800 MB address-space limit");
}

void BM_NoOutputs(benchmark::State& state) { RunCase(state, ""); }
void BM_Csv(benchmark::State& state) { RunCase(state, "--csv"); }
void BM_Json(benchmark::State& state) { RunCase(state, "--json"); }

}  // namespace

BENCHMARK(BM_NoOutputs)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Csv)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Json)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
