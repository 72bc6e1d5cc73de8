#pragma once
// A block type whose entry point lives in the test: each test says what the
// block does when called.
#include <functional>

#include "testhost/testhost.h"

namespace testhost {

using BlockBehaviour = std::function<int32_t(int32_t mode, BlockData* block, void* ext)>;

// What TestEntry does; reset to "answer 0" by ScopedBehaviour's destructor.
inline BlockBehaviour& CurrentBehaviour() {
  static BlockBehaviour behaviour;
  return behaviour;
}

extern "C" inline int32_t ZELEXPORTCALL TestEntry(int32_t mode, BlockData* block, void* ext) {
  BlockBehaviour& b = CurrentBehaviour();
  return b ? b(mode, block, ext) : 0;
}

struct ScopedBehaviour {
  explicit ScopedBehaviour(BlockBehaviour b) { CurrentBehaviour() = std::move(b); }
  ~ScopedBehaviour() { CurrentBehaviour() = nullptr; }
};

// A small type with one cell of each kind and two matrices.
inline BlockTypeInfo SmallType() {
  return {"small", "{SHIDMDMLC}", {"s", "h", "i", "d", "md", "ml", "c"}};
}

}  // namespace testhost
