// The runner when a block's library runs out of its own memory: the block
// object at the block's creation, or an entry of its transferable
// parameters at its variable check. Either is reported, never a result.
#include <string>
#include <vector>

#include "testhost/faults.h"
#include "tests/tools/runner_fixture.h"

namespace runner_test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// One block named agent, given a value for every parameter it registers:
// its model and the rest of its members.
struct OneBlock {
  const char* model;
  std::string members;
};

const OneBlock kBlocks[] = {
    {"simplecalc4-model", R"("inputs": {"y": 1.2, "gamma": 1, "r": 2},
       "parameters": {"y": {"input": 1.5}, "gamma": {"input": 1}, "r": {"input": 2}})"},
    {"argmax4-model",
     R"("inputs": {"r": 1, "y_min": 0, "y_max": 1, "y_step": 0.5, "gamma_min": 0, "gamma_max": 1,
                   "gamma_step": 0.5},
       "parameters": {"r": {"input": 2},
         "y": {"value": 0.5, "min": 0, "max": 2, "step": 0.5, "end_step": 0.25},
         "gamma": {"value": 0.5, "min": 0, "max": 1, "step": 0.5, "end_step": 0.25}})"},
};

std::string SchemeOf(const OneBlock& b) {
  return std::string(R"({"deliverables": [")") + b.model +
         R"("], "blocks": [{"name": "agent", "model": ")" + b.model + R"(", )" + b.members +
         "}]}";
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

const char kNotTaken[] = ": no block took the value";

bool EndsWithOutOfMemory(const std::string& err) {
  const std::string line = w38run::kOutOfMemoryLine;
  return err.size() >= line.size() && err.compare(err.size() - line.size(), line.size(), line) == 0;
}

// The block object is the first of the library's own news.
TEST_F(RunnerTest, ABlockWhoseObjectCouldNotBeMadeIsReportedNotRun) {
  for (const OneBlock& b : kBlocks) {
    SCOPED_TRACE(b.model);
    const std::string path = Write("scheme.json", SchemeOf(b));
    testhost::failNthLibraryNew(1);
    EXPECT_EQ(Main({path}), w38run::kExitStopped);
    EXPECT_THAT(err, HasSubstr("block 'agent' could not be created (out of memory)\n"));
    EXPECT_TRUE(EndsWithOutOfMemory(err)) << err;
    EXPECT_THAT(err, Not(HasSubstr("has no setting")));
    EXPECT_THAT(out, Not(HasSubstr("run:")));
  }
}

// Every parameter the block registers is given, so the one entry that a
// failed new left out is the one parameter nobody took. The news of the
// variable check come right after the object's; the first one whose
// failure loses an entry is looked for.
TEST_F(RunnerTest, AParameterEntryThatCouldNotBeMadeIsShownAndItsValueReported) {
  for (const OneBlock& b : kBlocks) {
    SCOPED_TRACE(b.model);
    const std::string path = Write("scheme.json", SchemeOf(b));
    EXPECT_EQ(Main({path}), w38run::kExitOk) << err;
    EXPECT_THAT(err, Not(HasSubstr(kNotTaken)));
    EXPECT_THAT(err, Not(HasSubstr("Out of memory")));

    bool shown = false;
    for (uint64_t n = 2; n < 20 && !shown; ++n) {
      testhost::failNthLibraryNew(n);
      const int code = Main({path});
      shown = err.find("Out of memory") != std::string::npos;
      if (!shown) continue;
      SCOPED_TRACE("library new " + std::to_string(n));
      EXPECT_EQ(code, w38run::kExitStopped);
      EXPECT_THAT(err, HasSubstr("message from agent ("));
      EXPECT_EQ(Count(err, kNotTaken), 1u) << err;
      EXPECT_THAT(err, HasSubstr("warning: blocks[0].parameters."));
    }
    testhost::failNthLibraryNew(0);
    EXPECT_TRUE(shown);
  }
}

// The stand-in's own memory (the block's variable area, the yz matrix given
// as an input, each word of the settings text the block reads back, the
// texts it hands the library) failed at each of its allocations of a run in
// turn: the run is the runner out of memory, never a result read from a
// lost word, a missing block or a host fault.
TEST_F(RunnerTest, EachAllocationOfTheStandInsOwnThatFailsIsTheRunnersLackOfMemory) {
  const std::string path = Write("scheme.json", R"({"deliverables": ["argmax5-model"],
      "blocks": [{"name": "principal", "model": "argmax5-model",
        "inputs": {"gamma_min": 0, "gamma_max": 2, "gamma_step": 0.5, "lambda": 2, "yz": [[0, 0], [2, 3]]},
        "settings": {"tactcount_setup": 1000}}]})");
  const std::string json = Folder() + "/r.json";
  ASSERT_EQ(Main({path, "--json", json}), w38run::kExitOk) << err;
  const uint64_t made = testhost::standInAllocations();
  ASSERT_GT(made, 3u);
  ASSERT_TRUE(testhost::writeFile(json, "earlier"));
  // The first ones (the area, the matrix) each, then a sample of the words
  // and texts.
  const uint64_t stride = made / 40 + 1;
  for (uint64_t n = 1; n <= made; n += n < 8 ? 1 : stride) {
    SCOPED_TRACE("the stand-in's allocation " + std::to_string(n) + " of " + std::to_string(made));
    testhost::failNthStandInAllocation(n);
    EXPECT_EQ(Main({path, "--json", json}), w38run::kExitStopped) << err;
    testhost::failNthStandInAllocation(0);
    EXPECT_TRUE(EndsWithOutOfMemory(err)) << err;
    EXPECT_THAT(out, Not(HasSubstr("run:")));
    std::string kept;
    EXPECT_TRUE(testhost::readFile(json, &kept));
    EXPECT_EQ(kept, "earlier");
  }
}

}  // namespace
}  // namespace runner_test
