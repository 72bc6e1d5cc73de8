/*
 * Keeps a block's table of transferable parameters, sends their values or probes to the blocks its
 * output feeds, and takes in, stores and passes on the values other blocks send. SendParam and
 * SendProbe build a record, and SendLoop calls each target's accept-parameter function. A
 * receiver's OnAcceptParameter writes the value into its matching entry. Forward then appends the
 * next targets to the queue the record names, the sender's paramQueue, which FlushParamCalls
 * drains, so delivery spreads breadth-first. targetBlocks and targetInts come from UpdateTargets,
 * and each entry's fed flag comes from UpdateConnections or ReportSources. A Refresh check
 * therefore has to run before anything can be sent.
 */
#include "semiauto/param_transfer.h"

#include <cstring>
#include <new>

#include "framework/accessors.h"
#include "framework/services.h"
#include "semiauto/connections.h"

namespace {

// Command of zelCommandObject that empties a host object.
const int32_t kCommandEmpty = 3;

// An unordered comparison (a NaN on either side) counts as equal.
bool Differs(double a, double b) { return a < b || a > b; }

// Copies the bytes instead of dereferencing, so the cell does not have to be aligned or typed as a
// double.
double ReadDouble(const void* cell) {
  double v;
  std::memcpy(&v, cell, sizeof v);
  return v;
}

}  // namespace

// Example: nameId 5 with aliasId 8 goes out as 8. kind 3 with sendKindZero set goes out as 0.
void W38_TransferParam::PutNameKind(W38_ParamTransferData* rec) const {
  rec->nameId = aliasId >= 0 ? aliasId : nameId;
  rec->kind = sendKindZero ? 0 : kind;
}

// The ids are looked up once per object. transferCounter points at one global integer shared by
// every block, so ids stay distinct across the whole system.
W38_FuncTransfer::W38_FuncTransfer() {
  targetInts.step = 10;
  nameSetId = Services.zelRegisterUserNameSet(W38_PARAM_NAME_SET);
  acceptParameterId = Services.zelRegisterFunction(W38_FN_ACCEPT_PARAMETER);
  acceptFunctionId = Services.zelRegisterFunction(W38_FN_ACCEPT_FUNCTION);
  transferCounter = Services.zelRegisterGlobalIntVar(W38_TRANSFER_COUNTER_NAME);
}

W38_FuncTransfer::~W38_FuncTransfer() {
  ClearParams();
  Services.zelDeleteObject(targetBlocks);
  targetBlocks = nullptr;
  targetInts.Clear();
  functionQueue.Clear();
  paramQueue.Clear();
}

// Example: a counter at -1 becomes 0, which is skipped, so the id is 1. The counter is written
// back, so the next block continues from 1.
int32_t W38_FuncTransfer::NextTransferId() {
  if (!transferCounter) return 0;
  // Wraps from the largest int to the smallest; 0 is never an id.
  int32_t id = static_cast<int32_t>(static_cast<uint32_t>(*transferCounter) + 1u);
  if (id == 0) id = 1;
  *transferCounter = id;
  return id;
}

// ---- the table -----------------------------------------------------------

void W38_FuncTransfer::ReserveParams(int32_t n) {
  // Only grows. A failed allocation leaves the table and its capacity as they were. Only the
  // pointers move, so entries handed out earlier stay valid.
  if (n <= capacity) return;
  W38_TransferParam** grown = new (std::nothrow) W38_TransferParam*[n];
  if (!grown) return;
  for (int32_t i = 0; i < count; ++i) grown[i] = entries[i];
  delete[] entries;
  entries = grown;
  capacity = n;
}

W38_TransferParam* W38_FuncTransfer::NewParam() {
  // Grows in steps of ten: capacity 0 becomes 10, and 10 becomes 20. If ReserveParams could not
  // grow the table, no entry is made.
  if (!entries || count >= capacity) {
    int32_t n = capacity + 10;
    if (n <= count) n = count + 10;
    ReserveParams(n);
    if (!entries || count >= capacity) return nullptr;
  }
  W38_TransferParam* entry = new (std::nothrow) W38_TransferParam;
  if (!entry) return nullptr;
  entries[count++] = entry;
  return entry;
}

W38_TransferParam* W38_FuncTransfer::AddParamById(int32_t nameId, int32_t kind, bool isMatrix,
                                                  int32_t varIndex) {
  // Every failed entry is counted, so a caller can tell after setup that the table is short.
  W38_TransferParam* entry = NewParam();
  if (!entry) {
    ++lostParams;
    return nullptr;
  }
  entry->nameId = nameId;
  entry->kind = kind;
  entry->isMatrix = isMatrix ? 1 : 0;
  entry->varIndex = varIndex;
  return entry;
}

W38_TransferParam* W38_FuncTransfer::AddParamByName(const char* name, int32_t kind,
                                                    bool isMatrix, int32_t varIndex) {
  return AddParamById(Services.zelRegisterUserName(nameSetId, name), kind, isMatrix, varIndex);
}

W38_TransferParam* W38_FuncTransfer::AddDoubleParam(const char* name, int32_t kind,
                                                    bool isMatrix, int32_t varIndex,
                                                    double* cell) {
  W38_TransferParam* entry = AddParamByName(name, kind, isMatrix, varIndex);
  if (entry) entry->valueCell = cell;
  return entry;
}

W38_TransferParam* W38_FuncTransfer::AddVarParam(const char* name, int32_t kind, bool isMatrix,
                                                 int32_t varIndex, zelbmodVar* accessor) {
  W38_TransferParam* entry = AddParamByName(name, kind, isMatrix, varIndex);
  if (entry) entry->accessor = accessor;
  return entry;
}

// Gives the first entry with both the name id and the kind; a duplicate added later is never
// found.
W38_TransferParam* W38_FuncTransfer::FindParam(int32_t nameId, int32_t kind) const {
  for (int32_t i = 0; i < count; ++i) {
    if (entries[i] && entries[i]->nameId == nameId && entries[i]->kind == kind) return entries[i];
  }
  return nullptr;
}

void W38_FuncTransfer::ClearParams() {
  // Also resets lostParams, so a fresh setup counts its own failures only.
  for (int32_t i = 0; i < count; ++i) delete entries[i];  // the entry frees its text
  delete[] entries;
  entries = nullptr;
  count = 0;
  capacity = 0;
  lostParams = 0;
}

// Keeps the entries and their links; only the scratch texts are emptied.
void W38_FuncTransfer::FreeParamTexts() {
  for (int32_t i = 0; i < count; ++i) {
    if (entries[i]) entries[i]->text.Assign(nullptr);
  }
}

// ---- connection data -------------------------------------------------------

void W38_FuncTransfer::UpdateConnections(ZelHandle block) {
  // Entries without a block variable (varIndex -1) keep whatever fed value they had.
  for (int32_t i = 0; i < count; ++i) {
    W38_TransferParam* entry = entries[i];
    if (entry && entry->varIndex >= 0)
      entry->fed = W38_CountConnections(block, entry->varIndex, &entry->fedCount) ? 1 : 0;
  }
}

// With a callback, the upstream walk sets fed and reports every source through the callback;
// fedCount is left as it was on that path.
void W38_FuncTransfer::ReportSources(ZelHandle block, void* userData, W38_ParamReportFn callback) {
  if (!callback) {
    UpdateConnections(block);
    return;
  }
  for (int32_t i = 0; i < count; ++i) {
    W38_TransferParam* entry = entries[i];
    if (entry && entry->varIndex >= 0)
      entry->fed = W38_ForEachUpstreamBlock(block, entry, userData, callback) ? 1 : 0;
  }
}

// The list is created on first use. targetInts is emptied even when creation fails, so SendLoop
// then finds no targets.
void W38_FuncTransfer::UpdateTargets(ZelHandle block, int32_t outVarIndex) {
  if (!targetBlocks) targetBlocks = Services.zelBCLCreateList(0, 0, 0);
  targetInts.Clear();
  if (!targetBlocks) return;
  Services.zelCommandObject(targetBlocks, kCommandEmpty);
  Services.zelSetObjectInt(targetBlocks, 0, 0, 1);
  W38_CollectDownstreamBlocks(block, outVarIndex, targetBlocks, &targetInts);
}

// ---- sending -----------------------------------------------------------------

namespace {

// 0 for a null list, so the senders stop before building a record.
int32_t TargetCount(ZelObject list) {
  int32_t n = 0;
  if (list) Services.zelGetObjectArray(list, 0, 0, &n);
  return n;
}

}  // namespace

// Each non-null target gets the record with its own end value from targetInts at the same index,
// or -1 past its end. Calls that receivers queued are then delivered with this same record.
void W38_FuncTransfer::SendLoop(W38_ParamTransferData* rec) {
  int32_t n = 0;
  ZelHandle* handles = Services.zelGetObjectArray(targetBlocks, 0, 0, &n);
  for (int32_t i = 0; handles && i < n; ++i) {
    if (!handles[i]) continue;
    rec->targetEndData = i < targetInts.count ? targetInts.items[i] : -1;
    Services.zelCallBlockFunction(handles[i], acceptParameterId, rec);
  }
  FlushParamCalls(rec);
}

// onlyFed limits sending to entries whose variable a connection feeds. An entry with neither a
// value cell nor an accessor, or with a null data pointer, sends nothing.
void W38_FuncTransfer::SendParam(ZelHandle block, W38_TransferParam* entry, ZelObject list,
                                 bool onlyFed) {
  // The entry first: a block's parameter handles are null until its
  // variables were first checked.
  if (!entry || !targetBlocks) return;
  if (onlyFed && !entry->fed) return;
  if (TargetCount(targetBlocks) <= 0) return;
  W38_ParamTransferData rec = {};
  rec.size = sizeof rec;
  entry->PutNameKind(&rec);
  // The object's own double wins over an accessor, and such a value always goes out as a single
  // double.
  if (entry->valueCell) {
    rec.value = entry->valueCell;
    rec.valueType = ParamValueType::Double;
  } else if (entry->accessor) {
    rec.value = entry->accessor->GetDataPtr();
    rec.valueType = entry->isMatrix ? ParamValueType::Matrix : ParamValueType::Double;
  }
  if (!rec.value) return;
  rec.queueCall = W38_QueueParamCall;
  rec.queue = &paramQueue;
  rec.transferId = NextTransferId();
  SendLoop(&rec);
}

// Empties the queue first, so calls left from an earlier probe are not delivered with this one.
void W38_FuncTransfer::SendProbe(ZelHandle block, W38_TransferParam* entry,
                                 const W38_ParamCheckData* check) {
  paramQueue.Clear();
  // A probe goes out only for an entry that is fed and has a block variable.
  if (!entry || !check || !targetBlocks || !entry->fed || entry->varIndex < 0) return;
  if (TargetCount(targetBlocks) <= 0) return;
  W38_ParamTransferData rec = {};
  rec.size = sizeof rec;
  entry->PutNameKind(&rec);
  rec.value = nullptr;
  rec.valueType = ParamValueType::Probe;
  rec.probeSender = block;
  rec.probeOrigin = check->origin;
  rec.userData = check->userData;
  rec.callback = check->callback;
  rec.queueCall = W38_QueueParamCall;
  rec.queue = &paramQueue;
  rec.transferId = NextTransferId();
  SendLoop(&rec);
}

// Builds a fresh record under another name. Fields the incoming record does not cover become null,
// or -1 for the id. A kind of -1 keeps the incoming kind. Further hops queue into this block's own
// paramQueue.
void W38_FuncTransfer::ResendRenamed(const W38_ParamTransferData* rec, int32_t nameId,
                                     int32_t kind) {
  if (!targetBlocks || !rec || !W38_Covers(rec, &rec->targetEndData)) return;
  if (TargetCount(targetBlocks) <= 0) return;
  W38_ParamTransferData out = {};
  out.size = sizeof out;
  out.nameId = nameId;
  out.kind = kind >= 0 ? kind : rec->kind;
  out.value = rec->value;
  out.valueType = rec->valueType;
  out.probeSender = W38_Covers(rec, &rec->probeSender) ? rec->probeSender : nullptr;
  out.probeOrigin = W38_Covers(rec, &rec->probeOrigin) ? rec->probeOrigin : nullptr;
  out.userData = W38_Covers(rec, &rec->userData) ? rec->userData : nullptr;
  out.callback = W38_Covers(rec, &rec->callback) ? rec->callback : nullptr;
  out.queueCall = W38_QueueParamCall;
  out.queue = &paramQueue;
  out.transferId = W38_Covers(rec, &rec->transferId) ? rec->transferId : -1;
  SendLoop(&out);
}

// The record's end value is swapped in for each node and restored afterwards, so the caller's
// record ends unchanged. Without a record the nodes are only freed.
void W38_FuncTransfer::FlushParamCalls(W38_ParamTransferData* rec) {
  // Calls appended while a call runs are taken by this same loop.
  while (W38_DeferredCall* node = paramQueue.TakeHead()) {
    if (node->targetBlock && rec) {
      const int32_t saved = rec->targetEndData;
      rec->targetEndData = node->targetEndData;
      Services.zelCallBlockFunction(node->targetBlock, acceptParameterId, rec);
      rec->targetEndData = saved;
    }
    delete node->Release();
  }
}

// Each record is rebuilt from its node; its texts belong to the node, which is freed right after
// the call.
void W38_FuncTransfer::FlushFunctionCalls(W38_TransferDelegate* delegate) {
  while (W38_DeferredCall* node = functionQueue.TakeHead()) {
    if (node->targetBlock) {
      W38_FuncTransferData rec = {};
      rec.size = sizeof rec;
      rec.flags = node->flags;
      rec.texts = node->texts;
      rec.textCount = node->textCount;
      rec.srcIndex = node->srcIndex;
      rec.dstIndex = node->dstIndex;
      rec.targetEndData = node->targetEndData;
      rec.delegate = delegate;
      Services.zelCallBlockFunction(node->targetBlock, acceptFunctionId, &rec);
    }
    delete node->Release();
  }
}

int32_t ZELCALL W38_FuncTransfer::QueueFunctionCall(W38_FuncTransfer* owner, ZelHandle block,
                                                    const W38_FuncTransferData* rec) {
  // Always gives 0, whatever happened; an owner or record that is missing does nothing.
  if (owner && rec) owner->EnqueueFunctionCall(block, rec);
  return 0;
}

void W38_FuncTransfer::EnqueueFunctionCall(ZelHandle block, const W38_FuncTransferData* rec) {
  // Records too short to carry targetEndData are dropped, as are nodes that could not be
  // allocated.
  if (!rec || !W38_Covers(rec, &rec->targetEndData)) return;
  W38_DeferredCall* node = new (std::nothrow) W38_DeferredCall;
  if (!node) return;
  node->targetBlock = block;
  // Filled before it is linked: a node whose texts could not be copied is
  // dropped instead of being delivered without them.
  if (!node->CopyRecord(rec)) {
    delete node->Release();
    return;
  }
  node->AppendTo(&functionQueue);
}

// ---- receiving ---------------------------------------------------------------

void W38_FuncTransfer::Forward(W38_ParamTransferData* rec) {
  // When the record carries a queue, each target is queued with its end value instead of being
  // called at once, so the originating sender reaches it in breadth-first order.
  int32_t n = 0;
  ZelHandle* handles = Services.zelGetObjectArray(targetBlocks, 0, 0, &n);
  const bool queued = W38_Covers(rec, &rec->queue) && rec->queueCall;
  for (int32_t i = 0; handles && i < n; ++i) {
    if (!handles[i]) continue;
    const int32_t v = i < targetInts.count ? targetInts.items[i] : -1;
    if (queued) {
      rec->queueCall(rec->queue, handles[i], v);
    } else {
      const int32_t saved = rec->targetEndData;
      rec->targetEndData = v;
      Services.zelCallBlockFunction(handles[i], acceptParameterId, rec);
      rec->targetEndData = saved;
    }
  }
  FlushParamCalls(rec);
}

// Gives true only when this block's value differed from the record's. A probe never gives true,
// and neither does a record stopped at a fed entry.
bool W38_FuncTransfer::OnAcceptParameter(W38_ParamTransferData* rec, ZelHandle block) {
  if (!rec || !W38_Covers(rec, &rec->targetEndData)) return false;
  // A record without a transfer id cannot be recognised when it comes round
  // a ring again, so it goes on only from a block whose value it changed:
  // once every block holds the value, it stops.
  const bool hasId = W38_Covers(rec, &rec->transferId);
  if (hasId) {
    // Example: a transfer with id 7 is stored and forwarded; when id 7 comes back round a ring it
    // is dropped. Only the last id is remembered, so ids 7, 8, 7 would take the second 7 again.
    if (rec->transferId == lastTransferId) return false;
    lastTransferId = rec->transferId;
  }

  int32_t forwardName = rec->nameId;
  bool nameKnown = false;
  W38_TransferParam* match = nullptr;
  // Entries with the same name but another kind only mark the name as known and may supply its
  // alias. The first entry matching both name and kind decides.
  for (int32_t i = 0; i < count; ++i) {
    W38_TransferParam* entry = entries[i];
    if (!entry || entry->nameId != rec->nameId) continue;
    if (entry->kind != rec->kind) {
      nameKnown = true;
      if (entry->aliasId >= 0) forwardName = entry->aliasId;
      continue;
    }
    // A value this block's own connection feeds stops the transfer here.
    if (entry->fed) return false;
    match = entry;
    if (entry->aliasId >= 0) forwardName = entry->aliasId;
    break;
  }

  if (!match) {
    // Known only under another kind: the record passes through unchanged.
    if (!nameKnown || !targetBlocks || !hasId) return false;
    if (forwardName != rec->nameId)
      ResendRenamed(rec, forwardName, -1);
    else
      Forward(rec);
    return false;
  }

  const int32_t forwardKind = match->sendKindZero ? 0 : match->kind;
  if (rec->valueType == ParamValueType::Probe) {
    if (!W38_Covers(rec, &rec->callback)) return false;
    // A probe that is back at the block that started it reports this block's name, kind and sender
    // to the callback. Elsewhere a probe changes nothing and is only forwarded.
    if (block == rec->probeOrigin) {
      if (rec->callback) rec->callback(rec->userData, match->nameId, match->kind, 0, rec->probeSender);
      return false;
    }
  }

  bool changed = false;
  bool copyFailed = false;
  if (rec->valueType != ParamValueType::Probe) {
    // A value record without a value is malformed: ignored like a value of
    // the wrong type.
    if (!rec->value) return false;
    if (match->valueCell) {
      // A plain double cell only takes double records; a matrix record for it is ignored.
      if (match->isMatrix || rec->valueType != ParamValueType::Double) return false;
      const double v = ReadDouble(rec->value);
      if (Differs(v, *match->valueCell)) {
        *match->valueCell = v;
        changed = true;
      }
    } else if (match->accessor && match->isMatrix) {
      if (rec->valueType != ParamValueType::Matrix) return false;
      void* cell = match->accessor->GetDataPtr();
      if (!cell) return false;
      // Example: equal matrices are not copied, and without an id the record stops here.
      if (!W38_SameDoubleMatrix(cell, rec->value, nullptr)) {
        // A copy that failed left the value as it was.
        copyFailed = Services.zelCopyVarArray(cell, rec->value) == 0;
        changed = true;
      }
    } else if (match->accessor) {
      if (rec->valueType != ParamValueType::Double) return false;
      void* cell = match->accessor->GetDataPtr();
      if (!cell) return false;
      const double v = ReadDouble(rec->value);
      if (Differs(v, ReadDouble(cell))) {
        std::memcpy(cell, &v, sizeof v);
        changed = true;
      }
    } else {
      return false;
    }
  }

  // Forwarded whether or not the value changed, when the record has an id.
  if (targetBlocks && (hasId || (changed && !copyFailed))) {
    if (forwardName != rec->nameId)
      ResendRenamed(rec, forwardName, forwardKind);
    else
      Forward(rec);
  }
  return changed;
}

int32_t W38_FuncTransfer::OnCheckParamTransfer(ZelHandle block, int32_t outVarIndex,
                                               const W38_ParamCheckData* rec) {
  if (!rec || !W38_Covers(rec, &rec->callback)) return 0;
  // Refresh reports sources through the callback only at the origin; other blocks only recount
  // their connections. Targets are rebuilt only when the block has an output variable.
  if (rec->mode == ParamCheckMode::Refresh) {
    if (block == rec->origin)
      ReportSources(block, rec->userData, rec->callback);
    else
      UpdateConnections(block);
    if (outVarIndex >= 0) UpdateTargets(block, outVarIndex);
    FreeParamTexts();
  } else if (rec->mode == ParamCheckMode::Probe) {
    // Each SendProbe empties the queue before it sends, so every entry's probe starts from an
    // empty queue.
    for (int32_t i = 0; i < count; ++i) SendProbe(block, entries[i], rec);
  }
  return 1;
}

void W38_FuncTransfer::OnIsParameterTransferred(ZelHandle block, W38_ParamQueryData* rec,
                                                int32_t inVarIndex) {
  if (!rec || !W38_Covers(rec, &rec->origin)) return;
  bool anyOpen = false;
  // Item arrays missing from a record count as no items.
  const int32_t items = rec->nameIds && rec->kinds && rec->results ? rec->count : 0;
  for (int32_t j = 0; j < items; ++j) {
    if (rec->results[j] != ParamQueryResult::Open) continue;
    anyOpen = true;
    for (int32_t i = 0; i < count; ++i) {
      const W38_TransferParam* entry = entries[i];
      if (entry && entry->fed && entry->nameId == rec->nameIds[j] && entry->kind == rec->kinds[j])
        rec->results[j] =
            block == rec->origin ? ParamQueryResult::FedAtOrigin : ParamQueryResult::FedHere;
    }
  }
  // anyOpen counts items that were open on arrival, so the query still goes upstream when this
  // block answered all of them.
  if (anyOpen)
    Services.zelEnumConnectedBlocksByVar(block, inVarIndex, kEnumBothEnds, W38_PassQueryUpstream,
                                         rec);
}

int32_t ZELCALL W38_PassQueryUpstream(const ConnEndInfo* own, const ConnEndInfo* far, void* context) {
  W38_ParamQueryData* rec = static_cast<W38_ParamQueryData*>(context);
  if (!rec || !W38_Covers(rec, &rec->origin)) return 0;
  // Only far ends that are outputs get the query, through the function id the record carries. 1
  // lets the enumeration go on; a bad record stops it.
  if (far && far->isOutput) Services.zelCallBlockFunction(far->block, rec->funcId, rec);
  return 1;
}
