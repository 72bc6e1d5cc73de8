// The runner out of memory at the C allocator: the built w38-run, with the
// failing allocator preloaded (tests/tools/failing_alloc.c), run over every
// example with --json and --csv again and again, the N-th call of the whole
// process to malloc and its family failing, alone or with every later one,
// as when memory has run out for good. Unlike the operator-new sweep
// (alloc_sweep_test.cpp) this counts every allocation of the process: the
// loader's, the C library's, the deliverables' and those made as the
// process exits.
//
// Each run starts with earlier outputs that differ from the run's (a JSON
// document of another run, a table of the same name with other content, a
// table of this run's blocks that the run would remove, and a file no run
// writes), and may end only
//   - as the good run (exit 0): its stdout and outputs, the JSON without its
//     search times, which the real clock sets;
//   - out of memory (exit 5): the runner's out-of-memory line last (and
//     once), or a documented out-of-memory stop of the loader, of a block's
//     creation or of a block itself (its message); the earlier outputs all as they were
//     or all replaced by the run's whole results, and then the message says
//     they were written;
// and never with a crash, a `terminate`, another code, the stand-in's
// folder left in TMPDIR or a temporary file left beside the outputs.
// --describe of each deliverable is swept too: its listing, or exit 5.
//
// Every N of every command is some 55,000 runs, near an hour of one
// processor (a run costs about 60 ms, most of it the system's: the start,
// the loader, the stand-in's folder): W38_ALLOC_SWEEP_STRIDE (default
// kStride) samples the middle of each run, every N of the first and last
// kEnds calls still taken (the start, the writing and placing of the
// outputs, the release and the exit), about 8,800 runs; 1 takes every N. The counts per example
// and per outcome are printed; W38_ALLOC_SWEEP_N (below) runs one N.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/tools/preloaded_runs.h"
#include "tests/tools/search_times.h"
#include "tools/report.h"

namespace runner_test {
namespace {

namespace fs = std::filesystem;

constexpr uint64_t kEnds = 120;  // every N this near either end of a run
constexpr uint64_t kStride = 16;
constexpr size_t kShownFailures = 30;
constexpr size_t kShownPerKind = 4;
const char kRunnerOutOfMemory[] = "the runner ran out of memory";
const char kNothingMoreWritten[] = "the runner ran out of memory; nothing more was written";
const char* const kDeliverables[] = {"argmax4-model", "argmax5-model", "argmax2-model",
                                     "simplecalc4-model", "simplecalc5-model"};

std::string Contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Put(const fs::path& path, const std::string& text) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  std::ofstream out(path, std::ios::binary);
  out << text;
  return static_cast<bool>(out.flush());
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); !from.empty() && at != std::string::npos;
       at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// What the runner printed with its search times, which the real clock
// sets, blanked and the slot's folder named alike in every slot.
std::string Printed(const std::string& out, const std::string& slot) {
  static const std::regex kSearchTime("search time: [^\n]*");
  return std::regex_replace(Replaced(out, slot, "<slot>"), kSearchTime, "search time: -");
}

// The entries under a folder by their path in it: a file's bytes (a JSON
// document without its search times; the slot's folder named alike in
// every slot), or what it is.
using Tree = std::map<std::string, std::string>;
Tree Snapshot(const fs::path& root, const std::string& slot) {
  Tree entries;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    std::string what = it->is_directory(ec) ? "<folder>" : Replaced(Contents(it->path()), slot, "<slot>");
    if (it->path().extension() == ".json") what = WithoutSearchTimes(what);
    entries[fs::relative(it->path(), root, ec).string()] = what;
  }
  return entries;
}

bool IsOutputTemporary(const std::string& path) {
  const std::string name = fs::path(path).filename().string();
  return name.size() > 1 && name[0] == '.' && name.find(".w38-") != std::string::npos &&
         name.size() >= 4 && name.compare(name.size() - 4, 4, ".tmp") == 0;
}

std::string LastLine(std::string text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  const size_t nl = text.rfind('\n');
  return nl == std::string::npos ? text : text.substr(nl + 1);
}

bool StartsWith(const std::string& text, const std::string& start) {
  return text.compare(0, start.size(), start) == 0;
}

// The documented out-of-memory stops before any output is written: a
// deliverable the loader had no memory for, a block the library could not
// make.
bool EarlyOutOfMemoryStop(const std::string& line) {
  return line.find(": out of memory (") != std::string::npos ||
         line.find("could not be created (out of memory)") != std::string::npos ||
         line.find("could not make a block (out of memory)") != std::string::npos;
}

// A block's own out-of-memory stop: its message (docs/runner.md: the search's
// "Out of memory (N)", SimpleCalc's "Out of memory"; the grid's and the
// output tables' texts of the language file).
bool BlockOutOfMemoryStop(const std::string& err) {
  if (err.find("message from ") == std::string::npos) return false;
  for (const char* text : {"\n  Out of memory", "Not enough memory for the output table functions.",
                           "there is not enough memory for the grid."})
    if (err.find(text) != std::string::npos) return true;
  return false;
}

// The N to fail: every one near either end, 1 in stride between, at an
// offset that moves from one to the next (and with seed), so that a place
// that comes back at a fixed period is not always missed; one past the end,
// where nothing fails.
std::vector<uint64_t> Sample(uint64_t total, uint64_t stride, uint64_t seed) {
  std::vector<uint64_t> ns;
  for (uint64_t n = 1; n <= total + 1; ++n) {
    const bool end = n <= kEnds || n + kEnds > total;
    if (end || stride <= 1) {
      ns.push_back(n);
      continue;
    }
    const uint64_t k = (n - kEnds - 1) / stride;
    if ((n - kEnds - 1) % stride == (k * 7 + seed) % stride) ns.push_back(n);
  }
  return ns;
}

uint64_t StrideAsked() {
  const char* given = std::getenv("W38_ALLOC_SWEEP_STRIDE");
  const long long n = given ? std::atoll(given) : 0;
  return n > 0 ? static_cast<uint64_t>(n) : kStride;
}

// To look into one case: W38_ALLOC_SWEEP_N fails that N alone (in slots 0
// and 1, in both modes; one job at a time), and the folders are kept.
uint64_t OnlyAsked() {
  const char* given = std::getenv("W38_ALLOC_SWEEP_N");
  return given ? std::strtoull(given, nullptr, 10) : 0;
}

// What one swept command (an example with its outputs, or a --describe)
// is checked against.
struct Command {
  std::string label;
  std::vector<std::string> args;  // "<slot>" stands for the slot's folder
  bool outputs = false;
  Tree earlier;  // the outputs as each run starts (outputs only)
};

class CAllocSweep : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/w38-c-alloc-sweep-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    ASSERT_NE(mkdtemp(buf.data()), nullptr) << pattern;
    root_ = buf.data();
  }
  void TearDown() override {
    std::error_code ec;
    if (OnlyAsked())
      std::printf("the runs' folders are kept: %s\n", root_.c_str());
    else
      fs::remove_all(root_, ec);
  }

  std::string SlotFolder(size_t slot) const { return root_ + "/slot" + std::to_string(slot); }

  // The slot as a run starts: an empty TMPDIR and the earlier outputs.
  PreloadedRun Ready(size_t slot, const Command& c, uint64_t failAt, bool onward) {
    const std::string folder = SlotFolder(slot);
    std::error_code ec;
    fs::remove_all(folder, ec);
    fs::create_directories(folder + "/tmp", ec);
    for (const auto& e : c.earlier)
      if (e.second == "<folder>")
        fs::create_directories(folder + "/o/" + e.first, ec);
      else
        Put(folder + "/o/" + e.first, e.second);
    PreloadedRun run;
    for (const std::string& a : c.args) run.args.push_back(Replaced(a, "<slot>", folder));
    run.tmp = folder + "/tmp";
    run.outPath = folder + "/stdout";
    run.errPath = folder + "/stderr";
    run.countPath = folder + "/count";
    run.failAt = failAt;
    run.onward = onward;
    return run;
  }

  // One run of the command with nothing failed, in slot 0.
  PreloadedEnd GoodRun(const Command& c) {
    PreloadedEnd good;
    RunPreloaded(
        1, 1, 120, [&](size_t slot, size_t) { return Ready(slot, c, 0, false); },
        [&](size_t, size_t, const PreloadedEnd& end) { good = end; });
    return good;
  }

  void Sweep(Command c);

  std::string root_;
};

// The state of the outputs after a run.
enum class Outputs { Untouched, Good, OtherWhole, Mixed };

struct Verdict {
  std::string outcome;             // how it ended, when right
  std::vector<std::string> wrong;  // the rules it broke
};

struct Reference {
  Tree good;
  std::string goodOut;
};

Outputs StateOf(const Tree& tree, const Command& c, const Reference& ref) {
  if (tree == c.earlier) return Outputs::Untouched;
  if (tree == ref.good) return Outputs::Good;
  // Another whole result (a block's stop): every earlier output of the
  // runner's replaced or removed, the file no run writes kept, the
  // document whole and nothing else beside them.
  for (const auto& e : tree)
    if (IsOutputTemporary(e.first)) return Outputs::Mixed;
  for (const auto& e : c.earlier) {
    auto now = tree.find(e.first);
    const bool runners = e.first == "r.json" || fs::path(e.first).extension() == ".csv";
    if (e.second == "<folder>") continue;
    if (runners ? now != tree.end() && now->second == e.second : now == tree.end() || now->second != e.second)
      return Outputs::Mixed;
  }
  auto doc = tree.find("r.json");
  if (doc == tree.end()) return Outputs::Mixed;
  const nlohmann::json parsed = nlohmann::json::parse(doc->second, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object() || parsed.value("exit_code", -1) != 5) return Outputs::Mixed;
  return Outputs::OtherWhole;
}

Verdict Judge(const PreloadedEnd& end, const Command& c, const Reference& ref, const std::string& slot) {
  Verdict v;
  const std::string last = LastLine(end.err);
  if (!end.started) v.wrong.push_back("could not be started");
  if (end.timedOut) v.wrong.push_back("outlived its bound and was killed");
  else if (end.signal) v.wrong.push_back("ended by signal " + std::to_string(end.signal));
  if (end.err.find("terminate called") != std::string::npos) v.wrong.push_back("terminate");
  // One lack of memory, said once.
  const size_t said = end.err.find(kRunnerOutOfMemory);
  if (said != std::string::npos && end.err.find(kRunnerOutOfMemory, said + 1) != std::string::npos)
    v.wrong.push_back("the out-of-memory line said twice");
  std::error_code ec;
  for (auto it = fs::directory_iterator(slot + "/tmp", ec); !ec && it != fs::directory_iterator(); it.increment(ec))
    v.wrong.push_back("left a folder in TMPDIR (the stand-in's)");
  const Tree tree = c.outputs ? Snapshot(slot + "/o", slot) : Tree();
  for (const auto& e : tree)
    if (IsOutputTemporary(e.first)) v.wrong.push_back("left the output temporary " + e.first);
  const Outputs state = c.outputs ? StateOf(tree, c, ref) : Outputs::Untouched;
  if (state == Outputs::Mixed) v.wrong.push_back("the earlier outputs neither untouched nor all replaced");
  if (end.code == 0) {
    if (Printed(end.out, slot) != ref.goodOut) v.wrong.push_back("exit 0 with another stdout");
    if (c.outputs && state != Outputs::Good) v.wrong.push_back("exit 0 without the good run's outputs");
    v.outcome = "the good run";
  } else if (end.code == 5) {
    if (StartsWith(last, kRunnerOutOfMemory)) {
      if (state == Outputs::Good && last == kNothingMoreWritten)
        v.wrong.push_back("the outputs replaced, yet the message says nothing more was written");
      if (state == Outputs::OtherWhole) v.wrong.push_back("the outputs replaced by a run that ran out of memory");
      v.outcome = state == Outputs::Good ? "out of memory, results written" : "out of memory";
    } else if (EarlyOutOfMemoryStop(last)) {
      if (state != Outputs::Untouched) v.wrong.push_back("the outputs changed by a run stopped before them");
      v.outcome = "out of memory (loader or creation)";
    } else if (BlockOutOfMemoryStop(end.err)) {
      if (state == Outputs::Good) v.wrong.push_back("a stopped run's outputs equal the good run's");
      v.outcome = "a block's out-of-memory stop";
    } else {
      v.wrong.push_back("exit 5 without an out-of-memory line last");
    }
  } else if (end.code > 0) {
    v.wrong.push_back("exit " + std::to_string(end.code));
  }
  return v;
}

void CAllocSweep::Sweep(Command c) {
  // Which tables the run writes, from a run into no earlier outputs; the
  // earlier outputs are then made to differ from the run's.
  if (c.outputs) {
    const PreloadedEnd first = GoodRun(c);
    ASSERT_EQ(first.code, 0) << first.err;
    std::set<std::string> written;
    std::error_code ec;
    for (auto it = fs::directory_iterator(SlotFolder(0) + "/o/csv", ec); !ec && it != fs::directory_iterator();
         it.increment(ec))
      written.insert(it->path().filename().string());
    c.earlier["r.json"] = "{\"earlier\": \"a document of another run\"}\n";
    c.earlier["csv"] = "<folder>";
    c.earlier["csv/notes.txt"] = "no run writes this\n";
    if (!written.empty()) c.earlier["csv/" + *written.begin()] = "earlier,table\n1,2\n";
    const nlohmann::json scheme = nlohmann::json::parse(Contents(c.args[0]), nullptr, false);
    ASSERT_FALSE(scheme.is_discarded()) << c.args[0];
    bool stale = false;
    for (const nlohmann::json& b : scheme["blocks"])
      for (const std::string& name : w38run::csvFileNames(b["name"], b["model"]))
        if (!stale && !written.count(name)) {
          c.earlier["csv/" + name] = "a table this run does not write\n";
          stale = true;
        }
  }
  const std::string slot0 = SlotFolder(0);
  const PreloadedEnd good = GoodRun(c);
  ASSERT_EQ(good.code, 0) << good.err;
  ASSERT_EQ(good.failed, 0u);
  Reference ref;
  ref.goodOut = Printed(good.out, slot0);
  if (c.outputs) ref.good = Snapshot(slot0 + "/o", slot0);
  // The good run again: it must be the same, or no run can be held to it.
  const PreloadedEnd again = GoodRun(c);
  ASSERT_EQ(Printed(again.out, slot0), ref.goodOut);
  if (c.outputs) {
    ASSERT_EQ(Snapshot(slot0 + "/o", slot0), ref.good);
  }

  const uint64_t stride = StrideAsked();
  struct Planned {
    uint64_t n;
    bool onward;
  };
  std::vector<Planned> plan;
  const uint64_t only = OnlyAsked();
  for (bool onward : {false, true})
    for (uint64_t n : only ? std::vector<uint64_t>{only} : Sample(good.calls, stride, onward ? 3 : 0))
      plan.push_back(Planned{n, onward});
  std::map<std::string, size_t> outcomes;
  std::map<std::string, std::pair<size_t, std::pair<size_t, std::string>>> broken;  // rule: runs, first
  std::map<std::string, std::map<size_t, std::string>> shown;     // rules: a few runs by plan order
  size_t wrongRuns = 0;
  const double bound = 20 + 20 * good.seconds;
  RunPreloaded(
      plan.size(), only ? 2 : PreloadedJobs(), bound,
      [&](size_t slot, size_t i) { return Ready(slot, c, plan[i].n, plan[i].onward); },
      [&](size_t slot, size_t i, const PreloadedEnd& end) {
        const Verdict v = Judge(end, c, ref, SlotFolder(slot));
        const char* mode = plan[i].onward ? "from" : "once";
        const std::string at = c.label + " N=" + std::to_string(plan[i].n) + " " + mode;
        if (v.wrong.empty()) {
          ++outcomes[std::string(mode) + ": " + v.outcome];
          return;
        }
        ++wrongRuns;
        ++outcomes[std::string(mode) + ": wrong"];
        std::string rules;
        for (const std::string& w : v.wrong) {
          rules += (rules.empty() ? "" : "; ") + w;
          auto& b = broken[w];
          if (b.first == 0 || plan[i].onward < plan[b.second.first].onward ||
              (plan[i].onward == plan[b.second.first].onward && plan[i].n < plan[b.second.first].n))
            b.second = {i, at};
          ++b.first;
        }
        shown[rules][i] = at + ": " +
                          (end.code >= 0 ? "exit " + std::to_string(end.code)
                                         : "signal " + std::to_string(end.signal)) +
                          ", last stderr line '" + LastLine(end.err) + "': " + rules;
        if (shown[rules].size() > kShownPerKind) shown[rules].erase(std::prev(shown[rules].end()));
      });
  std::printf("%s: %llu allocations in the good run; %zu runs (every N of the first and last %llu, 1 in %llu "
              "between)\n",
              c.label.c_str(), static_cast<unsigned long long>(good.calls), plan.size(),
              static_cast<unsigned long long>(kEnds), static_cast<unsigned long long>(stride));
  for (const auto& o : outcomes) std::printf("  %s: %zu\n", o.first.c_str(), o.second);
  if (!wrongRuns) return;
  std::string all;
  for (const auto& b : broken)
    all += "\n  " + b.first + ": " + std::to_string(b.second.first) + " runs (first: " + b.second.second.second + ")";
  all += "\nsome of them:";
  size_t lines = 0;
  for (const auto& kind : shown)
    for (const auto& s : kind.second)
      if (lines++ < kShownFailures) all += "\n  " + s.second;
  ADD_FAILURE() << c.label << ": " << wrongRuns << " of " << plan.size() << " runs ended wrongly:" << all;
}

std::vector<std::string> ExampleFiles() {
  std::vector<std::string> files;
  std::error_code ec;
  for (auto it = fs::directory_iterator(EXAMPLES_DIR, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
    if (it->path().extension() == ".json") files.push_back(it->path().filename().string());
  std::sort(files.begin(), files.end());
  return files;
}

std::string NameOf(const ::testing::TestParamInfo<std::string>& info) {
  std::string name;
  for (char ch : info.param) {
    if (ch == '.') break;
    name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  }
  return name;
}

class ExampleSweep : public CAllocSweep, public ::testing::WithParamInterface<std::string> {};

TEST_P(ExampleSweep, EveryCallFailedEndsAsTheGoodRunOrOutOfMemory) {
  Command c;
  c.label = GetParam();
  c.args = {std::string(EXAMPLES_DIR "/") + GetParam(), "--json", "<slot>/o/r.json", "--csv", "<slot>/o/csv"};
  c.outputs = true;
  Sweep(c);
}

INSTANTIATE_TEST_SUITE_P(Examples, ExampleSweep, ::testing::ValuesIn(ExampleFiles()), NameOf);

class DescribeSweep : public CAllocSweep, public ::testing::WithParamInterface<std::string> {};

TEST_P(DescribeSweep, EveryCallFailedEndsAsTheListingOrOutOfMemory) {
  Command c;
  c.label = "--describe " + GetParam();
  c.args = {"--describe", GetParam()};
  Sweep(c);
}

INSTANTIATE_TEST_SUITE_P(Deliverables, DescribeSweep, ::testing::ValuesIn(std::vector<std::string>(
                                                         std::begin(kDeliverables), std::end(kDeliverables))),
                         NameOf);

}  // namespace
}  // namespace runner_test
