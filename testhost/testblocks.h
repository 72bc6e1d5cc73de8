#pragma once
// Blocks whose model lives in the test executable: they answer the
// inter-block function call (mode 15) with a handler the test supplies, so
// that transfers can be driven before any block kind exists. Each block
// belongs to a test library, which registers the inter-block function names
// with the host as a model library does when it is loaded; a block answers
// only the ids its library registered, like a real library's dispatch.
#include <cstdint>
#include <functional>

#include "testhost/testhost.h"

namespace testhost {

class TestLibrary {
 public:
  // Registers the five inter-block function names, in load order.
  TestLibrary();
  bool knows(int32_t functionId) const;

  int32_t isFuncSource = 0;
  int32_t acceptFunction = 0;
  int32_t acceptParameter = 0;
  int32_t isParamTransferred = 0;
  int32_t checkParamTransfer = 0;
};

// One mode-15 call of a test block.
struct TestCall {
  Block* block = nullptr;
  ZelHandle handle = nullptr;
  BlockData* data = nullptr;
  int32_t functionId = 0;
  void* record = nullptr;
};
typedef std::function<int32_t(const TestCall&)> TestHandler;

// A block of the type, served by the test executable: mode 15 with an id
// the library knows goes to the handler (its result is the call's result);
// every other call returns 0. No call is made at creation.
Block* createTestBlock(const TestLibrary& library, const BlockTypeInfo& type,
                       TestHandler handler);
void setTestHandler(Block* block, TestHandler handler);

}  // namespace testhost
