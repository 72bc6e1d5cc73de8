// Saved texts into each of the five deliverables: a block loads any text
// (its setup parameters and its model text, under any of the host's load
// states), saves, loads what it saved, and saves again: the two saves agree,
// and a fresh block of the type that loads the first save saves it back the
// same. Then the block runs a few steps with what it loaded.
#include <cstdio>
#include <string>

#include "fuzz/harness.h"
#include "testhost/scheme.h"

namespace {

using w38fuzz::fail;

// The host's system integers 2 (load and save state) and 14 (save kind).
void setState(int32_t state, int32_t saveKind) {
  testhost::host().setSystemInt(2, state);
  testhost::host().setSystemInt(14, saveKind);
}

std::string saveWithModel(testhost::Block* b) {
  setState(10, 4);
  return testhost::host().saveText(b);
}

void loadWithModel(testhost::Block* b, const std::string& text) {
  setState(9, 0);
  testhost::host().loadText(b, text);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  w38fuzz::loadDeliverables();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const int32_t kStates[] = {0, 9, 10, 11};
  static const int32_t kSaveKinds[] = {0, 4, 5, 6};
  w38fuzz::beginInput();
  testhost::Host& h = testhost::host();
  w38fuzz::prepareModelFiles();
  w38fuzz::Bytes in(data, size);
  const std::vector<std::string>& types = w38fuzz::deliverableTypes();
  const std::string type = types[in.below(static_cast<uint32_t>(types.size()))];
  const int32_t state = kStates[in.below(4)];
  const int32_t saveKind = kSaveKinds[in.below(4)];
  const uint8_t options = in.byte();
  const std::string text = in.rest();

  testhost::Block* b = w38fuzz::newBlock(type, "b");
  if (options & 1) {
    // A receiver of the block's function, for the hand-over after loading.
    testhost::Block* r = w38fuzz::newBlock(types[(options >> 4) % types.size()], "r");
    testhost::scheme().connect(b, "FuncOut", r, "FuncIn");
  }
  if (options & 2) h.blockData(b)->Flags |= 0x2;  // no start after loading

  setState(state, saveKind);
  h.loadText(b, text);
  const std::string first = saveWithModel(b);
  if (w38fuzz::showing()) std::fprintf(stderr, "saved:\n%s\n", first.c_str());
  loadWithModel(b, first);
  const std::string second = saveWithModel(b);
  if (first != second)
    fail("a loaded save saves differently:\n" + first + "\n--- then ---\n" + second);
  testhost::Block* fresh = w38fuzz::newBlock(type, "fresh");
  loadWithModel(fresh, first);
  const std::string third = saveWithModel(fresh);
  if (third != first)
    fail("a fresh block saves what it loaded differently:\n" + first + "\n--- then ---\n" + third);
  h.destroyBlock(fresh);

  setState(0, 0);
  w38fuzz::setSmallRanges(b);
  w38fuzz::capStepWork(b);
  w38fuzz::run(b, 12);
  w38fuzz::endInput();
  return 0;
}
