// Handles and addresses the host looks up at every call: a live one reaches
// its block or object, anything else is a host fault and reaches nothing.
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "testhost/exports.h"
#include "testhost/gtest/host_test.h"
#include "testhost/objects.h"
#include "testhost/pointer_table.h"
#include "testhost/testblocks.h"
#include "tests/testhost/test_block.h"

namespace testhost {
namespace {

using HandlesTest = HostTest;

ZelHandle offset(ZelHandle h, intptr_t by) {
  return reinterpret_cast<ZelHandle>(reinterpret_cast<uintptr_t>(h) + by);
}

// The only fault of the last call, "" when there was none or several.
std::string onlyFault(Host& h) {
  const std::vector<std::string> errors = h.takeErrors();
  return errors.size() == 1 ? errors[0] : std::string();
}

TEST_F(HandlesTest, BlockHandlesTheHostDoesNotKnowAreFaults) {
  int calls = 0;
  ScopedBehaviour counting([&](int32_t mode, BlockData*, void*) {
    if (mode == 15) ++calls;
    return 7;
  });
  Block* stale = h.createBlock(TestEntry, SmallType());
  const ZelHandle beforeReset = h.handle(stale);
  h.reset();
  Block* gone = h.createBlock(TestEntry, SmallType());
  Block* live = h.createBlock(TestEntry, SmallType());
  Block* newest = h.createBlock(TestEntry, SmallType());
  const ZelHandle goneHandle = h.handle(gone);
  h.destroyBlock(gone);
  const ZelObject list = zelBCLCreateList(0, 0, 0);
  int local = 0;

  EXPECT_EQ(zelCallBlockFunction(h.handle(live), 1, nullptr), 7);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(h.errorCount(), 0u);

  const struct {
    const char* what;
    ZelHandle handle;
  } cases[] = {
      {"null", nullptr},
      {"destroyed block", goneHandle},
      {"from before a reset", beforeReset},
      {"between two handles", offset(h.handle(live), 8)},
      {"past the newest", offset(h.handle(newest), 16)},
      {"a host object", list},
      {"an address", &local},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(zelCallBlockFunction(c.handle, 1, nullptr), 0);
    EXPECT_EQ(onlyFault(h), "zelCallBlockFunction: unknown block handle");
    EXPECT_EQ(h.blockByHandle(c.handle), nullptr);
  }
  EXPECT_EQ(calls, 1);

  // Block records by address: a destroyed one, or any other address, is
  // not a block either.
  EXPECT_EQ(h.call(gone, 15), 0);
  EXPECT_EQ(onlyFault(h), "call: not a block of the host");
  EXPECT_EQ(h.callFunction(reinterpret_cast<Block*>(&local), 1, nullptr), 0);
  EXPECT_EQ(onlyFault(h), "call: not a block of the host");
  EXPECT_EQ(calls, 1);
  zelDeleteObject(list);
}

TEST_F(HandlesTest, ObjectHandlesTheHostDoesNotKnowAreFaults) {
  const ZelObject beforeReset = zelBCLCreateList(0, 0, 0);
  h.reset();
  Block* block = h.createBlock(TestEntry, SmallType());
  const ZelObject gone = zelBCLCreateList(0, 0, 0);
  const ZelObject live = zelBCLCreateList(0, 0, 0);
  const ZelObject newest = zelBCLCreateList(0, 0, 0);
  zelDeleteObject(gone);
  ASSERT_EQ(zelBCLAddBlock(live, h.handle(block), 0), 0);

  int32_t n = -1;
  ZelHandle* listed = zelGetObjectArray(live, 0, 0, &n);
  ASSERT_EQ(n, 1);
  EXPECT_EQ(listed[0], h.handle(block));
  EXPECT_EQ(h.errorCount(), 0u);

  const struct {
    const char* what;
    ZelObject handle;
    const char* fault;
  } cases[] = {
      {"null", nullptr, "zelGetObjectArray: null object"},
      {"deleted", gone, "zelGetObjectArray: not a live host object"},
      {"from before a reset", beforeReset, "zelGetObjectArray: not a live host object"},
      {"between two handles", offset(live, 8),
       "zelGetObjectArray: not a live host object"},
      {"past the newest", offset(newest, 0x10),
       "zelGetObjectArray: not a live host object"},
      {"a block handle", h.handle(block),
       "zelGetObjectArray: not a live host object"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    n = -1;
    EXPECT_EQ(zelGetObjectArray(c.handle, 0, 0, &n), nullptr);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(onlyFault(h), c.fault);
  }
  // The objects still alive are reported in the order they were made.
  std::vector<const HostObject*> alive = liveObjects();
  EXPECT_EQ(alive.size(), 2u);
  zelDeleteObject(live);
  zelDeleteObject(newest);
  EXPECT_TRUE(liveObjects().empty());
  zelDeleteObject(live);  // twice
  EXPECT_EQ(onlyFault(h), "zelDeleteObject: not a live host object");
}

// A handler that replaces itself goes on with its own state; the next call,
// nested in it or after it, reaches the new handler.
TEST_F(HandlesTest, TestHandlerReplacedWhileItRunsFinishesItsCall) {
  TestLibrary lib;
  const BlockTypeInfo type = {"t", "{D}", {"x"}};
  std::vector<std::string> seen;
  Block* b = nullptr;
  const std::string mine(64, 'a');  // held by the handler, on the heap
  b = createTestBlock(lib, type, [&, mine](const TestCall& c) {
    setTestHandler(b, [&](const TestCall&) {
      seen.push_back("new");
      return 2;
    });
    EXPECT_EQ(zelCallBlockFunction(c.handle, lib.acceptParameter, nullptr), 2);
    seen.push_back(mine.substr(0, 3));  // the first handler's own copy
    return 1;
  });
  EXPECT_EQ(zelCallBlockFunction(h.handle(b), lib.acceptParameter, nullptr), 1);
  EXPECT_EQ(zelCallBlockFunction(h.handle(b), lib.acceptParameter, nullptr), 2);
  EXPECT_EQ(seen, (std::vector<std::string>{"new", "aaa", "new"}));
  // An id the block's library did not register does not reach it.
  EXPECT_EQ(zelCallBlockFunction(h.handle(b), lib.acceptParameter + 100, nullptr), 0);
  EXPECT_EQ(seen.size(), 3u);
}

TEST_F(HandlesTest, VariablesByIndexAreThoseByName) {
  Block* b = h.createBlock(TestEntry, SmallType());
  const int d = h.varIndex(b, "d");
  const int i = h.varIndex(b, "i");
  h.setVar(b, d, 2.5);
  h.setVar(b, i, -7);
  EXPECT_EQ(h.getVar(b, "d"), 2.5);
  EXPECT_EQ(h.getVar(b, i), -7);
  EXPECT_EQ(h.errorCount(), 0u);

  EXPECT_EQ(h.getVar(b, 7), 0.0);
  EXPECT_EQ(onlyFault(h), "getVar: no variable #7 in small");
  h.setVar(b, -1, 1.0);
  EXPECT_EQ(onlyFault(h), "setVar: no variable #-1 in small");
  h.setVar(b, h.varIndex(b, "md"), 1.0);
  EXPECT_EQ(onlyFault(h), "setVar: md is a matrix");
  h.setVar(b, i, 1e10);
  EXPECT_NE(onlyFault(h).find("setVar: i cannot hold"), std::string::npos);
}

// The address table against a std::unordered_map over a long random run of
// puts and erases on keys that crowd the same slots.
TEST(PointerTableTest, AgreesWithAMapThroughPutsAndErases) {
  std::vector<char> arena(64 * 1024);
  std::mt19937 rng(12345);
  for (size_t keys : {3u, 40u, 700u}) {
    SCOPED_TRACE(keys);
    PointerTable<int> table;
    std::unordered_map<const void*, int> map;
    for (int step = 0; step < 60000; ++step) {
      const void* key = &arena[16 * (rng() % keys)];
      const int value = static_cast<int>(rng() % 1000);
      switch (rng() % 3) {
        case 0:
          table.put(key, value);
          map[key] = value;
          break;
        case 1:
          ASSERT_EQ(table.erase(key), map.erase(key) == 1);
          break;
        default: {
          const int* found = table.find(key);
          auto it = map.find(key);
          ASSERT_EQ(found != nullptr, it != map.end());
          if (found) {
            ASSERT_EQ(*found, it->second);
          }
        }
      }
      ASSERT_EQ(table.size(), map.size());
    }
    size_t visited = 0;
    table.forEach([&](const void* key, int value) {
      ++visited;
      EXPECT_EQ(map.at(key), value);
    });
    EXPECT_EQ(visited, map.size());
    for (auto& entry : map) EXPECT_TRUE(table.erase(entry.first));
    EXPECT_EQ(table.size(), 0u);
    EXPECT_EQ(table.find(&arena[0]), nullptr);
  }
}

}  // namespace
}  // namespace testhost
