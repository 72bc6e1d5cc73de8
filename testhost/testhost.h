#pragma once
// The stand-in host: a test executable (or the runner) links it and exports
// every host service by name, so that a model library binding through
// GetModuleHandleA(null)/GetProcAddress finds all of them. The C++ API below
// is what tests use to play the host: load libraries, create blocks, call
// them in any mode, read and write their variables, script the user's
// answers and check what the libraries asked of the host.
//
// Everything here runs on the one thread that calls into the libraries.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "hostapi/records.h"

namespace testhost {

class Block;    // a block instance of the scheme (host_internal.h)
class Library;  // a loaded model library (host_internal.h)

// One entry of the host's ordered event log. `what` is the service name for
// service effects ("zelMessageBox", "zelStopCalc", ...) or one of the host's
// own events: "load", "load-refused", "unload", "call", "return",
// "unexpected" (a service the system never calls), "error" (a fault the host
// detected). The fields of the core events:
//   zelMessageBox, zelBlockMessageBox: text, text2 = caption (hasText2 false
//     for a null caption), n1 = flags, n2 = the answer given;
//   zelRegisterFunction, zelRegisterUserNameSet: text = name, n1 = id;
//   zelRegisterUserName: text = name, n1 = id, n2 = set id;
//   zelRegisterGlobalIntVar: text = name;
//   zelGetSystemInt: n1 = number, n2 = answer; zelSetSystemInt: n1, n2 = value;
//   zelGetHugeDouble: value; zelCalcProcessNeverStarted: n1 = answer;
//   zelStopCalc, zelIncompatibleDll: no fields;
//   word writers: text = word or name, text2 = value as written, n1 = flag
//     or int value; string services: text, text2 = the text arguments,
//     n1.. = the numbers;
//   zelResizeVarArray: text = variable, n1 rows, n2 cols, n3 flag;
//   zelCopyVarArray: text = destination variable;
//   load, load-refused, unload: text = path, text2 = why refused;
//   call: n1 = mode, n2 = depth; return: n1 = mode, n2 = result;
//   unexpected: text = service name; error: text = the fault.
// block is the block of the innermost call unless a service names one.
struct Event {
  std::string what;
  int32_t service = 0;        // the service's number; 0 for the host's own events
  ZelHandle block = nullptr;  // the block concerned (argument or innermost call)
  std::string text;           // first text (message, name, word, path ...)
  bool hasText = false;       // false when that text was a null pointer
  std::string text2;          // second text (caption, value ...)
  bool hasText2 = false;
  int32_t n1 = 0, n2 = 0, n3 = 0;  // numbers (flags, ids, mode, result ...)
  double value = 0.0;
};

// A matrix variable as the test reads it.
struct MatrixValue {
  bool present = false;  // false: the cell holds no VarArrayBlock (0 x 0)
  int32_t rows = 0;
  int32_t cols = 0;
  char elemType = 0;          // the element letter of the variable ('D', 'L', ...)
  int32_t elemSize = 0;       // bytes per element
  std::vector<uint8_t> bytes; // the elements row by row, as stored
  // Element (r, c) of a double matrix.
  double at(int32_t r, int32_t c) const;
  // All elements of a double matrix, row by row.
  std::vector<double> doubles() const;
};

// A matrix variable where the host holds it, without a copy: valid until
// the block runs again or the matrix is resized or freed.
struct MatrixView {
  bool present = false;  // false: the cell holds no VarArrayBlock (0 x 0)
  int32_t rows = 0;
  int32_t cols = 0;
  char elemType = 0;               // the element letter of the variable
  int32_t elemSize = 0;            // bytes per element
  const uint8_t* data = nullptr;   // the elements row by row, as stored
  // Element i (counted row by row) as a double, integers widened.
  double number(size_t i) const;
};

// A kind of block: its variable signature and the names of its variables
// in signature order (what zelGetBlockVar reports and the test API uses).
struct BlockTypeInfo {
  std::string name;                   // e.g. "argmax4-model"
  std::string signature;              // "{...}", the VarSignature text
  std::vector<std::string> varNames;  // one per variable; "" for unnamed ones
};

// The block types of the five deliverables ("argmax4-model",
// "argmax5-model", "argmax2-model", "simplecalc4-model",
// "simplecalc5-model"); null for another name.
const BlockTypeInfo* builtinBlockType(const std::string& name);
const std::vector<BlockTypeInfo>& builtinBlockTypes();

// Cell layout of a signature: one entry per variable.
struct VarLayout {
  char letter = 0;      // S C L H I D, or 'M' for a matrix
  char elemLetter = 0;  // element letter of a matrix, else 0
  size_t offset = 0;    // byte offset in the variable area
  size_t width = 0;     // cell width in bytes
};
// The integer in a cell or matrix element of the given letter (H: 16 bits,
// I: 32 bits, S C L: one byte).
int32_t cellInt(const uint8_t* cell, char letter);
// False when the text is not a well-formed signature.
bool parseSignature(const std::string& signature, std::vector<VarLayout>* vars,
                    size_t* areaSize);

// An allocation still live in the host allocator.
struct LeakInfo {
  const void* block = nullptr;
  size_t bytes = 0;
  uint64_t serial = 0;  // 1-based index of the allocation since the host started
  std::string origin;   // the service that handed it out
};

class Host {
 public:
  // ---- per test --------------------------------------------------------
  // Back to a fresh host for the next test: per-test state, knobs, scripts,
  // log, errors, blocks and allocation marks. Libraries loaded before stay
  // loaded; registered function ids, user names and global ints live as
  // long as the process (as a real host's do).
  void reset();
  // Start of a test: reset() and remember what exists, so that endTest can
  // tell what the test left behind.
  void beginTest();
  // End of a test: destroys the blocks the test left (mode 1 when the block
  // was created with mode 0), unloads the libraries the test loaded, and
  // returns every problem found: host errors not taken by the test,
  // unexpected service calls, and blocks of the host allocator still live
  // that were allocated during the test. Frees leaked blocks afterwards.
  std::vector<std::string> endTest();

  // ---- event log -------------------------------------------------------
  // The log is kept only when asked for: on at process start (the runner
  // shows the message boxes from it), off again from every reset until a
  // test calls recordEvents. Reading it while it is off is a host fault.
  void recordEvents(bool on = true);
  bool recordingEvents() const;
  const std::vector<Event>& events() const;
  std::vector<Event> events(const std::string& what) const;
  size_t eventCount(const std::string& what) const;
  void clearEvents();
  void logEvent(const Event& event);
  // Calls of a service since the last reset (every exported service counts,
  // the unexpected ones included).
  uint64_t serviceCalls(const std::string& name) const;
  uint64_t totalServiceCalls() const;
  // Log "call"/"return" events around every call into a block (off by
  // default: calculation loops make many).
  void setLogBlockCalls(bool on);

  // ---- faults the host detected ------------------------------------------
  // Record a fault (logged as "error"); the test sees it through takeErrors
  // or endTest.
  void fail(const std::string& message);
  std::vector<std::string> takeErrors();
  size_t errorCount() const;
  // Called at once with every fault's message (the test side installs it,
  // e.g. to ADD_FAILURE); null to remove.
  void setFailureHook(void (*hook)(const char* message));

  // Times the stand-in's own work ran out of memory where it could not
  // pass the failure on as an exception, since the last reset: a service
  // that then answered as failed, an event it could not log, a teardown
  // that could not keep its records. What the blocks did after one is no
  // result to trust.
  uint64_t memoryShortfalls() const;

  // ---- host allocator ----------------------------------------------------
  // Every block a service hands out as the caller's goes through it.
  size_t liveBlockCount() const;
  size_t liveBytes() const;
  uint64_t allocationCount() const;  // allocation requests since the host started
  bool isLiveBlock(const void* p) const;
  // Blocks live now that were allocated after the last beginTest/reset.
  std::vector<LeakInfo> leaks() const;
  // Failure injection; n counts allocation requests from now, 1-based:
  // every block of the allocator counts (zelAllocate and the new texts of
  // every service), so the text services fail as well.
  void failNthAllocation(uint64_t n);
  void failAllocationsFrom(uint64_t n);
  void failAllocationsOfAtLeast(size_t bytes);
  void clearAllocationFailures();
  uint64_t failedAllocations() const;

  // ---- tick clock (GetTickCount of the platform layer) -------------------
  // POSIX only in effect: on Windows the libraries read the kernel's tick
  // count, which this clock does not reach.
  void setClock(uint32_t ms);            // fake clock on, at ms
  void advanceClock(uint32_t ms);        // fake clock on, moved on (32-bit wrap)
  void setClockAutoAdvance(uint32_t ms); // fake clock on, moves on ms after every read
  void useRealClock();                   // fake clock off
  uint32_t clock() const;                // the fake clock's value
  uint64_t clockReads() const;

  // ---- service visibility ------------------------------------------------
  // A hidden service is not found by GetProcAddress on the host module
  // (POSIX: the platform layer's; the kernel's on Windows knows of none).
  void hideService(const std::string& name);
  void showAllServices();
  bool serviceVisible(const std::string& name) const;

  // ---- registries and host values ----------------------------------------
  int32_t systemInt(int32_t n) const;
  void setSystemInt(int32_t n, int32_t value);
  double hugeDouble() const;
  void setHugeDouble(double value);
  // Registered ids; registers the name when it is new, so tests can ask
  // before any library does.
  int32_t functionId(const std::string& name);
  std::string functionName(int32_t id) const;  // "" for an unknown id
  int32_t userNameSetId(const std::string& setName);
  int32_t userNameId(const std::string& setName, const std::string& name);
  int32_t* globalInt(const std::string& name);
  int32_t incompatibleDllCalls() const;

  // ---- message boxes and calculation control -----------------------------
  // Answers of the next message boxes, in order; afterwards the default.
  void pushMessageBoxAnswer(int32_t answer);
  void setDefaultMessageBoxAnswer(int32_t answer);  // 1 unless set
  bool stopRequested() const;
  void clearStopRequest();
  void setCalcProcessNeverStarted(int32_t value);  // 1 unless set

  // ---- model libraries ---------------------------------------------------
  // Loads a shared library (POSIX: RTLD_NOW | RTLD_LOCAL; Windows: a DLL)
  // and finds its entry point. Null when it cannot be opened, is no library
  // of this process's class and machine or is cut short (checked before it
  // is mapped: library_file.h), has no entry point, or reported zelIncompatibleDll while
  // loading (the host then refuses and unloads it); lastLoadError tells why
  // (without the path), lastLoadOutOfMemory whether the loader ran out of
  // memory.
  Library* loadLibrary(const std::string& path);
  const std::string& lastLoadError() const;
  bool lastLoadOutOfMemory() const;
  // False (and a host error) while blocks of the library exist.
  bool unloadLibrary(Library* library);
  ZelBlockEntryPoint entryPoint(const Library* library) const;
  void* nativeHandle(const Library* library) const;  // the system loader's handle

  // ---- blocks --------------------------------------------------------------
  // A block of a library's type, or of a type whose entry point lives in the
  // test executable. Creates the BlockData (stable address) and a zeroed
  // variable area of the signature's size; no call is made. Null without
  // memory for the area (a shortfall, memoryShortfalls) or its records
  // (thrown as std::bad_alloc), and with a fault for a type it cannot make.
  Block* createBlock(Library* library, const BlockTypeInfo& type);
  Block* createBlock(ZelBlockEntryPoint entry, const BlockTypeInfo& type);
  // Mode 0, then mode 4 with the type's signature; returns mode 4's result.
  // A block of a library that mode 0 left without a model object (the
  // library could not allocate it) is refused instead: no mode 4, -1.
  int32_t initBlock(Block* block);
  // initBlock refused the block.
  bool blockRefused(const Block* block) const;
  // Mode 1 (when mode 0 was called and mode 1 was not), then the host frees
  // the area and its matrices and forgets the block.
  void destroyBlock(Block* block);
  std::vector<Block*> blocks() const;

  // A call of the block's entry point with a frame on the host's call stack.
  int32_t call(Block* block, int32_t mode, void* ext = nullptr);
  // Mode 53; returns the saved text written during the call.
  std::string saveText(Block* block);
  // Mode 51 with the text.
  int32_t loadText(Block* block, const std::string& text);
  // Mode 15 with a FunctionCallData {id, record}.
  int32_t callFunction(Block* block, int32_t functionId, void* record);
  // The call stack: depth, the innermost frame's block and mode (null / -1
  // outside any call).
  size_t callDepth() const;
  Block* innermostBlock() const;
  int32_t innermostMode() const;

  BlockData* blockData(Block* block) const;
  ZelHandle handle(const Block* block) const;
  Block* blockByHandle(ZelHandle handle) const;  // null for an unknown one
  const BlockTypeInfo& blockType(const Block* block) const;
  // The text collected in the block's last mode 53.
  const std::string& savedText(const Block* block) const;
  void* area(Block* block) const;
  size_t areaSize(const Block* block) const;
  // Moves the area to new memory before every top-level call (copying it)
  // when on; moveArea moves it once now (not while the block is in a call).
  void setMoveAreaBetweenCalls(Block* block, bool on);
  bool moveArea(Block* block);

  // ---- variables by name ---------------------------------------------------
  // An unknown name, or a name of the wrong kind, is a host error.
  int32_t varIndex(const Block* block, const std::string& name) const;  // -1 unknown
  void* varCell(Block* block, const std::string& name);
  // Numeric cells of any letter, converted (S C L H I: integers, D: double).
  void setVar(Block* block, const std::string& name, double value);
  double getVar(Block* block, const std::string& name);
  // The same by the variable's index (varIndex), for loops that resolve
  // their names once; an index the block does not have is a host error.
  void setVar(Block* block, int var, double value);
  double getVar(Block* block, int var);
  void setInt(Block* block, const std::string& name, int32_t value);
  int32_t getInt(Block* block, const std::string& name);
  void setDouble(Block* block, const std::string& name, double value);
  double getDouble(Block* block, const std::string& name);
  // Matrices (host memory behind the cell).
  void setMatrix(Block* block, const std::string& name, int32_t rows,
                 int32_t cols, const std::vector<double>& values);
  void setMatrixBytes(Block* block, const std::string& name, int32_t rows,
                      int32_t cols, const std::vector<uint8_t>& bytes);
  void clearMatrix(Block* block, const std::string& name);  // no VarArrayBlock
  MatrixValue getMatrix(Block* block, const std::string& name);
  MatrixView viewMatrix(Block* block, const std::string& name);
  VarArrayBlock* matrixBlock(Block* block, const std::string& name);
  // Per-variable failures of zelGetVarArrayAccessData and zelResizeVarArray.
  // nth 0: every call fails; nth k: only the k-th call from now fails.
  void failArrayAccess(Block* block, const std::string& name, int32_t nth = 0);
  void failResize(Block* block, const std::string& name, int32_t nth = 0);
  void clearVarFailures(Block* block);
};

// The one stand-in host of the process.
Host& host();

}  // namespace testhost
