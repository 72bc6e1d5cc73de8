#pragma once
// What every fuzz target shares: the stand-in host made fresh for each
// input, the deliverables loaded once, and the end of an input that broke
// an invariant (reported, then abort(), so that libFuzzer keeps the input).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "testhost/testhost.h"

namespace w38fuzz {

// The block types of the five deliverables, in their usual order.
const std::vector<std::string>& deliverableTypes();
// A deliverable's library file (built with the fuzz target).
std::string deliverablePath(const std::string& type);
// Loads the five deliverables for the rest of the process, outside any
// input, so that no input's end unloads them (libFuzzer keeps reading the
// coverage counters of every library it has seen). From the target's
// LLVMFuzzerInitialize.
void loadDeliverables();
// The loaded deliverable of the block type.
testhost::Library* deliverable(const std::string& type);

// Start of an input: the host as fresh as at the start of a test, the fake
// clock at 0. A fault the host detects from here on ends the input at once.
void beginInput();
// End of an input: the blocks left are destroyed as the host destroys them;
// a fault, a leak of the host allocator or a file or object left behind
// breaks the invariant.
void endInput();
// True when W38FUZZ_SHOW is set: the targets then print what an input did
// (for a look at one input, not while fuzzing).
bool showing();
// Reports a broken invariant and ends the process.
[[noreturn]] void fail(const std::string& what);

// ---- blocks of the deliverables ---------------------------------------------
// The model templates of both kinds where the blocks read them, and the
// stand-in tool installed (the libraries keep what they found about it).
void prepareModelFiles();
// The tool's model text of a block of the type with the function text.
std::string modelText(const std::string& type, const std::string& functionText);
// A block of the deliverable: created, its variables checked, every function
// input ready, and a model file of its own ("<name>.mdl") holding the
// built-in function of its instance. *modelPath: that file's full path.
testhost::Block* newBlock(const std::string& type, const std::string& name,
                          std::string* modelPath = nullptr);
// Small ranges and inputs, so that an ArgMax search ends in a few steps.
void setSmallRanges(testhost::Block* b);
// The bound of a setting that multiplies the work of one step; false for
// the other settings.
bool stepWorkCap(const std::string& setting, double* bound);
// Lowers the settings that multiply the work of one step (the iterations
// per step, the refinement cycles, the temporary data) to small bounds, as
// loaded from a setup text; the others stay.
void capStepWork(testhost::Block* b);
// The calculation start, then steps as the host makes them (Start cleared,
// mode 2) while the block asks for them, at most maxSteps.
int run(testhost::Block* b, int maxSteps);

// Reads the fuzz input from the front; past the end every read gives zeros
// or empty texts, so that any input is a complete script.
class Bytes {
 public:
  Bytes(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
  bool empty() const { return p_ == end_; }
  size_t left() const { return static_cast<size_t>(end_ - p_); }
  uint8_t byte() { return p_ < end_ ? *p_++ : 0; }
  // An integer in [0, n) (n > 0) from as few bytes as it needs.
  uint32_t below(uint32_t n);
  bool flag() { return byte() & 1; }
  int32_t int32();
  double real();  // any double, NaN and infinities included
  // A text of up to max bytes: a length byte pair, then the bytes (a NUL
  // ends it early when noNul).
  std::string text(size_t max, bool noNul = true);
  // The rest of the input.
  std::string rest();

 private:
  const uint8_t* p_;
  const uint8_t* end_;
};

}  // namespace w38fuzz
