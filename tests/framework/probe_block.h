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
#include "hostapi/records.h"
#include "platform/library_entry.h"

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

struct ProbeRecord {
  ProbeOp op;
  int32_t mode = 0;            // OtherEvent: the code it got
  const void* ext = nullptr;   // the ext argument, where the operation has one
  const void* data = nullptr;  // function handlers: the record they got
  const char* text = nullptr;  // ReadSetup: the text; AfterLoad: the rest
  bool hasResult = false;      // a result pointer was passed
  int firstIndex = -1;         // index of accessor 0 when the operation ran
  const void* firstCell = nullptr;  // and its cell
};

// Commands a test sends through OtherEvent; no host uses these codes.
enum : int32_t {
  kProbeSetSettings = 900001,  // ext: const ProbeSettings*
  kProbeLibraryEntry = 900002, // ext: ProbeEntryCalls*
  kProbeDivide = 900003,       // ext: double* (gets 1.0 / 0.0)
  kProbeFailNextCreate = 900004,
};

struct ProbeSettings {
  int flag;
  int count;
  double ratio;
  const char* text;
  int32_t answer;  // what the operations with a result pointer store
};

// LibraryEntry called from inside the library with these reasons.
struct ProbeEntryCalls {
  uint32_t reasons[3];
  int results[3];
};

// Variables of the argmax4-model layout.
struct ProbeArgMax4Vars {
  static constexpr char kSignature[] =
      "{SSHHSSMLSIILLLLSSDCCSDDDDDDDMDMDMDDMDDMDDMDD}";
  zelbmodVarS v0, v1;
  zelbmodVarH v2, v3;
  zelbmodVarS v4, v5;
  zelbmodMatrixL v6;
  zelbmodVarS v7;
  zelbmodVarI v8, v9;
  zelbmodVarL v10, v11, v12, v13;
  zelbmodVarS v14, v15;
  zelbmodVarD v16;
  zelbmodVarC v17, v18;
  zelbmodVarS v19;
  zelbmodVarD v20, v21, v22, v23, v24, v25, v26;
  zelbmodMatrixD v27, v28, v29;
  zelbmodVarD v30;
  zelbmodMatrixD v31;
  zelbmodVarD v32;
  zelbmodMatrixD v33;
  zelbmodVarD v34;
  zelbmodMatrixD v35;
  zelbmodVarD v36;
  using V = ProbeArgMax4Vars;
  static constexpr auto kAccessors = std::make_tuple(
      &V::v0, &V::v1, &V::v2, &V::v3, &V::v4, &V::v5, &V::v6, &V::v7, &V::v8,
      &V::v9, &V::v10, &V::v11, &V::v12, &V::v13, &V::v14, &V::v15, &V::v16,
      &V::v17, &V::v18, &V::v19, &V::v20, &V::v21, &V::v22, &V::v23, &V::v24,
      &V::v25, &V::v26, &V::v27, &V::v28, &V::v29, &V::v30, &V::v31, &V::v32,
      &V::v33, &V::v34, &V::v35, &V::v36);
};

// Variables of the SimpleCalc layout.
struct ProbeSimpleCalcVars {
  static constexpr char kSignature[] = "{SSHHCCDSDDD}";
  zelbmodVarS v0, v1;
  zelbmodVarH v2, v3;
  zelbmodVarC v4, v5;
  zelbmodVarD v6;
  zelbmodVarS v7;
  zelbmodVarD v8, v9, v10;
  using V = ProbeSimpleCalcVars;
  static constexpr auto kAccessors =
      std::make_tuple(&V::v0, &V::v1, &V::v2, &V::v3, &V::v4, &V::v5, &V::v6,
                      &V::v7, &V::v8, &V::v9, &V::v10);
};

// Counters of the library, shared by all its probe blocks.
struct ProbeLibraryCounters {
  int operations = 0;  // operations run on any probe block
  int destroyed = 0;   // probe blocks destroyed
  bool failNextCreate = false;
};

template <class Vars>
class ProbeBlock : public Vars {
 public:
  static constexpr int kMaxRecords = 64;

  explicit ProbeBlock(BlockData* data) : guard("FrameworkProbe.mdl") {
    text.Assign("");
    f0.AssignId(zelbmodFunction0G.id);
    f1.AssignId(zelbmodFunction1G.id);
    f2.AssignId(zelbmodFunction2G.id);
    f3.AssignId(zelbmodFunction3G.id);
    f4.AssignId(zelbmodFunction4G.id);
    hugeAtCreate = HugeDouble;
    counters = &libraryCounters;
    block = data;
  }
  ~ProbeBlock() { ++libraryCounters.destroyed; }

  static void* operator new(size_t size, const std::nothrow_t&) noexcept {
    if (libraryCounters.failNextCreate) {
      libraryCounters.failNextCreate = false;
      return nullptr;
    }
    return ::operator new(size, std::nothrow);
  }
  static void operator delete(void* p) noexcept { ::operator delete(p); }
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
  const char* ReadSetup(const char* saved) {
    Note(ProbeOp::ReadSetup).text = saved;
    return zelbmodReadSetup(*this, kSetupTable, saved);
  }
  void AfterLoad(const char* rest) {
    Note(ProbeOp::AfterLoad).text = rest;
    // The first word behind the setup text, as the load hook would see it.
    const char* next = rest;
    const char* word = Services.zelGetTextWord(rest, &next, nullptr, 1);
    std::strncpy(wordAfterSetup, word != nullptr ? word : "",
                 sizeof wordAfterSetup - 1);
  }
  void WriteSetup() {
    Note(ProbeOp::WriteSetup);
    zelbmodWriteSetup(*this, kSetupTable);
  }
  void AfterSave() { Note(ProbeOp::AfterSave); }
  void DrawOverlay(const DrawOverlayData* draw) {
    Note(ProbeOp::DrawOverlay).ext = draw;
  }
  void OtherEvent(int32_t mode, void* ext, int32_t* result) {
    ProbeRecord& r = Note(ProbeOp::OtherEvent);
    r.mode = mode;
    r.ext = ext;
    Answer(r, result);
    Command(mode, ext);
  }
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
    ProbeRecord& r = records[recordCount < kMaxRecords ? recordCount++ : kMaxRecords - 1];
    r = ProbeRecord{};
    r.op = op;
    r.firstIndex = this->v0.index;
    r.firstCell = this->v0.data;
    return r;
  }
  void Answer(ProbeRecord& r, int32_t* result) {
    r.hasResult = result != nullptr;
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
          calls->results[k] = LibraryEntry(nullptr, calls->reasons[k], nullptr);
        }
        break;
      }
      case kProbeDivide: {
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
