// Blocks served by the test executable (testhost/testblocks.h).
#include "testhost/testblocks.h"

#include <memory>
#include <unordered_map>
#include <vector>

#include "semiauto/transfer_records.h"
#include "testhost/exports.h"
#include "testhost/host_internal.h"

namespace testhost {

// A test block's library and handler, in one line. The handler is called
// where it lies, without a copy: a handler replaced while it runs gets a new
// record, and the old one is kept until no handler runs.
struct alignas(64) TestBlockRec {
  TestHandler handler;
  TestLibrary library;
  int running = 0;
};

namespace {

struct TestBlocks {
  // By block handle: handles are never handed out twice.
  std::unordered_map<ZelHandle, std::unique_ptr<TestBlockRec>> byHandle;
  int running = 0;  // handler calls under way, of any block
  // Records replaced or forgotten by a reset while their handler ran.
  std::vector<std::unique_ptr<TestBlockRec>> retired;
};

TestBlocks& testBlocks() {
  static TestBlocks blocks;
  return blocks;
}

int32_t ZELEXPORTCALL testBlockEntry(int32_t mode, BlockData* data, void* ext) {
  if (mode != 15 || !data || !ext) return 0;
  Block* b = findBlock(data->Handle);
  TestBlockRec* rec = b ? b->test : nullptr;
  if (!rec) return 0;
  const FunctionCallData* call = static_cast<const FunctionCallData*>(ext);
  if (!rec->library.knows(call->FunctionId) || !rec->handler) return 0;
  TestCall c;
  c.block = b;
  c.handle = data->Handle;
  c.data = data;
  c.functionId = call->FunctionId;
  c.record = call->Data;
  TestBlocks& all = testBlocks();
  ++rec->running;
  ++all.running;
  const int32_t result = rec->handler(c);
  --rec->running;
  if (--all.running == 0) all.retired.clear();
  return result;
}

}  // namespace

void resetTestBlocks() {
  TestBlocks& all = testBlocks();
  for (auto& entry : all.byHandle)
    if (entry.second->running) all.retired.push_back(std::move(entry.second));
  all.byHandle.clear();
}

TestLibrary::TestLibrary()
    : isFuncSource(zelRegisterFunction(W38_FN_IS_FUNC_SOURCE)),
      acceptFunction(zelRegisterFunction(W38_FN_ACCEPT_FUNCTION)),
      acceptParameter(zelRegisterFunction(W38_FN_ACCEPT_PARAMETER)),
      isParamTransferred(zelRegisterFunction(W38_FN_IS_PARAM_TRANSFERRED)),
      checkParamTransfer(zelRegisterFunction(W38_FN_CHECK_PARAM_TRANSFER)) {}

bool TestLibrary::knows(int32_t id) const {
  return id != 0 && (id == isFuncSource || id == acceptFunction || id == acceptParameter ||
                     id == isParamTransferred || id == checkParamTransfer);
}

Block* createTestBlock(const TestLibrary& library, const BlockTypeInfo& type,
                       TestHandler handler) {
  // The record is made before the block, and the block is destroyed when
  // the record cannot be kept: a lack of memory leaves no block behind
  // that nothing would destroy, nor one whose record has gone.
  std::unique_ptr<TestBlockRec> rec(new TestBlockRec);
  rec->library = library;
  rec->handler = std::move(handler);
  TestBlockRec* kept = rec.get();
  Block* b = host().createBlock(testBlockEntry, type);
  if (!b) return nullptr;
  try {
    testBlocks().byHandle.emplace(b->handle, std::move(rec));
  } catch (...) {
    host().destroyBlock(b);
    throw;
  }
  b->test = kept;
  return b;
}

void setTestHandler(Block* block, TestHandler handler) {
  if (!block) return;
  auto it = testBlocks().byHandle.find(block->handle);
  if (it == testBlocks().byHandle.end()) {
    hostFault("setTestHandler: not a test block");
    return;
  }
  if (!it->second->running) {
    it->second->handler = std::move(handler);
    return;
  }
  std::unique_ptr<TestBlockRec> fresh(new TestBlockRec);
  fresh->library = it->second->library;
  fresh->handler = std::move(handler);
  block->test = fresh.get();
  testBlocks().retired.push_back(std::move(it->second));
  it->second = std::move(fresh);
}

}  // namespace testhost
