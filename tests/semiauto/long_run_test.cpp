// Long runs through the stand-in host: many rounds of transfers along a
// chain, a value and a function round a ring of a thousand blocks, and a
// search of a million steps. Every round must cost the host the same calls
// and leave the memory as the round before left it.
#include <malloc.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "semiauto/transfer_records.h"
#include "testhost/scheme.h"
#include "tests/semiauto/transfer_fixture.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define W38_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define W38_TEST_ASAN 1
#endif
#ifdef W38_TEST_ASAN
// The sanitizer's allocator statistics (its allocator_interface.h).
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);
#endif

namespace semiauto_test {
namespace {

// Bytes of the process heap in use: the libraries' own allocations (list
// and queue nodes) as well as everything else.
size_t HeapInUse() {
#ifdef W38_TEST_ASAN
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

// What a round cost the host (service calls), and the memory it left: the
// host's and the process heap.
struct RoundCost {
  uint64_t serviceCalls = 0;
  size_t liveBytes = 0;
  size_t liveBlocks = 0;
  size_t heap = 0;
  bool operator==(const RoundCost& o) const {
    return serviceCalls == o.serviceCalls && liveBytes == o.liveBytes &&
           liveBlocks == o.liveBlocks && heap == o.heap;
  }
};

class LongRunTest : public TransferTest {
 protected:
  // Runs round(k) for k = 1..rounds; from the third round on, each must
  // cost what the second did (the first registers names at first use). The
  // process heap is compared when compareHeap is set.
  void ExpectFlatRounds(int rounds, bool compareHeap, const std::function<void(int)>& round) {
    RoundCost baseline;
    for (int k = 1; k <= rounds; ++k) {
      deliveries.clear();
      deliveredEnds.clear();
      h.clearEvents();
      const uint64_t before = h.totalServiceCalls();
      round(k);
      if (HasFatalFailure()) return;
      RoundCost cost;
      cost.serviceCalls = h.totalServiceCalls() - before;
      cost.liveBytes = h.liveBytes();
      cost.liveBlocks = h.liveBlockCount();
      cost.heap = compareHeap ? HeapInUse() : 0;
      if (k == 2) {
        baseline = cost;
      } else if (k > 2) {
        ASSERT_TRUE(cost == baseline)
            << "round " << k << ": " << cost.serviceCalls << " calls, " << cost.liveBytes
            << " bytes in " << cost.liveBlocks << " blocks, heap " << cost.heap
            << "; round 2: " << baseline.serviceCalls << ", " << baseline.liveBytes << ", "
            << baseline.liveBlocks << ", " << baseline.heap;
      }
    }
  }
};

TEST_F(LongRunTest, AHundredRoundsAlongTwoHundredBlocks) {
  std::vector<Node*> chain = Chain(200);
  Refresh();
  ExpectFlatRounds(100, true, [&](int k) {
    Send(chain[0], k);
    ASSERT_EQ(deliveries.size(), 199u);
    ASSERT_EQ(chain.back()->x.Get(), k);
  });
  EXPECT_EQ(maxActive, 1);
}

// A value sent round a ring comes back to its sender, whose own connection
// feeds it, and stops there.
TEST_F(LongRunTest, AValueRoundARingOfAThousandBlocks) {
  std::vector<Node*> ring = Chain(1000, true);
  Refresh();
  ExpectFlatRounds(3, true, [&](int k) {
    Send(ring[0], k);
    ASSERT_EQ(deliveries.size(), 1000u);
    ASSERT_EQ(deliveries.back(), ring[0]->handle);
    ASSERT_EQ(ring.back()->x.Get(), k);
  });
  EXPECT_EQ(ring[0]->changes, 0);
  EXPECT_EQ(maxActive, 1);
}

// A function handed on after loading goes round a ring of SimpleCalc blocks
// in the originator's one loop: each block takes it (its own text, so
// without the tool), the originator takes it back and hands it on once
// more, and the block after it sees the transfer a second time: a ring.
// Every delivery frees a host text, and the stand-in remembers each freed
// address until it is handed out again, so the process heap is not compared
// here; the host's memory holds the texts.
TEST_F(LongRunTest, AFunctionRoundARingOfAThousandBlocks) {
  h.recordEvents();
  testhost::Library* lib = h.loadLibrary(SIMPLECALC4_PATH);
  ASSERT_NE(lib, nullptr) << h.lastLoadError();
  std::vector<Block*> ring;
  for (int i = 0; i < 1000; ++i) {
    ring.push_back(h.createBlock(lib, *testhost::builtinBlockType("simplecalc4-model")));
    ASSERT_EQ(h.initBlock(ring.back()), 0);
  }
  scheme.connectChain(ring, "FuncOut", "FuncIn", true);
  ExpectFlatRounds(3, false, [&](int) {
    h.setSystemInt(2, 11);
    h.loadText(ring[0], "");
    h.setSystemInt(2, 0);
    size_t accepted = 0;
    for (const testhost::Event& e : h.events("zelCallBlockFunction"))
      accepted += e.text == W38_FN_ACCEPT_FUNCTION;
    ASSERT_EQ(accepted, 1001u);
    h.call(ring[1], 17);
    ASSERT_EQ(h.eventCount("zelBlockMessageBox"), 1u);
  });
  for (Block* b : ring) h.destroyBlock(b);
  EXPECT_TRUE(h.unloadLibrary(lib));
}

// One search of argmax4-model over a million grid points, one point per
// step: every stretch of 100,000 steps of the scan costs the host the same
// calls and leaves the same memory. One value of gamma, so that the
// arg-max table, which grows by a row per value, stays one row.
TEST_F(LongRunTest, ASearchOfAMillionSteps) {
  h.setClock(0);
  testhost::Library* lib = h.loadLibrary(ARGMAX4_PATH);
  ASSERT_NE(lib, nullptr) << h.lastLoadError();
  Block* b = h.createBlock(lib, *testhost::builtinBlockType("argmax4-model"));
  ASSERT_EQ(h.initBlock(b), 0);
  h.loadText(b, "zelbmodsetupparameters begin var tactcount_setup 1 end");
  h.setVar(b, "FuncInputsChanged", 1);
  const std::pair<const char*, double> grid[] = {
      {"y_min", 0.0},     {"y_max", 999999.0}, {"y_step", 1.0}, {"gamma_min", 0.5},
      {"gamma_max", 0.5}, {"gamma_step", 0.1}, {"r", 1e5}};
  for (const auto& v : grid) h.setVar(b, v.first, v.second);
  h.call(b, 10);
  const int64_t stretch = 100000;
  int64_t steps = 0;
  ExpectFlatRounds(9, true, [&](int) {
    for (int64_t k = 0; k < stretch; ++k, ++steps) {
      if (h.getVar(b, "Start") == 0) FAIL() << "the search ended after " << steps << " steps";
      h.setVar(b, "Start", 0);
      h.call(b, 2);
    }
  });
  while (h.getVar(b, "Start") != 0 && steps < 2 * 1000000) {
    h.setVar(b, "Start", 0);
    h.call(b, 2);
    ++steps;
  }
  EXPECT_GE(steps, 1000000);
  EXPECT_EQ(h.getVar(b, "SearchFinished"), 1);
  EXPECT_EQ(h.getVar(b, "SearchFailed"), 0);
  EXPECT_EQ(h.getVar(b, "FirstMaxY"), 50000.0);
  h.destroyBlock(b);
  EXPECT_TRUE(h.unloadLibrary(lib));
}

}  // namespace
}  // namespace semiauto_test
