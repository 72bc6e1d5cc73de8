#pragma once
// The stand-in host's state, for the files that implement services. Plain
// members: a file that adds services (connections, forms, ...) reaches what
// it needs through state() and adds its own state in its own file.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "hostapi/services.h"
#include "testhost/exports.h"
#include "testhost/pointer_table.h"
#include "testhost/testhost.h"

namespace testhost {

// Service numbers as the ordered list gives them (1..534).
enum ServiceNum : int {
#define ZEL_SERVICE(num, name, ret, params) kSvc_##name = num,
#include "hostapi/services.def"
#undef ZEL_SERVICE
};
const char* serviceName(int num);        // null outside 1..534
int serviceNumber(const std::string& name);  // 0 for an unknown name

// A failure knob: every call fails, or only the k-th call from now.
struct FailKnob {
  bool always = false;
  int32_t countdown = 0;
  bool fires();  // true when this call is to fail
};

class Library {
 public:
  std::string path;
  void* handle = nullptr;  // the system loader's handle
  ZelBlockEntryPoint entry = nullptr;
  bool loadedInTest = false;  // loaded after the last beginTest
};

struct TestBlockRec;  // testblocks.cpp

class alignas(64) Block {
 public:
  // What every call into the block reads comes first, within one cache line
  // of the aligned record: a call along a long chain then reads one line of
  // the block besides its variables.
  BlockData data{};  // stable address: a Block never moves
  ZelBlockEntryPoint entry = nullptr;
  TestBlockRec* test = nullptr;  // a block served by the test executable
  int activeFrames = 0;
  bool initCalled = false;
  bool cleanupCalled = false;
  bool refused = false;  // its creation left no model object
  bool moveBetweenCalls = false;
  bool createdInTest = false;

  ZelHandle handle = nullptr;
  Library* library = nullptr;  // null for a test-side entry point
  BlockTypeInfo type;
  std::vector<VarLayout> vars;
  size_t areaSize = 0;
  uint8_t* area = nullptr;  // the host's memory of the variable area
  // The matrix block of each variable as the host handed it out (null for
  // scalars and empty matrices); a cell must hold exactly this pointer.
  std::vector<VarArrayBlock*> matrices;
  std::vector<FailKnob> accessFail;
  std::vector<FailKnob> resizeFail;
  std::string savedText;
};

// One call into a block on the host's call stack.
struct Frame {
  Block* block = nullptr;
  ZelHandle handle = nullptr;  // the block's, at hand for every service's record
  int32_t mode = 0;
  std::string saved;  // words written during a mode-53 call
};

struct AllocRecord {
  size_t bytes = 0;
  uint64_t serial = 0;
  const char* origin = "";
};

struct HostState {
  // Event log, faults, call counters.
  std::vector<Event> events;
  bool eventLog = true;  // off from every reset until a test asks (recordEvents)
  std::vector<std::string> errors;
  void (*failureHook)(const char*) = nullptr;
  std::array<uint64_t, kZelServiceCount + 1> calls{};
  bool logBlockCalls = false;

  // Host allocator.
  PointerTable<AllocRecord> live;
  PointerTable<char> freed;  // freed and not handed out again
  size_t liveBytes = 0;
  uint64_t allocSerial = 0;   // allocation requests so far
  uint64_t testMark = 0;      // allocSerial at beginTest/reset
  uint64_t failNth = 0;       // serial that fails (0: none)
  uint64_t failFrom = 0;      // serials from here on fail (0: none)
  size_t failAtLeast = 0;     // requests of at least this size fail (0: none)
  uint64_t failedAllocs = 0;
  // The stand-in's own work that ran out of memory where it could not
  // throw (Host::memoryShortfalls).
  uint64_t memoryShortfalls = 0;

  // Tick clock.
  bool fakeClock = false;
  uint32_t clockNow = 0;
  uint32_t clockStep = 0;
  uint64_t clockReads = 0;

  // Looked up by the library's text itself: a lookup allocates nothing.
  std::set<std::string, std::less<>> hidden;

  // Registries (process lifetime) and host values.
  std::map<std::string, int32_t> functionIds;
  std::map<int32_t, std::string> functionNames;
  int32_t nextFunctionId = 0x1001;
  std::map<std::string, int32_t> userNameSets;
  std::map<int32_t, std::map<std::string, int32_t>> userNames;
  int32_t nextUserNameSet = 100;
  int32_t nextUserName = 1000;
  std::map<std::string, std::unique_ptr<int32_t>> globalInts;
  std::map<int32_t, int32_t> systemInts;
  double hugeDouble = 1.0e300;
  int32_t incompatibleDll = 0;

  // A vector, not a deque: the state is made without memory (state()).
  std::vector<int32_t> messageBoxAnswers;
  int32_t defaultMessageBoxAnswer = 1;
  bool stopRequested = false;
  int32_t calcNeverStarted = 1;

  // Libraries, blocks, calls.
  std::vector<std::unique_ptr<Library>> libraries;
  std::string lastLoadError;
  bool lastLoadOutOfMemory = false;
  std::vector<std::unique_ptr<Block>> blocks;  // creation order
  // Block handles are handed out in steps of 16 from handleBase; slot i
  // holds the block of handle handleBase + 16 * (i + 1), null once it is
  // destroyed. A block made while none is live starts a new run of slots.
  std::vector<Block*> byHandle;
  uintptr_t handleBase = 0x10000;
  std::map<uintptr_t, Block*> byArea;  // area start -> block
  uintptr_t nextHandle = 0x10000;
  std::vector<Frame> frames;

  // The last word zelGetTextWord handed out (valid until the next call).
  char* lastWord = nullptr;
};

HostState& state();

// Counts a call of service num (every exported service does this first,
// most through serviceCall).
inline void noteCall(int num) { ++state().calls[num]; }

// The start of an exported service: counts the call and starts its event
// record for the block given or, without one, the innermost call's. The
// record takes the service's name when logEvent keeps it; while the log is
// off setText/setText2 copy nothing and logEvent drops the record, so that
// a service costs its counter and a few fields.
Event serviceCall(int num, ZelHandle block = nullptr);
inline bool eventLogOn() { return state().eventLog; }
inline const char* serviceOf(const Event& call) { return serviceName(call.service); }
// The record's texts; a null text is kept as "no text".
void setText(Event& e, const char* text);
void setText2(Event& e, const char* text);
// Fills in the texts and numbers of the record and logs it.
void logCall(Event e, const char* text, const char* text2, int32_t n1 = 0, int32_t n2 = 0,
             int32_t n3 = 0);
// An event of the host's own (not a service) for the innermost call's block.
Event hostEvent(const char* what);

// The stand-in's own work ran out of memory where no exception may leave
// it (a service, a teardown, a platform hook): counted for the caller of
// the host (Host::memoryShortfalls). Allocates nothing.
void noteMemoryShortfall() noexcept;
// Inside a catch handler: the exception that ended a piece of the host's
// work that may not throw. A lack of memory is a shortfall; any other is a
// fault of the host, logged when memory allows.
void absorbException() noexcept;

// The body of a service, run so that no exception reaches the library that
// called it: a library's frames cannot pass one soundly (its destructors
// are noexcept, its own catch-alls would take the host's lack of memory
// for its own failure). What the body throws is absorbed and the service
// answers `failed`, as when it fails.
template <class R, class Work>
R serviceBody(R failed, Work&& work) noexcept {
  try {
    return work();
  } catch (...) {
    absorbException();
    return failed;
  }
}
template <class Work>
void serviceBody(Work&& work) noexcept {
  try {
    work();
  } catch (...) {
    absorbException();
  }
}

// Capacity for one more element, so that the next push_back cannot throw:
// a record is made room for before what it records is done.
template <class T>
void roomForOneMore(std::vector<T>& v) {
  if (v.size() == v.capacity()) v.reserve(v.size() * 2 + 8);
}

// A fault the host detected: logged, kept for the test, hook called.
void hostFault(const std::string& message);
// A fault in the service that started the record call: "name: why".
void serviceFault(const Event& call, const std::string& why);
// Keeps the record in the log (while it is on); a record that finds no
// memory is lost and counted (noteMemoryShortfall). Neither throws.
void logEvent(Event&& e);
void logEvent(const Event& e);

// Host allocator: blocks that belong to the caller (released with zelFree).
void* hostAlloc(size_t bytes, const char* origin);
// One more allocation request of the given size: true when the test's
// knobs make it fail (counted as failed).
bool allocationRefused(size_t bytes);
// The stand-in's own memory from the C allocator, 16-byte aligned, freed
// with standInFree: null, the run's lack of memory counted
// (noteMemoryShortfall), when the system has none or the stand-in's
// allocation knob refuses it (faults.h). Every such allocation of the
// stand-in goes through here, so that none can fail unseen.
void* standInAlloc(size_t bytes) noexcept;
// Gives back a block of standInAlloc (null is fine).
void standInFree(void* block) noexcept;
// The knob's decision for one more of those allocations (faults.cpp).
bool standInAllocationRefused() noexcept;
// A new caller-owned text; null when the allocation fails.
char* newText(const char* text, const char* origin);
char* newText(const std::string& text, const char* origin);
// Releases a caller-owned block as zelFree does (null accepted); false and a
// fault when p is not a live block of the allocator.
bool hostFree(void* p, const char* service);

// Blocks and cells.
Block* findBlock(ZelHandle handle);              // null when unknown
Block* checkBlock(ZelHandle handle, const char* service);  // null and a fault when unknown
Block* checkBlock(ZelHandle handle, const Event& call);  // the same, named by the call
// A call into a block known to be live (found by its handle just before):
// Host::call and Host::callFunction without their check. handle is the
// block's own, passed by the caller that has it, so that the call reads only
// the first line of the block's record.
int32_t callLiveBlock(Block* block, ZelHandle handle, int32_t mode, void* ext);
int32_t callLiveFunction(Block* block, ZelHandle handle, int32_t functionId, void* record);
// The index of a variable of a live block; -1, without a fault, when the
// block is not live or has no such variable.
int findVarIndex(const Block* block, const std::string& name);
// The block, or null and a fault "what: not a block of the host".
Block* liveBlock(const Block* block, const char* what);
// A new matrix of rows x cols elements copied from bytes (count of them)
// into variable v of block; a fault named by what when the count does not
// fit the shape; without memory the variable is left as it was (counted).
void fillMatrix(Block* block, int v, int32_t rows, int32_t cols, const void* bytes,
                size_t count, const char* what);
// The block and variable whose cell starts at cell; false when none.
bool findCell(const void* cell, Block** block, int* var);
size_t elemSizeOf(char letter);  // 0 for an unknown element letter

// Matrix blocks: host memory, not the caller's (never in the allocator).
// newMatrix gives null when the shape is negative or too large, or memory
// is short (counted as standInAlloc counts it); new elements are NaN for doubles and 0 otherwise.
VarArrayBlock* newMatrix(int32_t rows, int32_t cols, char elemLetter);
void freeMatrix(VarArrayBlock* m);
// The matrix block a cell holds (what the library sees).
VarArrayBlock* cellMatrix(const void* cell);
// Puts m into variable var of block (cell and the host's record) and
// releases the block the variable held before (unless it is m).
void setVarMatrix(Block* block, int var, VarArrayBlock* m);

// The innermost frame, or null outside any call.
Frame* innermost();

// Back to no injected file or allocation faults (faults.h).
void resetFaultState();

}  // namespace testhost
