#pragma once
// Records that blocks hand each other with the inter-block function call,
// and the functions those records carry. A receiving block may belong to any
// of the model libraries, so these layouts and the call interface of the
// carried functions are the same in all of them: declared once, here.
// Every record but the transfer delegate begins with its own size; a
// receiver reads a field only when W38_RecordCovers holds for it.
#include <cstddef>
#include <cstdint>

#include "hostapi/records.h"

// Names under which every library registers the five inter-block functions.
#define W38_FN_IS_FUNC_SOURCE "OKV.W38.UserFuncTransfer.IsFuncSource"
#define W38_FN_ACCEPT_FUNCTION "OKV.W38.UserFuncTransfer.AcceptFunction"
#define W38_FN_ACCEPT_PARAMETER "OKV.W38.UserFuncTransfer.AcceptParameter"
#define W38_FN_IS_PARAM_TRANSFERRED "OKV.W38.UserFuncTransfer.IsParameterTransferredWithFunc"
#define W38_FN_CHECK_PARAM_TRANSFER "OKV.W38.UserFuncTransfer.CheckParamTransfer"
// The host's name set of parameter names and the system-wide transfer counter.
#define W38_PARAM_NAME_SET "OKV.W38.FuncParamNames"
#define W38_TRANSFER_COUNTER_NAME "OKV.W38.UserFuncTransfer.ParamTransferId"

// What a transferred parameter is.
namespace ParamKind {
enum E : int32_t {
  Input = 0,    // a stationary input or an argument variable
  Value = 1,    // the value of a maximised parameter
  Min = 2,      // grid minimum of a maximised parameter
  Max = 3,      // grid maximum of a maximised parameter
  Step = 4,     // grid step of a maximised parameter
  EndStep = 5,  // end step of a maximised parameter
};
}

// What W38_ParamTransferData::value points to.
namespace ParamValueType {
enum E : int32_t {
  Double = 0,  // a double
  Matrix = 1,  // an 8-byte matrix variable cell
  Probe = 2,   // no value: the record reports back to its origin
};
}

// The two phases of the parameter check.
namespace ParamCheckMode {
enum E : int32_t {
  Refresh = 0,  // refresh connection data and targets; the origin reports its sources
  Probe = 1,    // every block probes the parameters its connections feed
};
}

// Answers of the parameter query, per asked parameter.
namespace ParamQueryResult {
enum E : int32_t {
  Open = 0,         // not answered yet
  FedHere = 1,      // a block on the way feeds it by a connection
  FedAtOrigin = 2,  // the asking block itself feeds it by a connection
};
}

class W38_FuncTransfer;
class W38_DeferredCallQueue;
struct W38_FuncTransferData;

// The functions a record carries; a block of another library calls them.
// Their results carry no meaning; they return 0.
typedef int32_t(ZELCALL* W38_QueueParamCallFn)(W38_DeferredCallQueue* queue, ZelHandle block,
                                               int32_t targetEndData);
typedef int32_t(ZELCALL* W38_QueueFunctionCallFn)(W38_FuncTransfer* owner, ZelHandle block,
                                                  const W38_FuncTransferData* rec);
// direct is 1 for a source connected to the origin's own variable, 0 for a
// block whose connection-fed value reaches the origin by transfer.
typedef int32_t(ZELCALL* W38_ParamReportFn)(void* userData, int32_t nameId, int32_t kind,
                                            int32_t direct, ZelHandle block);

// Built by the originator of a function transfer for its duration; no size.
struct W38_TransferDelegate {
  W38_QueueFunctionCallFn queueCall;  // appends a deferred AcceptFunction call to owner
  W38_FuncTransfer* owner;            // the originator's temporary transfer object
  int32_t transferId;                 // id of this transfer
};

// AcceptFunction.
struct W38_FuncTransferData {
  int32_t size;
  int32_t flags;               // 0 from the send command, 1 after loading; forwarded unchanged
  const char* const* texts;    // function texts
  int32_t textCount;
  int32_t srcIndex;            // element index at the sending end; -1 for a matrix end
  int32_t dstIndex;            // the same at the receiving end
  int32_t targetEndData;       // the receiving end's endData, carried only
  W38_TransferDelegate* delegate;  // the originator's delegate; null on a direct call
};

// AcceptParameter.
struct W38_ParamTransferData {
  int32_t size;
  int32_t nameId;         // id in the name set W38_PARAM_NAME_SET
  int32_t kind;           // ParamKind
  void* value;            // the sender's double or matrix cell; null in a probe
  int32_t valueType;      // ParamValueType
  int32_t targetEndData;  // per call: the sender's int for the called block, -1 for none
  ZelHandle probeSender;  // probes: the block that sent the probe
  ZelHandle probeOrigin;  // probes: the block that asked
  void* userData;         // probes: passed back to callback
  W38_ParamReportFn callback;     // probes: the asker's report function
  W38_QueueParamCallFn queueCall;  // appends a deferred call to queue
  W38_DeferredCallQueue* queue;    // the sender's AcceptParameter queue
  int32_t transferId;
};

// CheckParamTransfer.
struct W38_ParamCheckData {
  int32_t size;
  int32_t mode;  // ParamCheckMode
  ZelHandle origin;
  void* userData;
  W38_ParamReportFn callback;
};

// IsParameterTransferredWithFunc (at least this long).
struct W38_ParamQueryData {
  int32_t size;
  int32_t funcId;  // id under which the record is passed on upstream
  int32_t count;
  int32_t* nameIds;
  int32_t* kinds;
  int32_t* results;  // ParamQueryResult, filled on the way
  ZelHandle origin;
};

// True when the record's size covers the field [field, field + width),
// compared unsigned: a field that lies only partly inside is not covered.
inline bool W38_RecordCovers(const void* record, int32_t size, const void* field, size_t width) {
  const uintptr_t offset = reinterpret_cast<uintptr_t>(field) - reinterpret_cast<uintptr_t>(record);
  return offset + width >= offset && offset + width <= static_cast<uint32_t>(size);
}

// W38_RecordCovers for a field of a size-first record: W38_Covers(rec, &rec->f).
template <typename Record, typename Field>
inline bool W38_Covers(const Record* rec, const Field* field) {
  return W38_RecordCovers(rec, rec->size, field, sizeof(Field));
}

#if UINTPTR_MAX == 0xffffffffu
static_assert(offsetof(W38_TransferDelegate, queueCall) == 0x00, "W38_TransferDelegate");
static_assert(offsetof(W38_TransferDelegate, owner) == 0x04, "W38_TransferDelegate");
static_assert(offsetof(W38_TransferDelegate, transferId) == 0x08, "W38_TransferDelegate");
static_assert(sizeof(W38_TransferDelegate) == 12, "W38_TransferDelegate");
static_assert(offsetof(W38_FuncTransferData, size) == 0x00, "W38_FuncTransferData");
static_assert(offsetof(W38_FuncTransferData, flags) == 0x04, "W38_FuncTransferData");
static_assert(offsetof(W38_FuncTransferData, texts) == 0x08, "W38_FuncTransferData");
static_assert(offsetof(W38_FuncTransferData, textCount) == 0x0c, "W38_FuncTransferData");
static_assert(offsetof(W38_FuncTransferData, srcIndex) == 0x10, "W38_FuncTransferData");
static_assert(offsetof(W38_FuncTransferData, dstIndex) == 0x14, "W38_FuncTransferData");
static_assert(offsetof(W38_FuncTransferData, targetEndData) == 0x18, "W38_FuncTransferData");
static_assert(offsetof(W38_FuncTransferData, delegate) == 0x1c, "W38_FuncTransferData");
static_assert(sizeof(W38_FuncTransferData) == 32, "W38_FuncTransferData");
static_assert(offsetof(W38_ParamTransferData, size) == 0x00, "W38_ParamTransferData");
static_assert(offsetof(W38_ParamTransferData, nameId) == 0x04, "W38_ParamTransferData");
static_assert(offsetof(W38_ParamTransferData, kind) == 0x08, "W38_ParamTransferData");
static_assert(offsetof(W38_ParamTransferData, value) == 0x0c, "W38_ParamTransferData");
static_assert(offsetof(W38_ParamTransferData, valueType) == 0x10, "W38_ParamTransferData");
static_assert(offsetof(W38_ParamTransferData, targetEndData) == 0x14, "W38_ParamTransferData");
static_assert(offsetof(W38_ParamTransferData, probeSender) == 0x18, "W38_ParamTransferData");
static_assert(offsetof(W38_ParamTransferData, probeOrigin) == 0x1c, "W38_ParamTransferData");
static_assert(offsetof(W38_ParamTransferData, userData) == 0x20, "W38_ParamTransferData");
static_assert(offsetof(W38_ParamTransferData, callback) == 0x24, "W38_ParamTransferData");
static_assert(offsetof(W38_ParamTransferData, queueCall) == 0x28, "W38_ParamTransferData");
static_assert(offsetof(W38_ParamTransferData, queue) == 0x2c, "W38_ParamTransferData");
static_assert(offsetof(W38_ParamTransferData, transferId) == 0x30, "W38_ParamTransferData");
static_assert(sizeof(W38_ParamTransferData) == 52, "W38_ParamTransferData");
static_assert(offsetof(W38_ParamCheckData, size) == 0x00, "W38_ParamCheckData");
static_assert(offsetof(W38_ParamCheckData, mode) == 0x04, "W38_ParamCheckData");
static_assert(offsetof(W38_ParamCheckData, origin) == 0x08, "W38_ParamCheckData");
static_assert(offsetof(W38_ParamCheckData, userData) == 0x0c, "W38_ParamCheckData");
static_assert(offsetof(W38_ParamCheckData, callback) == 0x10, "W38_ParamCheckData");
static_assert(sizeof(W38_ParamCheckData) == 20, "W38_ParamCheckData");
static_assert(offsetof(W38_ParamQueryData, size) == 0x00, "W38_ParamQueryData");
static_assert(offsetof(W38_ParamQueryData, funcId) == 0x04, "W38_ParamQueryData");
static_assert(offsetof(W38_ParamQueryData, count) == 0x08, "W38_ParamQueryData");
static_assert(offsetof(W38_ParamQueryData, nameIds) == 0x0c, "W38_ParamQueryData");
static_assert(offsetof(W38_ParamQueryData, kinds) == 0x10, "W38_ParamQueryData");
static_assert(offsetof(W38_ParamQueryData, results) == 0x14, "W38_ParamQueryData");
static_assert(offsetof(W38_ParamQueryData, origin) == 0x18, "W38_ParamQueryData");
static_assert(sizeof(W38_ParamQueryData) == 28, "W38_ParamQueryData");
#endif
