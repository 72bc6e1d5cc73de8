/*
 * Gives each operation the entry point can run a matching method that calls Note, which appends a
 * ProbeRecord with the operation, its arguments and the index and cell of accessor 0 at that
 * moment. Methods with a result pointer store answer there through Answer. OtherEvent also runs
 * the test commands through Command. A static ProbeLibraryCounters per instantiation counts
 * operations and destructions and can make the next nothrow creation fail. kSetupTable ties the
 * four setup parameters to zelbmodReadSetup and zelbmodWriteSetup. Records stop growing at 64, and
 * after that the last slot is reused.
 */
#pragma once
// A block class for the framework tests: every operation the entry point
// can call records what it got, so a test can see which operation ran with
// which arguments and what the accessors looked like at that moment. Built
// into two probe model libraries (one per variable layout); the test reads
// the records through BlockData::ModelObject.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <tuple>

#include "framework/accessors.h"
#include "framework/functions.h"
#include "framework/holders.h"
#include "framework/services.h"
#include "framework/setup_text.h"
#include "framework/variables.h"
#include "hostapi/records.h"
#include "platform/library_entry.h"

// One value per operation method, so each record names the method that produced it.
enum class ProbeOp : int32_t {
  AfterCreate,
  CalcStep,
  RegisterParams,
  Setup,
  RequestRun,
  CalcReset,
  RefreshLinks,
  PopupHint,
  UpdateFlags,
  ReadSetup,
  AfterLoad,
  WriteSetup,
  AfterSave,
  DrawOverlay,
  OtherEvent,
  IsFuncSource,
  AcceptFunction,
  AcceptParameter,
  IsParameterTransferredWithFunc,
  CheckParamTransfer,
};

// Note resets every field to these defaults before filling in op and accessor 0, so a field the
// operation does not set reads as null, 0 or false.
struct ProbeRecord {
  ProbeOp op;
  int32_t mode = 0;            // OtherEvent: the code it got
  const void* ext = nullptr;   // the ext argument, where the operation has one
  const void* data = nullptr;  // function handlers: the record they got
  const char* text = nullptr;  // ReadSetup: the text; AfterLoad: the rest
  bool hasResult = false;      // a result pointer was passed
  // -1 here means accessor 0 was still unbound when the operation ran.
  int firstIndex = -1;         // index of accessor 0 when the operation ran
  const void* firstCell = nullptr;  // and its cell
};

// Commands a test sends through OtherEvent; no host uses these codes.
enum : int32_t {
  // Command acts on these codes only after OtherEvent has recorded the call; any other code is
  // recorded and nothing more.
  kProbeSetSettings = 900001,  // ext: const ProbeSettings*
  kProbeLibraryEntry = 900002, // ext: ProbeEntryCalls*
  kProbeDivide = 900003,       // ext: double* (gets 1.0 / 0.0)
  // Makes the next nothrow creation of a probe block of this layout return null, once.
  kProbeFailNextCreate = 900004,
};

// kProbeSetSettings copies flag, count and ratio and assigns a copy of text. It makes answer the
// value that later operations with a result pointer store.
struct ProbeSettings {
  int flag;
  int count;
  double ratio;
  const char* text;
  int32_t answer;  // what the operations with a result pointer store
};

// LibraryEntry called from inside the library with these reasons.
struct ProbeEntryCalls {
  // Slot k of results receives what LibraryEntry returns for reasons[k].
  uint32_t reasons[3];
  int results[3];
};

// Variables of the argmax4-model layout.
#define PROBE_ARGMAX4_VARIABLES(X) \
  X(zelbmodVarS, v0, 0)            \
  X(zelbmodVarS, v1, 1)            \
  X(zelbmodVarH, v2, 2)            \
  X(zelbmodVarH, v3, 4)            \
  X(zelbmodVarS, v4, 6)            \
  X(zelbmodVarS, v5, 7)            \
  X(zelbmodMatrixL, v6, 8)         \
  X(zelbmodVarS, v7, 16)           \
  X(zelbmodVarI, v8, 17)           \
  X(zelbmodVarI, v9, 21)           \
  X(zelbmodVarL, v10, 25)          \
  X(zelbmodVarL, v11, 26)          \
  X(zelbmodVarL, v12, 27)          \
  X(zelbmodVarL, v13, 28)          \
  X(zelbmodVarS, v14, 29)          \
  X(zelbmodVarS, v15, 30)          \
  X(zelbmodVarD, v16, 31)          \
  X(zelbmodVarC, v17, 39)          \
  X(zelbmodVarC, v18, 40)          \
  X(zelbmodVarS, v19, 41)          \
  X(zelbmodVarD, v20, 42)          \
  X(zelbmodVarD, v21, 50)          \
  X(zelbmodVarD, v22, 58)          \
  X(zelbmodVarD, v23, 66)          \
  X(zelbmodVarD, v24, 74)          \
  X(zelbmodVarD, v25, 82)          \
  X(zelbmodVarD, v26, 90)          \
  X(zelbmodMatrixD, v27, 98)       \
  X(zelbmodMatrixD, v28, 106)      \
  X(zelbmodMatrixD, v29, 114)      \
  X(zelbmodVarD, v30, 122)         \
  X(zelbmodMatrixD, v31, 130)      \
  X(zelbmodVarD, v32, 138)         \
  X(zelbmodMatrixD, v33, 146)      \
  X(zelbmodVarD, v34, 154)         \
  X(zelbmodMatrixD, v35, 162)      \
  X(zelbmodVarD, v36, 170)

// The text must agree with the X list: v6 is the ML at byte 8 after S,S,H,H,S,S (1+1+2+2+1+1), and
// the last D at 170 ends a 178-byte area.
struct ProbeArgMax4Vars {
  static constexpr char kSignature[] =
      "{SSHHSSMLSIILLLLSSDCCSDDDDDDDMDMDMDDMDDMDDMDD}";
  ZELBMOD_VARIABLES(ProbeArgMax4Vars, PROBE_ARGMAX4_VARIABLES);
};

// Variables of the SimpleCalc layout.
#define PROBE_SIMPLECALC_VARIABLES(X) \
  X(zelbmodVarS, v0, 0)               \
  X(zelbmodVarS, v1, 1)               \
  X(zelbmodVarH, v2, 2)               \
  X(zelbmodVarH, v3, 4)               \
  X(zelbmodVarC, v4, 6)               \
  X(zelbmodVarC, v5, 7)               \
  X(zelbmodVarD, v6, 8)               \
  X(zelbmodVarS, v7, 16)              \
  X(zelbmodVarD, v8, 17)              \
  X(zelbmodVarD, v9, 25)              \
  X(zelbmodVarD, v10, 33)

// Here v7, the S at 16, follows the 8-byte D at 8, and the last D at 33 ends a 41-byte area.
struct ProbeSimpleCalcVars {
  static constexpr char kSignature[] = "{SSHHCCDSDDD}";
  ZELBMOD_VARIABLES(ProbeSimpleCalcVars, PROBE_SIMPLECALC_VARIABLES);
};

// Counters of the library, shared by all its probe blocks.
struct ProbeLibraryCounters {
  // libraryCounters is a static of each ProbeBlock instantiation, so a library built for one
  // layout has a single set that all of its blocks share.
  int operations = 0;  // operations run on any probe block
  int destroyed = 0;   // probe blocks destroyed
  // operator new clears this as it fails, so one command makes exactly one creation fail.
  bool failNextCreate = false;
};

template <class Vars>
class ProbeBlock : public Vars {
 public:
  static constexpr int kMaxRecords = 64;

  // AssignId gives each provider its global's id and state 1 without calling the host, so a new
  // block holds no registration. text starts as an allocated empty string, and hugeAtCreate keeps
  // HugeDouble as it stands during construction.
  explicit ProbeBlock(BlockData* data) : guard("FrameworkProbe.mdl") {
    text.Assign("");
    f0.AssignId(zelbmodFunction0G.id);
    f1.AssignId(zelbmodFunction1G.id);
    f2.AssignId(zelbmodFunction2G.id);
    f3.AssignId(zelbmodFunction3G.id);
    f4.AssignId(zelbmodFunction4G.id);
    hugeAtCreate = HugeDouble;
    // Lets a test that holds only ModelObject reach the library's counters.
    counters = &libraryCounters;
    block = data;
  }
  ~ProbeBlock() { ++libraryCounters.destroyed; }

  // Returns null once when failNextCreate is set and clears the flag, so the creation after that
  // succeeds again.
  static void* operator new(size_t size, const std::nothrow_t&) noexcept {
    if (libraryCounters.failNextCreate) {
      libraryCounters.failNextCreate = false;
      return nullptr;
    }
    return ::operator new(size, std::nothrow);
  }
  static void operator delete(void* p) noexcept { ::operator delete(p); }
  // This matching nothrow delete is the one used if the constructor throws after the nothrow new;
  // both overloads free with the global delete.
  static void operator delete(void* p, const std::nothrow_t&) noexcept {
    ::operator delete(p);
  }

  // ---- operations ---------------------------------------------------------
  void AfterCreate() { Note(ProbeOp::AfterCreate); }
  void CalcStep(void* ext) { Note(ProbeOp::CalcStep).ext = ext; }
  void RegisterParams() { Note(ProbeOp::RegisterParams); }
  void Setup(int32_t* result) { Answer(Note(ProbeOp::Setup), result); }
  void RequestRun(void* ext) { Note(ProbeOp::RequestRun).ext = ext; }
  void CalcReset() { Note(ProbeOp::CalcReset); }
  void RefreshLinks() { Note(ProbeOp::RefreshLinks); }
  void PopupHint(void* ext, int32_t* result) {
    ProbeRecord& r = Note(ProbeOp::PopupHint);
    r.ext = ext;
    Answer(r, result);
  }
  void UpdateFlags(void* ext) { Note(ProbeOp::UpdateFlags).ext = ext; }
  // Records the text first, then parses it against kSetupTable and returns the parser's result
  // unchanged.
  const char* ReadSetup(const char* saved) {
    Note(ProbeOp::ReadSetup).text = saved;
    return zelbmodReadSetup(*this, kSetupTable, saved);
  }
  void AfterLoad(const char* rest) {
    Note(ProbeOp::AfterLoad).text = rest;
    // The first word behind the setup text, as the load hook would see it.
    const char* next = rest;
    // next receives the position behind the word. Copying at most 31 bytes leaves the zeroed last
    // byte in place, so the stored word is always terminated.
    const char* word = Services.zelGetTextWord(rest, &next, nullptr, 1);
    std::strncpy(wordAfterSetup, word != nullptr ? word : "",
                 sizeof wordAfterSetup - 1);
  }
  void WriteSetup() {
    Note(ProbeOp::WriteSetup);
    // Writes the four parameters named in kSetupTable, after the call is recorded.
    zelbmodWriteSetup(*this, kSetupTable);
  }
  void AfterSave() { Note(ProbeOp::AfterSave); }
  void DrawOverlay(const DrawOverlayData* draw) {
    Note(ProbeOp::DrawOverlay).ext = draw;
  }
  // Answer runs before Command, so a kProbeSetSettings call still returns the old answer; only
  // later operations see the new one.
  void OtherEvent(int32_t mode, void* ext, int32_t* result) {
    ProbeRecord& r = Note(ProbeOp::OtherEvent);
    r.mode = mode;
    r.ext = ext;
    Answer(r, result);
    Command(mode, ext);
  }
  // Unlike the other handlers, it stores 1 rather than answer.
  void IsFuncSource(FunctionCallData* call, int32_t* result) {
    ProbeRecord& r = Note(ProbeOp::IsFuncSource);
    r.ext = call;
    r.hasResult = result != nullptr;
    *result = 1;
  }
  void AcceptFunction(void* data, FunctionCallData* call, int32_t* result) {
    Function(ProbeOp::AcceptFunction, data, call, result);
  }
  void AcceptParameter(void* data, FunctionCallData* call, int32_t* result) {
    Function(ProbeOp::AcceptParameter, data, call, result);
  }
  void IsParameterTransferredWithFunc(void* data, FunctionCallData* call,
                                      int32_t* result) {
    Function(ProbeOp::IsParameterTransferredWithFunc, data, call, result);
  }
  void CheckParamTransfer(void* data, FunctionCallData* call, int32_t* result) {
    Function(ProbeOp::CheckParamTransfer, data, call, result);
  }

  // ---- what the tests read ------------------------------------------------
  int Count(ProbeOp op) const {
    int n = 0;
    for (int k = 0; k < recordCount; ++k) n += records[k].op == op ? 1 : 0;
    return n;
  }
  // Searches from the newest record backwards and returns null if op never ran.
  const ProbeRecord* Last(ProbeOp op) const {
    for (int k = recordCount; k > 0; --k) {
      if (records[k - 1].op == op) return &records[k - 1];
    }
    return nullptr;
  }

  BlockData* block = nullptr;
  zelbmodStaticGuard guard;
  // Setup parameters of every type.
  int flag = 0;
  int count = 7;
  double ratio = 0.5;
  zelbmodSetupString text;
  zelbmodFunction0L f0;
  zelbmodFunction1L f1;
  zelbmodFunction2L f2;
  zelbmodFunction3L f3;
  zelbmodFunction4L f4;

  double hugeAtCreate = 0.0;
  int32_t answer = 0;
  ProbeRecord records[kMaxRecords] = {};
  int recordCount = 0;
  char wordAfterSetup[32] = {};
  ProbeLibraryCounters* counters = nullptr;

  // Names and members for zelbmodReadSetup and zelbmodWriteSetup, one parameter of each supported
  // type.
  static constexpr zelbmodSetupParam<ProbeBlock> kSetupTable[] = {
      zelbmodBoolParam("flag", &ProbeBlock::flag),
      zelbmodIntParam("count", &ProbeBlock::count),
      zelbmodDoubleParam("ratio", &ProbeBlock::ratio),
      zelbmodStringParam("text", &ProbeBlock::text),
  };

  static inline ProbeLibraryCounters libraryCounters;

 private:
  ProbeRecord& Note(ProbeOp op) {
    ++libraryCounters.operations;
    // With 64 records full, later calls keep overwriting records[63] and recordCount stays 64; for
    // example, the 65th operation replaces the 64th.
    ProbeRecord& r = records[recordCount < kMaxRecords ? recordCount++ : kMaxRecords - 1];
    r = ProbeRecord{};
    r.op = op;
    // v0 exists in both layouts, so accessor 0 shows whether binding had happened when the
    // operation ran.
    r.firstIndex = this->v0.index;
    r.firstCell = this->v0.data;
    return r;
  }
  void Answer(ProbeRecord& r, int32_t* result) {
    r.hasResult = result != nullptr;
    // A null result pointer is only noted, never written.
    if (result != nullptr) *result = answer;
  }
  void Function(ProbeOp op, void* data, FunctionCallData* call, int32_t* result) {
    ProbeRecord& r = Note(op);
    r.data = data;
    r.ext = call;
    Answer(r, result);
  }
  void Command(int32_t mode, void* ext) {
    switch (mode) {
      case kProbeSetSettings: {
        const ProbeSettings* s = static_cast<const ProbeSettings*>(ext);
        flag = s->flag;
        count = s->count;
        ratio = s->ratio;
        text.Assign(s->text);
        answer = s->answer;
        break;
      }
      case kProbeLibraryEntry: {
        ProbeEntryCalls* calls = static_cast<ProbeEntryCalls*>(ext);
        for (int k = 0; k < 3; ++k) {
          // The other two arguments are null, so only the reason varies between the three calls.
          calls->results[k] = LibraryEntry(nullptr, calls->reasons[k], nullptr);
        }
        break;
      }
      case kProbeDivide: {
        // volatile keeps the compiler from folding the division, so it runs under the
        // floating-point state in force during the call.
        volatile double zero = 0.0;
        *static_cast<double*>(ext) = 1.0 / zero;
        break;
      }
      case kProbeFailNextCreate:
        libraryCounters.failNextCreate = true;
        break;
      default:
        break;
    }
  }
};
