/*
 * Finds whether a block's function input is fed by a function source, sends function texts to the
 * blocks at the input ends of a FuncOut connection, takes received texts into a block's model, and
 * compares texts while ignoring their order section. Sending enumerates the connections with
 * W38_SendFunctionCallback, which hands each target to a delegate's queue, or calls AcceptFunction
 * on it directly when there is no queueCall. A block that starts a transfer builds its own
 * W38_FuncTransfer and flushes it before returning. Function ids are registered at first use and
 * cached in file-level statics that every call shares.
 */
#include "semiauto/function_transfer.h"

#include <climits>
#include <cstring>

#include "framework/services.h"
#include "library/alloc.h"
#include "library/language.h"
#include "library/values.h"
#include "semiauto/connections.h"
#include "semiauto/param_transfer.h"
#include "semiauto/tool_client.h"

namespace {

// zelGetBlockVar fills this much of the description.
const int32_t kBlockVarDescSize = 40;

// The marker includes the LF so it finds the order section inside an unsplit text. The bare line
// is for matching once the text has been split into lines.
const char kOrderMarker[] = "\n#ORDER#";
const char kOrderLine[] = "#ORDER#";

// Function ids, registered at first use; 0 = not registered yet.
int32_t isFuncSourceId = 0;
int32_t isFuncSourceExId = 0;
int32_t acceptFunctionId = 0;
int32_t acceptFunctionExId = 0;
int32_t checkParamTransferId = 0;

// If registration yields 0, the cache stays 0 and the next call tries again.
int32_t CachedId(int32_t* cache, const char* name) {
  if (*cache == 0) *cache = Services.zelRegisterFunction(name);
  return *cache;
}

// The variable's name length lets the callback read an element index after the name. found and
// whole are the results.
struct FuncSourceContext {
  W38_IntArray* elements;
  int32_t whole;
  const char* name;
  size_t nameLength;
  int32_t functionId;
  int32_t found;
};

// One context serves every target of an enumeration.
struct SendContext {
  const char* const* texts;
  int32_t textCount;
  const char* name;  // not used
  int32_t functionId;
  int32_t flags;
  const W38_TransferDelegate* delegate;
};

// A decimal int with an optional sign; digits beyond the int's range stop
// at its limit instead of overflowing.
int32_t ReadDecimal(const char* p) {
  bool negative = false;
  // Only '-' sets negative; a '+' is skipped.
  if (*p == '-' || *p == '+') negative = *p++ == '-';
  int64_t v = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    v = v * 10 + (*p - '0');
    // The clamp stops at INT32_MAX + 1 so that "-2147483648" still yields INT32_MIN. The positive
    // overflow is cut back below, so "99999999999" gives 2147483647.
    if (v > static_cast<int64_t>(INT32_MAX) + 1) v = static_cast<int64_t>(INT32_MAX) + 1;
  }
  if (negative) v = -v;
  if (v > INT32_MAX) v = INT32_MAX;
  return static_cast<int32_t>(v);
}

// The element index of a connection end: -1 for a matrix end, the int after
// the first "[" of its variable name, else 0.
int32_t EndIndex(const ConnEndInfo* end) {
  // For example, "x[3]" gives 3 and "x" gives 0.
  if (end->typeLetter == 'M') return -1;
  const char* bracket = std::strchr(end->varName, '[');
  return bracket ? ReadDecimal(bracket + 1) : 0;
}

// The variable's name from the host; false when the host does not know it.
bool BlockVarName(ZelHandle block, int32_t varIndex, const char** name) {
  BlockVarDesc desc = {};
  // The size has to be set before the host fills the description.
  desc.size = kBlockVarDescSize;
  if (Services.zelGetBlockVar(block, varIndex, &desc) == 0) return false;
  if (name) *name = desc.name;
  return true;
}

bool IsFedBy(ZelHandle block, int32_t varIndex, int32_t functionId, W38_IntArray* elements,
             int32_t* whole) {
  const char* name = nullptr;
  if (!BlockVarName(block, varIndex, &name)) return false;
  FuncSourceContext ctx;
  ctx.elements = elements;
  ctx.whole = 0;
  ctx.name = name;
  ctx.nameLength = name ? std::strlen(name) : 0;
  ctx.functionId = functionId;
  ctx.found = 0;
  // The callback sets found and whole, or adds to elements, and stops the enumeration when it
  // returns 0.
  Services.zelEnumConnectedBlocksByVar(block, varIndex, kEnumBothEnds, W38_AskFuncSourceCallback,
                                       &ctx);
  if (whole) *whole = ctx.whole;
  return ctx.found != 0;
}

// Length of a function text without its order section.
size_t CompareLength(const char* text) {
  // For "F\n#ORDER#\na" the length is 1. A text that starts with "#ORDER#" has no LF before it and
  // is compared whole.
  const char* marker = std::strstr(text, kOrderMarker);
  return marker ? static_cast<size_t>(marker - text) : std::strlen(text);
}

void ShowAcceptError() {
  W38_HelperLanguage language;
  const char* text = language.Message("SemiAutoFunctionConnAcceptError", nullptr,
                                      "Ошибка приема функции в блок", 1);
  Services.zelBlockMessageBox(nullptr, text, nullptr, 16);
}

// A declaration cut after its third blank-separated token.
void CutDeclaration(W38_String* line) {
  // "V name V 0" becomes "V name V". "V name 1" has nothing after its third token and is left as
  // it is.
  const char* t = line->Text();
  const char* p = t;
  for (int token = 0; token < 3; ++token) {
    while (*p == ' ') ++p;
    // A line with fewer than three tokens stays whole.
    if (!*p) return;
    while (*p && *p != ' ') ++p;
  }
  if (!*p) return;
  // AssignPrefix frees the old text first: cut through a second string.
  W38_String cut;
  cut.AssignPrefix(t, static_cast<int>(p - t));
  line->Swap(&cut);
}

bool Empty(const char* text) { return !text || !*text; }

}  // namespace

// ---- IsFuncSource ---------------------------------------------------------------

int32_t ZELCALL W38_AskFuncSourceCallback(const ConnEndInfo* own, const ConnEndInfo* far,
                                          void* context) {
  FuncSourceContext* ctx = static_cast<FuncSourceContext*>(context);
  if (!ctx) return 0;
  // Only far ends that are outputs can be sources; any other end is skipped and the enumeration
  // goes on.
  if (!far || !far->isOutput) return 1;
  // A zero answer means the far block is not a source.
  if (Services.zelCallBlockFunction(far->block, ctx->functionId, nullptr) == 0) return 1;
  ctx->found = 1;
  // Without an elements array the first source is enough, so the enumeration stops.
  if (!ctx->elements) return 0;
  if (!own || !own->varName) return 1;
  const size_t length = std::strlen(own->varName);
  // An end name as long as the variable's own name is a connection to the whole variable, which
  // settles the question.
  if (length == ctx->nameLength) {
    ctx->whole = 1;
    return 0;
  }
  // A name shorter than the variable's says nothing about an element.
  if (length < ctx->nameLength) return 1;
  // For variable "x" and end "x[2]", p lands on "[2]". The '[' is skipped and ReadDecimal stops at
  // ']', so 2 is appended.
  const char* p = own->varName + ctx->nameLength;
  while (*p == '[') ++p;
  const int32_t element = ReadDecimal(p);
  // A negative index is not recorded.
  if (element >= 0) ctx->elements->Append(element);
  return 1;
}

bool W38_IsFedByFuncSource(ZelHandle block, int32_t varIndex) {
  return IsFedBy(block, varIndex, CachedId(&isFuncSourceId, W38_FN_IS_FUNC_SOURCE), nullptr,
                 nullptr);
}

bool W38_IsFedByFuncSourceEx(ZelHandle block, int32_t varIndex, W38_IntArray* elements,
                             int32_t* whole) {
  // IsFedBy returns before touching whole for an unknown variable, so both outputs are reset here.
  if (whole) *whole = 0;
  if (elements) elements->Clear();
  return IsFedBy(block, varIndex, CachedId(&isFuncSourceExId, W38_FN_IS_FUNC_SOURCE), elements,
                 whole);
}

// ---- sending ----------------------------------------------------------------------

int32_t ZELCALL W38_SendFunctionCallback(const ConnEndInfo* own, const ConnEndInfo* far,
                                         void* context) {
  const SendContext* ctx = static_cast<const SendContext*>(context);
  if (!ctx) return 0;
  // Only far ends that are inputs receive the function. Any other end is skipped and enumeration
  // continues.
  if (!own || !far || !own->varName || !far->varName || far->isOutput) return 1;
  // The record lives on the stack for this one target. Its texts point into the caller's array.
  W38_FuncTransferData rec = {};
  rec.size = sizeof rec;
  rec.flags = ctx->flags;
  rec.texts = ctx->texts;
  rec.textCount = ctx->textCount;
  // The element indices come from the end names, or -1 for a matrix end.
  rec.srcIndex = EndIndex(own);
  rec.dstIndex = EndIndex(far);
  rec.targetEndData = far->endData;
  if (ctx->delegate && ctx->delegate->queueCall) {
    // The queued copy does not keep the delegate: the delivering loop puts
    // it into every record it sends.
    ctx->delegate->queueCall(ctx->delegate->owner, far->block, &rec);
  } else {
    rec.delegate = nullptr;
    Services.zelCallBlockFunction(far->block, ctx->functionId, &rec);
  }
  // Every connection is visited: the callback never stops the enumeration.
  return 1;
}

namespace {

void SendSlots(ZelHandle block, int32_t funcOutIndex, int32_t flags, const char* const* texts,
               int32_t count, int32_t functionId, const W38_TransferDelegate* delegate) {
  SendContext ctx;
  ctx.texts = texts;
  ctx.textCount = count;
  ctx.name = nullptr;
  ctx.functionId = functionId;
  ctx.flags = flags;
  ctx.delegate = delegate;
  // With a delegate, this block is serving a running transfer, so its targets only join that
  // transfer's queue.
  if (delegate) {
    Services.zelEnumConnectedBlocksByVar(block, funcOutIndex, kEnumBothEnds,
                                         W38_SendFunctionCallback, &ctx);
    return;
  }
  // This block originates the transfer: its own queue, delivered here.
  W38_FuncTransfer transfer;
  // The delegate points at the local transfer, so the transfer must outlive the enumeration and
  // the flush below.
  W38_TransferDelegate own = {W38_FuncTransfer::QueueFunctionCall, &transfer,
                              transfer.NextTransferId()};
  ctx.delegate = &own;
  Services.zelEnumConnectedBlocksByVar(block, funcOutIndex, kEnumBothEnds,
                                       W38_SendFunctionCallback, &ctx);
  // The queued calls are delivered here, before the local transfer goes out of scope.
  transfer.FlushFunctionCalls(&own);
}

}  // namespace

void W38_SendFunctionIfOrigin(ZelHandle block, int32_t funcInIndex, int32_t funcOutIndex,
                              int32_t flags, const char* text) {
  // A block that is fed by a source is not the origin of its function, so nothing is sent.
  if (W38_IsFedByFuncSource(block, funcInIndex)) return;
  const char* texts[1] = {text};
  // The null delegate makes this block originate and deliver the transfer.
  W38_SendFunctions(block, funcOutIndex, flags, texts, 1, nullptr);
}

void W38_SendFunction(ZelHandle block, int32_t funcOutIndex, int32_t flags, const char* text,
                      const W38_TransferDelegate* delegate) {
  const char* texts[1] = {text};
  W38_SendFunctions(block, funcOutIndex, flags, texts, 1, delegate);
}

void W38_SendFunctions(ZelHandle block, int32_t funcOutIndex, int32_t flags,
                       const char* const* texts, int32_t count,
                       const W38_TransferDelegate* delegate) {
  // With no texts, or a count of zero or less, nothing is sent and no id is registered.
  if (!texts || count <= 0) return;
  const int32_t id = CachedId(&acceptFunctionId, W38_FN_ACCEPT_FUNCTION);
  // A FuncOut variable the host does not know means there is nothing to enumerate.
  if (!BlockVarName(block, funcOutIndex, nullptr)) return;
  SendSlots(block, funcOutIndex, flags, texts, count, id, delegate);
}

void W38_SendFunctionsEx(ZelHandle block, int32_t funcOutIndex, int32_t flags,
                         const char* const* texts, int32_t count,
                         const W38_StringArray* replacements,
                         const W38_TransferDelegate* delegate) {
  if (!replacements) {
    W38_SendFunctions(block, funcOutIndex, flags, texts, count, delegate);
    return;
  }
  // This uses its own cache, separate from acceptFunctionId, for the same function name.
  const int32_t id = CachedId(&acceptFunctionExId, W38_FN_ACCEPT_FUNCTION);
  if (!BlockVarName(block, funcOutIndex, nullptr)) return;
  if (!texts || count < 0) count = 0;
  // With count 2 and 3 replacements, n is 3 and the slots start as t0, t1 and null. Each non-empty
  // replacement then overwrites its slot, while an empty one keeps the text.
  const int32_t n = count > replacements->count ? count : replacements->count;
  if (n <= 0) return;
  const char** slots = static_cast<const char**>(W38_AllocArray(n, sizeof(const char*)));
  if (!slots) return;
  for (int32_t i = 0; i < n; ++i) slots[i] = i < count ? texts[i] : nullptr;
  for (int32_t i = 0; i < replacements->count; ++i) {
    const W38_String* item = replacements->items[i];
    if (item && !Empty(item->text)) slots[i] = item->text;
  }
  SendSlots(block, funcOutIndex, flags, slots, n, id, delegate);
  // Only the slot array is freed. The texts belong to the caller and to replacements.
  Services.zelFree(slots);
}

// ---- receiving --------------------------------------------------------------------

const W38_TransferDelegate* W38_TransferDelegateOf(const W38_FuncTransferData* rec) {
  if (!rec || !W38_Covers(rec, &rec->delegate)) return nullptr;
  return rec->delegate;
}

bool W38_SameFunctionText(const char* a, const char* b) {
  // Two null texts are equal; a null text and a non-null one are not.
  if (!a || !b) return !a && !b;
  const size_t n = CompareLength(a);
  // "A\n#ORDER#\nx" and "A\n#ORDER#\ny" compare as equal.
  return n == CompareLength(b) && std::memcmp(a, b, n) == 0;
}

int W38_AcceptFunctionText(ZelHandle block, const char* templatePath,
                           const W38_FuncTransferData* rec, const char* current,
                           W38_String* out) {
  // The record must reach dstIndex and carry a non-null first text.
  if (!rec || !W38_Covers(rec, &rec->dstIndex) || !rec->texts || rec->textCount <= 0 ||
      !rec->texts[0])
    return 0;
  if (rec->dstIndex != -1 && rec->dstIndex != 0) return 0;
  const char* text = rec->texts[0];
  // An unchanged text returns 1 without touching the model or any flag.
  if (W38_SameFunctionText(text, current)) return 1;
  const int r = W38_ToolSetFunction(block, templatePath, 0, text) ? 1 : 0;
  if (r == 0) {
    ShowAcceptError();
    return 0;
  }
  // out is assigned only after the tool has accepted the text.
  if (out) out->Assign(text);
  Services.zelSetSysModifiedFlag(Services.zelGetParentBlock(block, 0), 1);
  Services.zelSetSystemInt(2, 1);
  return r;
}

int W38_AcceptFunctionTextAt(ZelHandle block, const char* templatePath, int slot,
                             const char* current, const char* text) {
  if (slot < 0) return 0;
  if (W38_SameFunctionText(current, text)) return 1;
  const int r = W38_ToolSetFunction(block, templatePath, slot, text) ? 1 : 0;
  if (r == 0) {
    ShowAcceptError();
    return 0;
  }
  // Unlike W38_AcceptFunctionText, only the parent's modified flag is set here.
  Services.zelSetSysModifiedFlag(Services.zelGetParentBlock(block, 0), 1);
  return r;
}

// ---- splitting and covering ------------------------------------------------------

void W38_SplitFunctionText(const char* text, W38_StringArray* declarations,
                           W38_StringArray* body) {
  W38_StringArray lines;
  lines.SetLines(text);
  int used = 0;
  while (used < lines.count && std::strcmp(lines.items[used]->Text(), kOrderLine) != 0) ++used;
  int nDecl = 0, nBody = 0;
  // The first pass counts the lines so each array can be sized once. An empty line starts with NUL
  // and is counted as body.
  for (int i = 0; i < used; ++i) {
    const char c = lines.items[i]->Text()[0];
    (c == 'V' || c == 'S') ? ++nDecl : ++nBody;
  }
  if (declarations) declarations->EnsureIndex(nDecl - 1);
  if (body) body->EnsureIndex(nBody - 1);
  int d = 0, b = 0;
  for (int i = 0; i < used; ++i) {
    W38_String* line = lines.items[i];
    const char c = line->Text()[0];
    W38_StringArray* into = (c == 'V' || c == 'S') ? declarations : body;
    // The index advances even for a null array, which keeps both counters in step with the counts.
    const int at = into == declarations ? d++ : b++;
    // An array that could not grow keeps what it had.
    if (!into || at >= into->count) continue;
    if (into == declarations) CutDeclaration(line);
    // Swap moves the line's text into the array's item. The item's old text goes to lines and is
    // released with it.
    into->items[at]->Swap(line);
  }
}

bool W38_FunctionTextDiffers(const char* a, const char* b) {
  if (Empty(a)) return false;
  if (Empty(b)) return true;
  W38_StringArray declA, bodyA, declB, bodyB;
  W38_SplitFunctionText(a, &declA, &bodyA);
  W38_SplitFunctionText(b, &declB, &bodyB);
  // Bodies must match line for line. Declarations are checked only one way, so b may have extra
  // ones.
  if (!bodyA.Equals(&bodyB)) return true;
  for (int i = 0; i < declA.count; ++i) {
    if (declB.IndexOf(declA.items[i]->Text()) < 0) return true;
  }
  return false;
}

bool W38_FunctionTextsNotCovered(const W38_StringArray* a, const W38_StringArray* b) {
  const int na = a ? a->count : 0;
  const int nb = b ? b->count : 0;
  // a is covered only if b has at least as many texts and each text of a is covered by the text at
  // the same index in b.
  if (na > nb) return true;
  for (int i = 0; i < na; ++i) {
    if (W38_FunctionTextDiffers(a->items[i]->text, b->items[i]->text)) return true;
  }
  return false;
}

bool W38_FunctionTextsNotCoveredBy(const W38_StringArray* a, const char* const* b, int n) {
  const int na = a ? a->count : 0;
  // A null or negative b counts as no texts.
  if (!b || n < 0) n = 0;
  if (na > n) return true;
  for (int i = 0; i < na; ++i) {
    if (W38_FunctionTextDiffers(a->items[i]->text, b[i])) return true;
  }
  return false;
}

// ---- parameter check ----------------------------------------------------------------

void W38_BroadcastCheckParamTransfer(ZelHandle origin, void* userData,
                                     W38_ParamReportFn callback) {
  // One record serves both broadcasts; only its mode changes between them.
  W38_ParamCheckData rec = {};
  rec.size = sizeof rec;
  rec.mode = ParamCheckMode::Refresh;
  rec.origin = origin;
  rec.userData = userData;
  rec.callback = callback;
  const int32_t id = CachedId(&checkParamTransferId, W38_FN_CHECK_PARAM_TRANSFER);
  Services.zelBroadcastFunctionCallsEx(Services.zelGetRootSystem(0), id, &rec, 1);
  // The Probe pass starts only after every block has seen Refresh.
  rec.mode = ParamCheckMode::Probe;
  Services.zelBroadcastFunctionCallsEx(Services.zelGetRootSystem(0), id, &rec, 1);
}
