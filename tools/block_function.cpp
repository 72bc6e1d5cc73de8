// A block's function as it sends it over FuncOut (tools/block_function.h).
#include "tools/block_function.h"

#include <cstddef>
#include <new>

#include "semiauto/transfer_records.h"
#include "testhost/simulation.h"
#include "testhost/testblocks.h"
#include "testhost/testhost.h"

namespace w38run {

namespace {

// The block kinds send their function on this call mode (the host's
// "send the function" command).
constexpr int32_t kModeSendFunction = 32;

const testhost::BlockTypeInfo& receiverType() {
  static const testhost::BlockTypeInfo type = {"function receiver", "{C}", {"FuncIn"}};
  return type;
}

}  // namespace

struct FunctionProbe::Receiver {
  testhost::TestLibrary library;  // registers the inter-block names: same ids as the block's
  testhost::Block* sender = nullptr;
  testhost::Block* block = nullptr;
  bool arrived = false;
  bool outOfMemory = false;
  std::string text;
};

FunctionProbe::FunctionProbe() = default;
FunctionProbe::~FunctionProbe() = default;

bool FunctionProbe::attach(testhost::Simulation& sim, testhost::Block* block) {
  receiver_ = std::make_unique<Receiver>();
  Receiver* r = receiver_.get();
  r->sender = block;
  // What may fail for memory is made before the block, which nothing
  // would destroy until the simulation takes it.
  const std::string name = "function receiver";
  const testhost::BlockTypeInfo& type = receiverType();
  testhost::Block* created = testhost::createTestBlock(
      r->library, type, [r](const testhost::TestCall& call) -> int32_t {
        if (call.functionId != r->library.acceptFunction || r->arrived || !call.record) return 0;
        const auto* rec = static_cast<const W38_FuncTransferData*>(call.record);
        if (!W38_RecordCovers(rec, rec->size, &rec->textCount, sizeof rec->textCount)) return 0;
        if (rec->textCount < 1 || !rec->texts || !rec->texts[0]) return 0;
        // Nothing may be thrown back into the block's library: a lack of
        // memory is kept and thrown once the call is over (take).
        try {
          r->text = rec->texts[0];
          r->arrived = true;
        } catch (const std::bad_alloc&) {
          r->outOfMemory = true;
        }
        return 0;
      });
  if (!created) return false;
  r->block = sim.add(created, name);
  return r->block && sim.connect(block, "FuncOut", r->block, "FuncIn") != 0;
}

bool FunctionProbe::take(std::string* text) {
  if (!receiver_ || !receiver_->block) return false;
  testhost::host().call(receiver_->sender, kModeSendFunction);
  if (receiver_->outOfMemory) throw std::bad_alloc();
  if (!receiver_->arrived) return false;
  *text = receiver_->text;
  return true;
}

std::string functionTitle(const std::string& text) {
  // By hand, not through a string stream, which would take a lack of memory
  // for the end of the text.
  bool main = false;
  for (size_t start = 0; start <= text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (end - start == 1 && text[start] == 'F')
      main = true;
    else if (main && end > start && text[start] == 'T')
      return text.substr(start + 1, end - start - 1);
    start = end + 1;
  }
  return std::string();
}

}  // namespace w38run
