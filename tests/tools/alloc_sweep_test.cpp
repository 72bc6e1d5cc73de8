// The runner out of memory anywhere: every example (and a --describe) run
// again and again with one more of the runner's and the stand-in's
// allocations failing (the process's operator new replaced,
// tests/tools/counting_new.h), once with that allocation failing alone and
// once with it and every later one failing, as when memory has run out for
// good. Every such run ends with exit 5 and the runner's out-of-memory line
// last, leaves the earlier outputs and the stand-in's folder as a good run
// left them (no temporary file), and leaves nothing of the host live
// (blocks, news, objects, libraries); a run in which nothing failed is the
// good run again.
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

namespace runner_test {
namespace {

using alloc_sweep::Failures;

constexpr int kSiteDepth = 16;
constexpr uint64_t kMostAllocations = 1 << 20;
const char* const kDeliverables[] = {"argmax4-model", "argmax5-model", "argmax2-model",
                                     "simplecalc4-model", "simplecalc5-model"};

// A --json document with its search times, which the real clock makes
// differ from run to run, blanked.
std::string WithoutSearchTimes(std::string text) {
  const std::string key = "\"SearchTime\": ";
  for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + key.size())) {
    const size_t from = at + key.size(), to = text.find_first_of(",\n", from);
    text.replace(from, to - from, "-");
  }
  return text;
}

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

  // One run with failures against the good run; false with a failure
  // naming the run when it is not as it should be.
  bool Checked(const std::vector<std::string>& args, const Failures& failures, int goodCode,
               const std::map<std::string, std::string>& goodTree) {
    const size_t liveBlocks = h.liveBlockCount(), liveNews = testhost::liveLibraryNews(),
                 liveObjects = testhost::liveHostObjects();
    const uint64_t shortfalls = h.memoryShortfalls();
    const CountedRun run = RunCounted(args, failures);
    const std::vector<std::string> faults = h.takeErrors();
    std::vector<std::string> wrong;
    if (run.failed && !EndedOutOfMemory(run))
      wrong.push_back("exit " + std::to_string(run.code) + " without the out-of-memory line last");
    if (!run.failed && run.code != goodCode)
      wrong.push_back("exit " + std::to_string(run.code) + " with nothing failed");
    // The stand-in answers a service it had no memory for as failed, and a
    // library may then pass on what it got (a name set 0): the run is no
    // result then, and its faults are not told.
    if (h.memoryShortfalls() == shortfalls)
      for (const std::string& f : faults) wrong.push_back("host: " + f);
    if (h.liveBlockCount() != liveBlocks) wrong.push_back("host blocks left live");
    if (testhost::liveLibraryNews() != liveNews) wrong.push_back("library news left live");
    if (testhost::liveHostObjects() != liveObjects) wrong.push_back("host objects left");
    if (!h.blocks().empty()) wrong.push_back("scheme blocks left");
    if (ModelLibraryLoaded()) wrong.push_back("a deliverable left loaded");
    const std::map<std::string, std::string> tree = Snapshot(testhost::testRoot());
    for (const auto& entry : tree) {
      auto good = goodTree.find(entry.first);
      if (good == goodTree.end())
        wrong.push_back(entry.first + " left behind");
      else if (good->second != entry.second)
        wrong.push_back(entry.first + " changed");
    }
    for (const auto& entry : goodTree)
      if (!tree.count(entry.first)) wrong.push_back(entry.first + " removed");
    if (wrong.empty()) return true;
    std::string all;
    for (const std::string& w : wrong) all += "\n  " + w;
    ADD_FAILURE() << "allocation " << failures.nth << (failures.andAfter ? " and every later one" : " alone")
                  << " failed:" << all << "\nstderr:\n" << run.err;
    return false;
  }
};

void AllocationSweep::Sweep(const std::string& label, const std::vector<std::string>& args) {
  // The good run writes the outputs every other run must leave as they are.
  std::vector<uint64_t> sites(kMostAllocations);
  const CountedRun good = RunCounted(args, Failures(), sites.data(), sites.size(), kSiteDepth);
  ASSERT_EQ(good.code, w38run::kExitOk) << good.err;
  ASSERT_LT(good.counted, kMostAllocations);
  const uint64_t total = good.counted;
  const std::map<std::string, std::string> goodTree = Snapshot(testhost::testRoot());

  std::vector<uint64_t> firsts;
  std::set<uint64_t> seen;
  for (uint64_t i = 0; i < total; ++i)
    if (seen.insert(sites[i]).second) firsts.push_back(i + 1);
  std::printf("%s: %llu allocations at %zu places\n", label.c_str(),
              static_cast<unsigned long long>(total), firsts.size());
  firsts.push_back(total + 1);  // past the end: nothing fails
  for (bool andAfter : {false, true}) {
    for (uint64_t n : firsts) {
      Failures f;
      f.nth = n;
      f.andAfter = andAfter;
      if (!Checked(args, f, good.code, goodTree)) return;
    }
  }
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
