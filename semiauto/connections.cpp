/*
 * Walks a block variable's connections through zelEnumConnectedBlocksByVar, and compares two
 * double-matrix variables byte for byte. A context struct carries each query's state to its
 * callback. Counting passes no context. Reporting upstream sources counts them in an
 * UpstreamContext, and collecting downstream blocks fills the host list and the end array through
 * a DownstreamContext.
 */
#include "semiauto/connections.h"

#include <cstring>

#include "framework/services.h"
#include "semiauto/param_transfer.h"

namespace {

// State of one upstream report: the entry's name id and kind, passed to every callback call, and
// the number of sources reported so far.
struct UpstreamContext {
  int32_t nameId;
  int32_t kind;
  int32_t count;
  void* userData;
  W38_ParamReportFn callback;
};

struct DownstreamContext {
  ZelObject list;
  W38_IntArray* ends;
};

}  // namespace

int32_t ZELCALL W38_CountConnectionsCallback(const ConnEndInfo* own, const ConnEndInfo* far,
                                             void* context) {
  // Stops the enumeration at the first far end that is an output and goes on past every other end;
  // W38_CountConnections passes on whatever the enumeration returns.
  return far && far->isOutput ? 0 : 1;
}

int32_t ZELCALL W38_ReportSourceCallback(const ConnEndInfo* own, const ConnEndInfo* far,
                                         void* context) {
  UpstreamContext* ctx = static_cast<UpstreamContext*>(context);
  // Without a context or a callback the enumeration stops at once.
  if (!ctx || !ctx->callback) return 0;
  if (far && far->isOutput) {
    ++ctx->count;
    ctx->callback(ctx->userData, ctx->nameId, ctx->kind, 1, far->block);
  }
  return 1;
}

int32_t ZELCALL W38_CollectDownstreamCallback(const ConnEndInfo* own, const ConnEndInfo* far,
                                              void* context) {
  DownstreamContext* ctx = static_cast<DownstreamContext*>(context);
  // Only a connection from an output of this block to an input elsewhere is taken; any other end
  // is skipped and the enumeration goes on.
  if (!ctx || !own || !far || !own->isOutput || far->isOutput || !ctx->list) return 1;
  const int32_t index = Services.zelBCLAddBlock(ctx->list, far->block, 0);
  // The end data is stored at the index the list gave the block; a negative index stores nothing.
  if (ctx->ends && index >= 0) ctx->ends->SetAt(index, far->endData);
  return 1;
}

bool W38_CountConnections(ZelHandle block, int32_t varIndex, int32_t* count) {
  const int32_t n = Services.zelEnumConnectedBlocksByVar(block, varIndex, kEnumBothEnds,
                                                         W38_CountConnectionsCallback, nullptr);
  if (count) *count = n;
  return n != 0;
}

bool W38_ForEachUpstreamBlock(ZelHandle block, const W38_TransferParam* entry, void* userData,
                              W38_ParamReportFn callback) {
  if (!entry) return false;
  UpstreamContext ctx;
  ctx.nameId = entry->nameId;
  ctx.kind = entry->kind;
  ctx.count = 0;
  ctx.userData = userData;
  ctx.callback = callback;
  Services.zelEnumConnectedBlocksByVar(block, entry->varIndex, kEnumBothEnds,
                                       W38_ReportSourceCallback, &ctx);
  // The result comes from the reported count, not from the enumeration's return value.
  return ctx.count != 0;
}

void W38_CollectDownstreamBlocks(ZelHandle block, int32_t varIndex, ZelObject list,
                                 W38_IntArray* ends) {
  if (!list || !block || varIndex < 0) return;
  DownstreamContext ctx = {list, ends};
  Services.zelEnumConnectedBlocksByVar(block, varIndex, kEnumBothEnds,
                                       W38_CollectDownstreamCallback, &ctx);
}

bool W38_SameDoubleMatrix(const void* a, const void* b, bool* notComparable) {
  if (notComparable) *notComparable = false;
  VarArrayAccessData da = {};
  VarArrayAccessData db = {};
  // Both cells must give access data, 8-byte elements and element type 'D'; otherwise the pair
  // counts as equal and *notComparable is set.
  const bool comparable = Services.zelGetVarArrayAccessData(a, &da) != 0 &&
                          Services.zelGetVarArrayAccessData(b, &db) != 0 && da.elemSize == 8 &&
                          db.elemSize == da.elemSize &&
                          Services.zelGetVarArrayElementType(a) == 'D' &&
                          Services.zelGetVarArrayElementType(b) == 'D';
  if (!comparable) {
    if (notComparable) *notComparable = true;
    return true;
  }
  if (da.rows != db.rows || da.cols != db.cols) return false;
  // Once the sizes match, a first matrix without data, or one with a non-positive dimension,
  // counts as equal.
  if (!da.data) return true;
  if (da.rows <= 0 || da.cols <= 0) return true;
  if (!db.data) return false;
  // Example: 3 rows by 4 columns compare 3*4*8 = 96 bytes. The compare is of bits, so 0.0 and -0.0
  // differ.
  const size_t bytes = static_cast<size_t>(da.rows) * static_cast<size_t>(da.cols) * 8u;
  return std::memcmp(da.data, db.data, bytes) == 0;
}
