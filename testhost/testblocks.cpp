// Blocks served by the test executable (testhost/testblocks.h).
#include "testhost/testblocks.h"

#include <unordered_map>

#include "semiauto/transfer_records.h"
#include "testhost/exports.h"
#include "testhost/host_internal.h"

namespace testhost {
namespace {

struct TestBlockRec {
  TestLibrary library;
  TestHandler handler;
};

// By block handle: handles are never handed out twice.
std::unordered_map<ZelHandle, TestBlockRec>& testBlocks() {
  static std::unordered_map<ZelHandle, TestBlockRec> map;
  return map;
}

int32_t ZELEXPORTCALL testBlockEntry(int32_t mode, BlockData* data, void* ext) {
  if (mode != 15 || !data || !ext) return 0;
  auto it = testBlocks().find(data->Handle);
  if (it == testBlocks().end()) return 0;
  const FunctionCallData* call = static_cast<const FunctionCallData*>(ext);
  if (!it->second.library.knows(call->FunctionId) || !it->second.handler) return 0;
  TestCall c;
  c.block = findBlock(data->Handle);
  c.handle = data->Handle;
  c.data = data;
  c.functionId = call->FunctionId;
  c.record = call->Data;
  // A copy: the handler may replace itself while it runs.
  TestHandler handler = it->second.handler;
  return handler(c);
}

}  // namespace

void resetTestBlocks() { testBlocks().clear(); }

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
  Block* b = host().createBlock(testBlockEntry, type);
  if (b) testBlocks()[b->handle] = TestBlockRec{library, std::move(handler)};
  return b;
}

void setTestHandler(Block* block, TestHandler handler) {
  if (!block) return;
  auto it = testBlocks().find(block->handle);
  if (it == testBlocks().end()) {
    hostFault("setTestHandler: not a test block");
    return;
  }
  it->second.handler = std::move(handler);
}

}  // namespace testhost
