// The pieces that must work when memory has run out, each with the
// process's allocations failing (tests/tools/counting_new.h): a scheme too
// large for the memory left is the runner's lack of memory, not a wrong
// file; the scheme document's teardown, the stand-in folder's removal and
// the address table's growth allocate nothing or fail without throwing; the
// host allocator and the record of the libraries' news refuse what they
// cannot record and still free what they cannot remember.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/host_hooks.h"
#include "testhost/exports.h"
#include "testhost/posix/hook_exports.h"
#include "testhost/faults.h"
#include "testhost/folders.h"
#include "testhost/paths.h"
#include "testhost/pointer_table.h"
#include "tests/tools/counted_run.h"
#include "tests/tools/runner_fixture.h"
#include "tools/json_reader.h"
#include "tools/scheme_file.h"

namespace runner_test {
namespace {

using alloc_sweep::Failures;

Failures Every() {
  Failures f;
  f.nth = 1;
  f.andAfter = true;
  return f;
}

// A scheme whose description alone takes 2 MiB, with every request of a
// MiB or more refused: the text cannot be read whole, nor its description
// be kept once the text is in memory.
TEST_F(RunnerTest, ASchemeTooLargeForTheMemoryLeftIsTheRunnersLackOfMemory) {
  const std::string scheme = std::string(R"({"description": ")") + std::string(2 << 20, 'd') +
                             R"(", "deliverables": ["simplecalc4-model"], "blocks": [{"name": "c",
        "model": "simplecalc4-model", "inputs": {"y": 1, "gamma": 1, "r": 1}}]})";
  const std::string path = Write("large.json", scheme);
  Failures large;
  large.ofAtLeast = 1 << 20;
  const CountedRun run = RunCounted({path}, large);
  EXPECT_TRUE(EndedOutOfMemory(run)) << run.code << ": " << run.err;
  EXPECT_EQ(run.err.find("cannot be read"), std::string::npos) << run.err;

  w38run::SchemeSpec spec;
  std::string error;
  alloc_sweep::startCounting(large);
  bool threw = false;
  try {
    w38run::parseScheme(path, scheme, &spec, &error);
  } catch (const std::bad_alloc&) {
    threw = true;
  }
  alloc_sweep::stopCounting();
  EXPECT_TRUE(threw) << error;
}

// The library's own teardown of a document gathers the elements of every
// array and object on a heap stack, which a lack of memory unwinding the
// reader cannot have.
TEST(JsonDocumentTest, ItsTeardownAllocatesNothing) {
  std::string text;
  for (int i = 0; i < 15; ++i) text += R"({"list": [1, "two", {"three": [3]}], "next": [)";
  text += "null";
  for (int i = 0; i < 15; ++i) text += "]}";
  auto doc = std::make_unique<w38run::JsonDocument>();
  std::string place, what;
  ASSERT_TRUE(w38run::readJsonDocument(text, 32, doc.get(), &place, &what)) << place << what;
  alloc_sweep::startCounting(Failures());
  doc.reset();
  EXPECT_EQ(alloc_sweep::stopCounting(), 0u);
}

// The stand-in's folder goes at the end of a run, which may be where memory
// ran out: nested folders, files and a link, the link's target kept.
TEST(FolderRemovalTest, RemovesATreeWithoutAllocatingAndFollowsNoLink) {
  char pattern[] = "/tmp/w38-removal-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string root = pattern, kept = root + "-kept";
  ASSERT_TRUE(testhost::writeFile(kept + "/target.txt", "kept"));
  for (const char* file : {"a.txt", "zel/b.txt", "zel/include/Models/c.mdl", "zel/include/Models/d.res"})
    ASSERT_TRUE(testhost::writeFile(root + "/" + file, "x"));
  for (int i = 0; i < 300; ++i) ASSERT_TRUE(testhost::writeFile(root + "/many/" + std::to_string(i), "y"));
  ASSERT_EQ(symlink(kept.c_str(), (root + "/zel/link").c_str()), 0);

  alloc_sweep::startCounting(Every());
  const bool removed = testhost::removeFolderTree(root.c_str());
  EXPECT_EQ(alloc_sweep::stopCounting(), 0u);
  EXPECT_TRUE(removed);
  EXPECT_FALSE(std::filesystem::exists(root));
  EXPECT_TRUE(testhost::fileExists(kept + "/target.txt"));
  std::error_code ec;
  std::filesystem::remove_all(kept, ec);
}

TEST(PointerTableTest, APutWithoutMemoryToGrowLeavesTheTableAsItWas) {
  std::vector<char> keys(64 * 16);
  testhost::PointerTable<int> table;
  size_t i = 0;
  // Filled up to its growth: 16 slots hold 8 keys.
  for (; i < 8; ++i) ASSERT_TRUE(table.put(&keys[16 * i], static_cast<int>(i)));
  alloc_sweep::startCounting(Every());
  const bool put = table.put(&keys[16 * i], 99);
  const bool reserved = table.reserveOne();
  alloc_sweep::stopCounting();
  EXPECT_FALSE(put);
  EXPECT_FALSE(reserved);
  EXPECT_EQ(table.size(), 8u);
  EXPECT_EQ(table.find(&keys[16 * i]), nullptr);
  for (size_t k = 0; k < 8; ++k) ASSERT_EQ(*table.find(&keys[16 * k]), static_cast<int>(k));
  EXPECT_TRUE(table.put(&keys[16 * i], 99));
  EXPECT_EQ(*table.find(&keys[16 * i]), 99);
}

class HostBookkeepingTest : public testhost::HostTest {};

// Blocks handed out until the allocator's record of them must grow: that
// block is refused as one without memory. Many freed at once until the
// record of frees must grow: the block is freed all the same, and a second
// free of it is still a fault.
TEST_F(HostBookkeepingTest, ABlockItCannotRecordIsRefusedAndAFreeItCannotRecordStillFrees) {
  std::vector<void*> blocks;
  blocks.reserve(100000);  // the test's own pushes allocate nothing while counted
  alloc_sweep::startCounting(Every());
  bool refused = false;
  while (!refused && blocks.size() < 100000) {
    void* p = zelAllocate(8);
    refused = p == nullptr;
    if (p) blocks.push_back(p);
  }
  alloc_sweep::stopCounting();
  EXPECT_TRUE(refused);
  EXPECT_EQ(h.liveBlockCount(), blocks.size());
  EXPECT_EQ(h.memoryShortfalls(), 1u);

  while (blocks.size() < 50000) blocks.push_back(zelAllocate(8));
  void* unrecorded = nullptr;
  alloc_sweep::startCounting(Every());
  for (void* p : blocks) {
    const uint64_t before = h.memoryShortfalls();
    zelFree(p);
    if (!unrecorded && h.memoryShortfalls() != before) unrecorded = p;
  }
  alloc_sweep::stopCounting();
  EXPECT_EQ(h.liveBlockCount(), 0u);
  ASSERT_NE(unrecorded, nullptr) << "no free needed a larger record";
  zelFree(unrecorded);
  const std::vector<std::string> faults = h.takeErrors();
  ASSERT_EQ(faults.size(), 1u);
  EXPECT_NE(faults[0].find("free of memory the host allocator did not hand out"), std::string::npos)
      << faults[0];
}

// The record of a library's block is made room for when it asks: a new
// that could not be tracked is refused, and the refusal is one the
// stand-in chose. The blocks are addresses only, never used.
TEST_F(HostBookkeepingTest, ALibraryNewItCannotRecordIsRefused) {
  auto block = [](size_t i) { return reinterpret_cast<void*>(uintptr_t{1} << 20 | i << 4); };
  const size_t liveBefore = testhost::liveLibraryNews();
  size_t made = 0;
  bool refused = false;
  alloc_sweep::startCounting(Every());
  while (made < 100000 && !refused) {
    if (PlatformHostAllocation(kPlatformNewAsk, nullptr, 8) != 0) {
      PlatformHostAllocation(kPlatformNewRefused, nullptr, 8);
      refused = true;
    } else {
      PlatformHostAllocation(kPlatformNewMade, block(made++), 8);
    }
  }
  alloc_sweep::stopCounting();
  EXPECT_TRUE(refused);
  EXPECT_EQ(h.memoryShortfalls(), 1u);
  EXPECT_EQ(testhost::faultsNotReturned(), 0u);
  EXPECT_EQ(testhost::liveLibraryNews(), liveBefore + made);
  for (size_t i = 0; i < made; ++i) PlatformHostAllocation(kPlatformDeleted, block(i), 0);
  EXPECT_EQ(testhost::liveLibraryNews(), liveBefore);
  EXPECT_TRUE(h.takeErrors().empty());
}

// The stand-in's folder is made only once its name has a place to be kept:
// with each allocation of the tree's making failed in turn, whatever folder
// was made is one the host knows, and goes with its reset.
TEST_F(HostBookkeepingTest, AFolderOfTheStandInIsNeverOneItCannotName) {
  char tmp[] = "/tmp/w38-tmpdir-XXXXXX";
  ASSERT_NE(mkdtemp(tmp), nullptr);
  const char* before = std::getenv("TMPDIR");
  const std::string kept = before ? before : "";
  setenv("TMPDIR", tmp, 1);
  uint64_t failed = 1;
  for (uint64_t n = 1; failed && n < 100; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    h.reset();
    Failures one;
    one.nth = n;
    std::string why;
    alloc_sweep::startCounting(one);
    try {
      testhost::makeTestTree(&why);
    } catch (const std::bad_alloc&) {
    }
    failed = alloc_sweep::failedSinceStart();
    alloc_sweep::stopCounting();
    h.reset();
    EXPECT_TRUE(std::filesystem::is_empty(tmp));
  }
  EXPECT_EQ(failed, 0u) << "the tree's making never got through";
  if (before)
    setenv("TMPDIR", kept.c_str(), 1);
  else
    unsetenv("TMPDIR");
  std::error_code ec;
  std::filesystem::remove_all(tmp, ec);
}

}  // namespace
}  // namespace runner_test
