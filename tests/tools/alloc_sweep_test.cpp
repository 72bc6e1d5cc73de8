// The runner out of memory anywhere: every example (and a --describe) run
// again and again with one more of the runner's and the stand-in's
// allocations failing (the process's operator new replaced,
// tests/tools/counting_new.h), once with that allocation failing alone and
// once with it and every later one failing, as when memory has run out for
// good. Every such run ends with exit 5 and the runner's out-of-memory line
// last (a --describe with nothing listed), leaves the earlier outputs and
// the stand-in's folder as a good run left them (no temporary file), and
// leaves nothing of the host live (blocks, news, objects, libraries); a run
// in which nothing failed is the good run again.
//
// A run makes a few thousand allocations, most of them at the same few
// hundred places (a step, a service call, a table row repeat them): each
// run fails the first allocation made at a place not failed before, a
// place being the call stack kSiteDepth frames deep, so that every place
// of every phase (reading, loading, building, running, writing, freeing)
// fails once in each mode. The counts per example are printed.
#include <dlfcn.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "testhost/faults.h"
#include "tests/tools/counted_run.h"
#include "tests/tools/runner_fixture.h"
#include "tests/tools/search_times.h"

namespace runner_test {
namespace {

using alloc_sweep::Failures;

constexpr int kSiteDepth = 16;
constexpr uint64_t kDrift = 3;  // allocations a run may make more or fewer than the good run
constexpr uint64_t kMostAllocations = 1 << 20;
const char* const kDeliverables[] = {"argmax4-model", "argmax5-model", "argmax2-model",
                                     "simplecalc4-model", "simplecalc5-model"};

// Every entry under a folder by its path: a file's bytes, or what it is.
std::map<std::string, std::string> Snapshot(const std::string& root) {
  std::map<std::string, std::string> entries;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    std::string what = "<folder>";
    if (it->is_symlink(ec))
      what = "<link>";
    else if (!it->is_directory(ec) && !testhost::readFile(it->path().string(), &what))
      what = "<unreadable>";
    if (it->path().extension() == ".json") what = WithoutSearchTimes(what);
    entries[it->path().string()] = what;
  }
  return entries;
}

bool ModelLibraryLoaded() {
  for (const char* d : kDeliverables) {
    const std::string path = std::string(DELIVERABLES_DIR) + "/" + d + ".so";
    if (void* h = dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD)) {
      dlclose(h);
      return true;
    }
  }
  return false;
}

struct Example {
  const char* scheme;
  bool withJson;
};

void PrintTo(const Example& e, std::ostream* os) {
  *os << e.scheme << (e.withJson ? " --json --csv" : " --csv");
}

class AllocationSweep : public RunnerTest {
 protected:
  // The good run, then every place of it failed in both modes.
  void Sweep(const std::string& label, const std::vector<std::string>& args);
  bool listing_ = false;  // the runs list a model (--describe) rather than run a scheme

 private:
  // What a run with failures did wrong against the good run.
  std::vector<std::string> Wrong(const CountedRun& run, uint64_t shortfallsBefore);

  int goodCode_ = 0;
  std::map<std::string, std::string> goodTree_;
  size_t liveBlocks_ = 0, liveNews_ = 0, liveObjects_ = 0;
};

std::vector<std::string> AllocationSweep::Wrong(const CountedRun& run, uint64_t shortfallsBefore) {
  std::vector<std::string> wrong;
  const std::vector<std::string> faults = h.takeErrors();
  if (run.failed && !EndedOutOfMemory(run))
    wrong.push_back("exit " + std::to_string(run.code) + " without the out-of-memory line once and last");
  // A listing made while memory failed is no listing: none is printed.
  if (run.failed && listing_ && !run.out.empty()) wrong.push_back("a listing printed:\n" + run.out);
  if (!run.failed && run.code != goodCode_)
    wrong.push_back("exit " + std::to_string(run.code) + " with nothing failed");
  // The stand-in answers a service it had no memory for as failed, and a
  // library may then pass on what it got (a name set 0): the run is no
  // result then, and its faults are not told.
  if (h.memoryShortfalls() == shortfallsBefore)
    for (const std::string& f : faults) wrong.push_back("host: " + f);
  if (h.liveBlockCount() != liveBlocks_) wrong.push_back("host blocks left live");
  if (testhost::liveLibraryNews() != liveNews_) wrong.push_back("library news left live");
  if (testhost::liveHostObjects() != liveObjects_) wrong.push_back("host objects left");
  if (!h.blocks().empty()) wrong.push_back("scheme blocks left");
  if (ModelLibraryLoaded()) wrong.push_back("a deliverable left loaded");
  const std::map<std::string, std::string> tree = Snapshot(testhost::testRoot());
  for (const auto& entry : tree) {
    auto good = goodTree_.find(entry.first);
    if (good == goodTree_.end())
      wrong.push_back(entry.first + " left behind");
    else if (good->second != entry.second)
      wrong.push_back(entry.first + " changed");
  }
  for (const auto& entry : goodTree_)
    if (!tree.count(entry.first)) wrong.push_back(entry.first + " removed");
  return wrong;
}

// Run 0 registers what the process keeps (function ids, user names,
// caches), so that run 1, the good run, makes the allocations the later
// runs make; it writes the outputs every other run must leave as they are.
// Each later run fails the first allocation at a place of the good run,
// alone or with every one after it. Every run is made from the one call
// below, so that the call stacks of its allocations are those of the good
// run. A table of the host that grows now and then (its logs, its record
// of frees) makes a run allocate once more or less than the good run did,
// which moves its later allocations: the place is looked for a few
// allocations on or back.
void AllocationSweep::Sweep(const std::string& label, const std::vector<std::string>& args) {
  std::vector<Failures> plan(2);
  std::vector<uint64_t> sites(kMostAllocations);
  uint64_t targeted = 0, atTheirPlace = 0;
  for (size_t k = 0; k < plan.size(); ++k) {
    const uint64_t shortfalls = h.memoryShortfalls();
    const CountedRun run =
        RunCounted(args, plan[k], k == 1 ? sites.data() : nullptr, kMostAllocations, kSiteDepth);
    if (k >= 2) {
      if (plan[k].site) ++targeted;
      if (plan[k].site && run.failedSite == plan[k].site) ++atTheirPlace;
      const std::vector<std::string> wrong = Wrong(run, shortfalls);
      if (wrong.empty()) continue;
      std::string all;
      for (const std::string& w : wrong) all += "\n  " + w;
      ADD_FAILURE() << "allocation " << plan[k].nth << (plan[k].andAfter ? " and every later one" : " alone")
                    << " failed:" << all << "\nstderr:\n" << run.err;
      return;
    }
    ASSERT_EQ(run.code, w38run::kExitOk) << run.err;
    ASSERT_LT(run.counted, kMostAllocations);
    if (k == 0) continue;
    goodCode_ = run.code;
    goodTree_ = Snapshot(testhost::testRoot());
    liveBlocks_ = h.liveBlockCount();
    liveNews_ = testhost::liveLibraryNews();
    liveObjects_ = testhost::liveHostObjects();
    size_t places = 0;
    for (bool andAfter : {false, true}) {
      std::set<uint64_t> seen;
      for (uint64_t i = 0; i < run.counted; ++i) {
        if (!seen.insert(sites[i]).second) continue;
        Failures f;
        f.nth = i + 1;
        f.andAfter = andAfter;
        f.site = sites[i];
        f.window = kDrift;
        plan.push_back(f);
      }
      places = seen.size();
      Failures past;  // nothing fails
      past.nth = run.counted + kMostAllocations;
      past.andAfter = andAfter;
      plan.push_back(past);
    }
    std::printf("%s: %llu allocations at %zu places\n", label.c_str(),
                static_cast<unsigned long long>(run.counted), places);
  }
  std::printf("%s: %llu of %llu runs failed the allocation at their place\n", label.c_str(),
              static_cast<unsigned long long>(atTheirPlace), static_cast<unsigned long long>(targeted));
  EXPECT_GE(atTheirPlace * 100, targeted * 98) << "the runs no longer make the good run's allocations";
}

class ExampleSweep : public AllocationSweep, public ::testing::WithParamInterface<Example> {};

TEST_P(ExampleSweep, EveryPlaceOfARunFailsWithTheOutOfMemoryExit) {
  const Example& example = GetParam();
  const std::string out = Folder() + "/out";
  std::vector<std::string> args = {std::string(EXAMPLES_DIR "/") + example.scheme, "--csv",
                                   out + "/tables"};
  if (example.withJson) {
    args.push_back("--json");
    args.push_back(out + "/result.json");
  }
  Sweep(example.scheme, args);
}

TEST_F(AllocationSweep, EveryPlaceOfADescriptionFailsWithTheOutOfMemoryExit) {
  listing_ = true;
  Sweep("--describe argmax5-model", {"--describe", "argmax5-model"});
}

std::string NameOf(const ::testing::TestParamInfo<Example>& info) {
  std::string name;
  for (const char* c = info.param.scheme; *c && *c != '.'; ++c)
    name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  return name + (info.param.withJson ? "_json" : "");
}

std::vector<Example> Examples(bool withJson) {
  std::vector<Example> all;
  for (const char* scheme : {"simplecalc4.json", "simplecalc5.json", "argmax2-direct.json",
                             "argmax5-principal.json", "argmax4-deep.json", "argmax4-incentive.json",
                             "agent-principal.json"})
    all.push_back(Example{scheme, withJson});
  return all;
}

INSTANTIATE_TEST_SUITE_P(Tables, ExampleSweep, ::testing::ValuesIn(Examples(false)), NameOf);

// With the --json document too, written as it is made; a failure after
// it took its place (while the blocks are released) leaves this run's
// document, the same as the good run's but for its search times.
INSTANTIATE_TEST_SUITE_P(DocumentAndTables, ExampleSweep,
                         ::testing::ValuesIn(Examples(true)), NameOf);

}  // namespace
}  // namespace runner_test
