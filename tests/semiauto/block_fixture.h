#pragma once
// Tests of the model-file, appearance and show-block operations: the
// library's service table is bound to the stand-in's exports, and a block of
// the test executable stands for a block of either kind. Its calls go to
// onCall, so that operations that only work inside a call of the host (the
// saved data of mode 53) run where the host expects them.
#include <gtest/gtest.h>

#include <functional>

#include "framework/binding.h"
#include "framework/services.h"
#include "testhost/gtest/host_test.h"
#include "testhost/testhost.h"

namespace semiauto_test {

class BlockTest : public testhost::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    static const bool bound = BindHostServices();
    ASSERT_TRUE(bound);
    onCall() = nullptr;
    block = NewBlock();
    handle = h.handle(block);
  }
  void TearDown() override {
    onCall() = nullptr;
    HostTest::TearDown();
  }

  static testhost::Block* NewBlock() {
    static const testhost::BlockTypeInfo type = {"probe", "{SD}", {"Start", "x"}};
    return testhost::host().createBlock(&Entry, type);
  }

  // What the block does when the host calls it (mode, ext).
  static std::function<int32_t(int32_t, void*)>& onCall() {
    static std::function<int32_t(int32_t, void*)> f;
    return f;
  }

  testhost::Block* block = nullptr;
  ZelHandle handle = nullptr;

 private:
  static int32_t ZELEXPORTCALL Entry(int32_t mode, BlockData*, void* ext) {
    return onCall() ? onCall()(mode, ext) : 0;
  }
};

}  // namespace semiauto_test
