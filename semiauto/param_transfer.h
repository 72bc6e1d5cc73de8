#pragma once
// A block's side of every transfer between blocks: its transferable
// parameters, the blocks its function output feeds, the two deferred-call
// queues, the function ids, the system-wide transfer counter and the one
// remembered transfer id. Values travel breadth-first through the sender's
// queue; a record that comes back with the remembered id is ignored, and one
// without an id goes on only from a block whose value it changed.
#include <cstdint>

#include "library/values.h"
#include "semiauto/deferred_call.h"
#include "semiauto/transfer_records.h"

class zelbmodVar;

// One transferable parameter of a block.
class W38_TransferParam {
 public:
  W38_TransferParam() = default;
  W38_TransferParam(const W38_TransferParam&) = delete;
  W38_TransferParam& operator=(const W38_TransferParam&) = delete;

  // Puts the name id and kind this entry is sent under into rec.
  void PutNameKind(W38_ParamTransferData* rec) const;

  int32_t nameId = 0;        // id in the name set W38_PARAM_NAME_SET
  int32_t kind = 0;          // ParamKind
  int32_t isMatrix = 0;      // the value is a double-matrix variable
  int32_t varIndex = -1;     // the block variable a connection can feed; -1 for none
  int32_t fed = 0;           // that variable is fed by a connection
  int32_t fedCount = 0;      // the host enumeration's result for it
  int32_t aliasId = -1;      // name id to send instead of nameId; -1 for none
  int32_t sendKindZero = 0;  // send kind 0 instead of kind
  W38_String text;           // scratch text of the entry
  zelbmodVar* accessor = nullptr;  // the block variable holding the value
  double* valueCell = nullptr;     // or the block object's own double
};

class W38_FuncTransfer {
 public:
  W38_FuncTransfer();
  ~W38_FuncTransfer();
  W38_FuncTransfer(const W38_FuncTransfer&) = delete;
  W38_FuncTransfer& operator=(const W38_FuncTransfer&) = delete;

  // The next id of the shared counter: never 0; 0 without a counter.
  int32_t NextTransferId();

  // The table. The Add operations give null when no entry can be made, and
  // count it in lostParams: a block whose table lacks an entry cannot take
  // or send that parameter, which it shows as the lack of memory it is.
  void ClearParams();
  void ReserveParams(int32_t n);
  W38_TransferParam* NewParam();
  W38_TransferParam* AddParamById(int32_t nameId, int32_t kind, bool isMatrix, int32_t varIndex);
  W38_TransferParam* AddParamByName(const char* name, int32_t kind, bool isMatrix,
                                    int32_t varIndex);
  W38_TransferParam* AddDoubleParam(const char* name, int32_t kind, bool isMatrix,
                                    int32_t varIndex, double* cell);
  W38_TransferParam* AddVarParam(const char* name, int32_t kind, bool isMatrix, int32_t varIndex,
                                 zelbmodVar* accessor);
  W38_TransferParam* FindParam(int32_t nameId, int32_t kind) const;
  void FreeParamTexts();

  // Connection data.
  void UpdateConnections(ZelHandle block);
  void ReportSources(ZelHandle block, void* userData, W38_ParamReportFn callback);
  void UpdateTargets(ZelHandle block, int32_t outVarIndex);

  // Sending.
  void SendParam(ZelHandle block, W38_TransferParam* entry, ZelObject list, bool onlyFed);
  void SendProbe(ZelHandle block, W38_TransferParam* entry, const W38_ParamCheckData* check);
  void ResendRenamed(const W38_ParamTransferData* rec, int32_t nameId, int32_t kind);
  void FlushParamCalls(W38_ParamTransferData* rec);
  void FlushFunctionCalls(W38_TransferDelegate* delegate);

  // Receiving.
  bool OnAcceptParameter(W38_ParamTransferData* rec, ZelHandle block);
  int32_t OnCheckParamTransfer(ZelHandle block, int32_t outVarIndex, const W38_ParamCheckData* rec);
  void OnIsParameterTransferred(ZelHandle block, W38_ParamQueryData* rec, int32_t inVarIndex);

  // The queueCall of every W38_TransferDelegate; result without meaning.
  static int32_t ZELCALL QueueFunctionCall(W38_FuncTransfer* owner, ZelHandle block,
                                           const W38_FuncTransferData* rec);
  void EnqueueFunctionCall(ZelHandle block, const W38_FuncTransferData* rec);

  W38_TransferParam** entries = nullptr;
  int32_t count = 0;
  int32_t capacity = 0;
  W38_DeferredCallQueue paramQueue;
  int32_t* transferCounter = nullptr;
  int32_t nameSetId = 0;
  int32_t acceptParameterId = 0;
  int32_t acceptFunctionId = 0;
  W38_DeferredCallQueue functionQueue;
  int32_t lastTransferId = 0;
  ZelObject targetBlocks = nullptr;
  W38_IntArray targetInts;
  int32_t lostParams = 0;  // entries not made since the last ClearParams

 private:
  void SendLoop(W38_ParamTransferData* rec);
  void Forward(W38_ParamTransferData* rec);
};

// Connection-enumeration callback of OnIsParameterTransferred: passes the
// query record to the block at an output far end. 1 go on, 0 stop.
int32_t ZELCALL W38_PassQueryUpstream(const ConnEndInfo* own, const ConnEndInfo* far,
                                      void* rec);
