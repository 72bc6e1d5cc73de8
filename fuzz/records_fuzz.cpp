// Inter-block records of any size and content delivered to real blocks'
// handlers (call mode 15): a small scheme of blocks of the five
// deliverables, connected function output to function input (a chain or a
// ring) and by value connections, gets one record of one of the four kinds,
// mostly under its own function's id. Each record lies in a heap block of exactly its
// declared size, so a field read beyond that size is the sanitizer's. The
// scalar fields and the size are the input's; the pointers are what a
// sender would put there (its texts, its value of the declared type, its
// functions, live block handles) or null. The harness plays the sender: it
// delivers the calls the receivers queue, first in first out, as the
// originator's loop does, up to a bound: every transfer ends before it.
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/harness.h"
#include "semiauto/transfer_records.h"
#include "testhost/scheme.h"

namespace {

using testhost::Block;
using w38fuzz::fail;

// Deliveries of one input, the first included.
const int kDeliveryBound = 400;

// A record in a heap block of exactly its declared size (at least the size
// field itself).
struct HeapRecord {
  HeapRecord(const void* full, size_t fullSize, int32_t declared, w38fuzz::Bytes& in) {
    bytes = declared < 4 ? 4 : static_cast<size_t>(declared);
    p = static_cast<unsigned char*>(std::malloc(bytes));
    for (size_t i = 0; i < bytes; ++i)
      p[i] = i < fullSize ? static_cast<const unsigned char*>(full)[i] : in.byte();
    std::memcpy(p, &declared, sizeof declared);
  }
  ~HeapRecord() { std::free(p); }
  HeapRecord(const HeapRecord&) = delete;
  HeapRecord& operator=(const HeapRecord&) = delete;

  unsigned char* p = nullptr;
  size_t bytes = 0;
};

// What the sender's functions saw.
struct Pending {
  bool function = false;
  ZelHandle block = nullptr;
  int32_t endData = -1;
  // A queued function call: the record's fields as copied by the queue.
  int32_t flags = 0, srcIndex = 0, dstIndex = 0;
  std::vector<std::string> texts;
  std::vector<bool> nullText;
  bool noTexts = false;
};

struct Sender {
  std::deque<Pending> queue;
  int reports = 0;
  int queueOwner = 0;  // stands for the sender's queues (opaque to receivers)
} sender;

bool knownBlock(ZelHandle handle) { return handle && testhost::host().blockByHandle(handle); }

int32_t ZELCALL QueueParam(W38_DeferredCallQueue* queue, ZelHandle block, int32_t endData) {
  // As the libraries' own queueing function: nothing without a queue.
  if (!queue) return 0;
  if (queue != reinterpret_cast<W38_DeferredCallQueue*>(&sender.queueOwner))
    fail("a parameter call queued into another queue than the record's");
  if (!knownBlock(block)) fail("a parameter call queued for no block");
  Pending p;
  p.block = block;
  p.endData = endData;
  sender.queue.push_back(p);
  return 0;
}

int32_t ZELCALL QueueFunction(W38_FuncTransfer* owner, ZelHandle block,
                              const W38_FuncTransferData* rec) {
  if (owner != reinterpret_cast<W38_FuncTransfer*>(&sender.queueOwner))
    fail("a function call queued for another owner than the delegate's");
  if (!knownBlock(block)) fail("a function call queued for no block");
  if (!rec || !W38_Covers(rec, &rec->targetEndData))
    fail("a function call queued with a short record");
  Pending p;
  p.function = true;
  p.block = block;
  p.flags = rec->flags;
  p.srcIndex = rec->srcIndex;
  p.dstIndex = rec->dstIndex;
  p.endData = rec->targetEndData;
  p.noTexts = !rec->texts;
  for (int32_t i = 0; rec->texts && i < rec->textCount; ++i) {
    p.nullText.push_back(!rec->texts[i]);
    p.texts.push_back(rec->texts[i] ? rec->texts[i] : "");
  }
  sender.queue.push_back(p);
  return 0;
}

int32_t ZELCALL Report(void* userData, int32_t nameId, int32_t kind, int32_t direct,
                       ZelHandle block) {
  if (userData != &sender) fail("a report with another user datum than the record's");
  if (block && !knownBlock(block)) fail("a report naming no block");
  ++sender.reports;
  return 0;
}

// 1 to 4 blocks, FuncOut -> FuncIn along the chain (closed into a ring or
// not), and value connections between them.
struct Network {
  std::vector<Block*> blocks;
  std::vector<std::string> types;
};

const char* const kDoubleOutputs[] = {"FirstMaxY", "FirstMaxGamma", "FirstMaxValue", "FuncValue",
                                      "Progress"};
const char* const kDoubleInputs[] = {"y",     "gamma",  "r",         "lambda",    "y_min",
                                     "y_max", "y_step", "gamma_min", "gamma_max", "gamma_step"};

bool hasVar(Block* b, const char* name) { return testhost::host().varIndex(b, name) >= 0; }

void build(Network& s, w38fuzz::Bytes& in) {
  testhost::Host& h = testhost::host();
  const std::vector<std::string>& types = w38fuzz::deliverableTypes();
  const int n = 1 + static_cast<int>(in.below(4));
  for (int i = 0; i < n; ++i) {
    s.types.push_back(types[in.below(static_cast<uint32_t>(types.size()))]);
    s.blocks.push_back(w38fuzz::newBlock(s.types.back(), "b" + std::to_string(i)));
  }
  const bool ring = in.flag();
  testhost::Scheme& scheme = testhost::scheme();
  for (int i = 0; i + 1 < n || (ring && i < n && n > 1); ++i)
    scheme.connect(s.blocks[i], "FuncOut", s.blocks[(i + 1) % n], "FuncIn");
  for (int k = in.below(3); k > 0; --k) {
    Block* from = s.blocks[in.below(static_cast<uint32_t>(n))];
    Block* to = s.blocks[in.below(static_cast<uint32_t>(n))];
    const char* out = kDoubleOutputs[in.below(5)];
    const char* input = kDoubleInputs[in.below(10)];
    if (from != to && hasVar(from, out) && hasVar(to, input)) scheme.connect(from, out, to, input);
  }
  // The links as the host refreshes them before a calculation.
  for (Block* b : s.blocks) h.call(b, 17);
  for (Block* b : s.blocks) h.call(b, 25);
}

ZelHandle someHandle(const Network& s, w38fuzz::Bytes& in) {
  const uint32_t k = in.below(static_cast<uint32_t>(s.blocks.size() + 1));
  return k == 0 ? nullptr : testhost::host().handle(s.blocks[k - 1]);
}

int32_t someInt(w38fuzz::Bytes& in) {
  const uint8_t how = in.byte();
  return how < 0xE0 ? static_cast<int32_t>(how % 8) - 1 : in.int32();
}

// A declared size: mostly around the full layout, sometimes any short one.
int32_t declaredSize(size_t full, w38fuzz::Bytes& in) {
  const uint8_t how = in.byte();
  if (how < 0x60) return static_cast<int32_t>(full);
  return static_cast<int32_t>(in.below(static_cast<uint32_t>(full + 17)));
}

// Texts of a function record, in an array of exactly textCount entries.
struct Texts {
  std::vector<std::string> text;  // reserved up front: the pointers stay valid
  std::unique_ptr<const char*[]> array;
};

const char* const kFunctionTexts[] = {
    "V y V 0\nF\nTx\nX\nC\n|return y;\n}\n#ORDER#\ny",
    "V gamma V 0\nV r V 0\nV y V 0\nF\nTt\nX\nC\n|return y*gamma;\n}\n#ORDER#\ny\ngamma\nr", "",
    "#ORDER#", "\n#ORDER#\n"};

void makeTexts(Texts& t, int32_t count, w38fuzz::Bytes& in) {
  if (count <= 0) return;
  t.text.reserve(count);
  t.array.reset(new const char*[count]);
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t how = in.byte();
    if (how < 0x20) {
      t.array[i] = nullptr;
      continue;
    }
    t.text.push_back(how < 0xC0 ? std::string(kFunctionTexts[how % 5]) : in.text(200));
    t.array[i] = t.text.back().c_str();
  }
}

struct Ids {
  int32_t isFuncSource, acceptFunction, acceptParameter, isParamTransferred, checkParamTransfer;
};

Ids ids() {
  testhost::Host& h = testhost::host();
  return {h.functionId(W38_FN_IS_FUNC_SOURCE), h.functionId(W38_FN_ACCEPT_FUNCTION),
          h.functionId(W38_FN_ACCEPT_PARAMETER), h.functionId(W38_FN_IS_PARAM_TRANSFERRED),
          h.functionId(W38_FN_CHECK_PARAM_TRANSFER)};
}

// Delivers the calls the receivers queued, as the originator's loop does
// (function calls with the originator's delegate, of the transfer's id).
// False when the bound was reached.
bool deliverQueued(unsigned char* paramRecord, int32_t transferId, int* deliveries) {
  testhost::Host& h = testhost::host();
  const Ids id = ids();
  W38_TransferDelegate delegate = {
      &QueueFunction, reinterpret_cast<W38_FuncTransfer*>(&sender.queueOwner), transferId};
  while (!sender.queue.empty()) {
    if (++*deliveries > kDeliveryBound) return false;
    const Pending p = sender.queue.front();
    sender.queue.pop_front();
    Block* target = h.blockByHandle(p.block);
    if (p.function) {
      std::vector<const char*> pointers;
      for (size_t i = 0; i < p.texts.size(); ++i)
        pointers.push_back(p.nullText[i] ? nullptr : p.texts[i].c_str());
      W38_FuncTransferData rec = {};
      rec.size = sizeof rec;
      rec.flags = p.flags;
      rec.texts = p.noTexts ? nullptr : pointers.data();
      rec.textCount = static_cast<int32_t>(pointers.size());
      rec.srcIndex = p.srcIndex;
      rec.dstIndex = p.dstIndex;
      rec.targetEndData = p.endData;
      rec.delegate = &delegate;
      h.callFunction(target, id.acceptFunction, &rec);
    } else {
      W38_ParamTransferData* rec = reinterpret_cast<W38_ParamTransferData*>(paramRecord);
      if (!rec) fail("a parameter call queued for a record that has no queue");
      if (W38_Covers(rec, &rec->targetEndData)) rec->targetEndData = p.endData;
      h.callFunction(target, id.acceptParameter, rec);
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  w38fuzz::loadDeliverables();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  w38fuzz::beginInput();
  testhost::Host& h = testhost::host();
  w38fuzz::prepareModelFiles();
  w38fuzz::Bytes in(data, size);
  Network s;
  build(s, in);
  sender = Sender();
  const Ids id = ids();

  // The value a parameter record points to, by its declared type.
  double value = in.real();
  Block* target = s.blocks[in.below(static_cast<uint32_t>(s.blocks.size()))];
  const uint8_t kind = in.byte();
  int deliveries = 1;
  bool ended = true;
  bool carriesId = true;  // the parameter record's transfer id
  // Mostly the record's own function; otherwise one that takes no record,
  // or an id no block registered. (The id says what the record is: another
  // function's record under an id is no record a sender makes.)
  const int32_t otherIds[] = {id.isFuncSource, 0x7fff0001, 0, -1};
  auto function = [&](int32_t own) { return in.byte() < 0xE0 ? own : otherIds[in.below(4)]; };
  switch (kind % 4) {
    case 0: {  // AcceptFunction
      W38_FuncTransferData full = {};
      full.flags = someInt(in);
      full.textCount = someInt(in) % 6;
      Texts texts;
      makeTexts(texts, full.textCount, in);
      full.texts = in.byte() < 0x10 ? nullptr : texts.array.get();
      full.srcIndex = someInt(in);
      full.dstIndex = someInt(in);
      full.targetEndData = someInt(in);
      W38_TransferDelegate delegate = {
          &QueueFunction, reinterpret_cast<W38_FuncTransfer*>(&sender.queueOwner), in.int32()};
      full.delegate = in.flag() ? &delegate : nullptr;
      HeapRecord rec(&full, sizeof full, declaredSize(sizeof full, in), in);
      const int32_t fn = function(id.acceptFunction);
      h.callFunction(target, fn, rec.p);
      ended = deliverQueued(nullptr, delegate.transferId, &deliveries);
      break;
    }
    case 1: {  // AcceptParameter
      W38_ParamTransferData full = {};
      full.nameId = in.byte() < 0xC0 ? h.userNameId(W38_PARAM_NAME_SET, in.flag() ? "y" : "gamma")
                                     : someInt(in);
      full.kind = someInt(in);
      full.valueType = someInt(in);
      // A matrix value is a matrix cell of a block; a double is a double.
      Block* owner = s.blocks[in.below(static_cast<uint32_t>(s.blocks.size()))];
      const char* matrices[] = {"MaximaMatrix", "MaxValueTable", "yz", "DirectTable"};
      void* matrixCell = nullptr;
      for (const char* m : matrices)
        if (!matrixCell && hasVar(owner, m)) matrixCell = h.varCell(owner, m);
      if (full.valueType == ParamValueType::Matrix)
        full.value = in.byte() < 0x20 ? nullptr : matrixCell;
      else
        full.value = in.byte() < 0x20 ? nullptr : &value;
      full.targetEndData = someInt(in);
      full.probeSender = someHandle(s, in);
      full.probeOrigin = someHandle(s, in);
      full.userData = &sender;
      full.callback = in.byte() < 0x20 ? nullptr : &Report;
      full.queueCall = in.byte() < 0x20 ? nullptr : &QueueParam;
      full.queue =
          in.byte() < 0x20 ? nullptr : reinterpret_cast<W38_DeferredCallQueue*>(&sender.queueOwner);
      full.transferId = in.int32();
      HeapRecord rec(&full, sizeof full, declaredSize(sizeof full, in), in);
      const W38_ParamTransferData* r = reinterpret_cast<W38_ParamTransferData*>(rec.p);
      carriesId = W38_Covers(r, &r->transferId);
      const int32_t fn = function(id.acceptParameter);
      h.callFunction(target, fn, rec.p);
      ended = deliverQueued(rec.p, 0, &deliveries);
      break;
    }
    case 2: {  // CheckParamTransfer
      W38_ParamCheckData full = {};
      full.mode = someInt(in);
      full.origin = someHandle(s, in);
      full.userData = &sender;
      full.callback = in.byte() < 0x20 ? nullptr : &Report;
      HeapRecord rec(&full, sizeof full, declaredSize(sizeof full, in), in);
      const int32_t fn = function(id.checkParamTransfer);
      h.callFunction(target, fn, rec.p);
      break;
    }
    case 3: {  // IsParameterTransferredWithFunc
      W38_ParamQueryData full = {};
      // Passed on upstream under this id: the query's own, or one no block serves.
      full.funcId = in.flag() ? id.isParamTransferred : 0x7fff0002;
      full.count = someInt(in) % 5;
      const int32_t n = full.count > 0 ? full.count : 0;
      std::unique_ptr<int32_t[]> names(new int32_t[n + 1]), kinds(new int32_t[n + 1]),
          results(new int32_t[n + 1]);
      for (int32_t i = 0; i < n; ++i) {
        names[i] = in.flag() ? h.userNameId(W38_PARAM_NAME_SET, "y") : someInt(in);
        kinds[i] = someInt(in);
        results[i] = in.byte() < 0xC0 ? ParamQueryResult::Open : someInt(in);
      }
      full.nameIds = in.byte() < 0x10 ? nullptr : names.get();
      full.kinds = in.byte() < 0x10 ? nullptr : kinds.get();
      full.results = in.byte() < 0x10 ? nullptr : results.get();
      full.origin = someHandle(s, in);
      HeapRecord rec(&full, sizeof full, declaredSize(sizeof full, in), in);
      const int32_t fn = function(id.isParamTransferred);
      h.callFunction(target, fn, rec.p);
      break;
    }
  }
  if (!ended)
    fail(carriesId ? "a transfer that carries its id did not end"
                   : "a transfer without an id did not end");
  w38fuzz::endInput();
  return 0;
}
