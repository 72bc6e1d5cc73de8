// The stand-in tool library behind zelExecToolExt: where it is found, what a
// call record must hold, scripts and refusals, the call log, and the
// outputs handed out and released through the host allocator.
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "testhost/host_internal.h"
#include "testhost/objects.h"
#include "testhost/paths.h"
#include "testhost/tool_internal.h"
#include "testhost/process_state.h"

namespace testhost {

namespace {

// Only this function name reaches the tool; toolReached compares it with strcmp, so case matters
// here, unlike the file name.
const char kToolFunction[] = "ProcessVarAndFunc";
// sameFileName matches it against the last component of the resolved path, so the W38.dll that
// toolPath writes also matches.
const char kToolFileName[] = "w38.dll";  // compared without case, as Windows does

// All of the tool's per-process state, got through processState and replaced whole by
// resetToolState: whether it is installed, per-command queues of scripted answers, refused
// commands, the log of every call that reached the tool, and the editor sessions.
struct ToolState {
  bool installed = false;
  std::map<int32_t, std::deque<ToolAnswer>> scripts;
  std::set<int32_t> refused;
  std::vector<ToolCall> calls;
  EditorSessions sessions;
};

ToolState& tool() {
  return processState<ToolState>();
}

// The library file that install creates and remove deletes, in the folder macroFolder gives for
// "$DLL$".
std::string toolPath() { return macroFolder("$DLL$") + "/W38.dll"; }

// Folds only ASCII A to Z; every other byte compares as it is.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The path's file name is name, without case.
bool sameFileName(const std::string& path, const char* name) {
  // Only the last path component counts, so "x/W38.DLL" matches "w38.dll", while "x/w38.dll.bak"
  // fails the length check below.
  std::string base = std::filesystem::path(path).filename().string();
  if (base.size() != std::strlen(name)) return false;
  for (size_t i = 0; i < base.size(); ++i)
    if (lower(base[i]) != lower(name[i])) return false;
  return true;
}

// A file of the folder whose name is the path's, without case (as Windows
// finds files).
bool fileThereWithoutCase(const std::string& path) {
  std::filesystem::path p(path);
  std::error_code ec;
  // With the error_code overload, a folder that cannot be opened yields no entries, so it gives
  // false instead of throwing; a directory with the matching name does not count.
  for (const auto& entry : std::filesystem::directory_iterator(p.parent_path(), ec)) {
    if (entry.is_regular_file(ec) &&
        sameFileName(entry.path().string(), p.filename().string().c_str()))
      return true;
  }
  return false;
}

// The tool answers when it is installed and the library name leads to its
// file.
bool toolReached(const char* function, const char* library) {
  // A null function or library, another function name or an uninstalled tool all mean not reached,
  // and zelExecToolExt then returns 0 with the record untouched.
  if (!tool().installed || !function || std::strcmp(function, kToolFunction) != 0) return false;
  std::string full;
  if (!library || !resolveFullPath(library, nullptr, &full)) return false;
  return sameFileName(full, kToolFileName) && fileThereWithoutCase(full);
}

// Prefixes every record mismatch with the function and command, as in "ProcessVarAndFunc: command
// 3: paramB 5".
void toolFault(int32_t command, const std::string& what) {
  hostFault(std::string(kToolFunction) + ": command " + std::to_string(command) + ": " + what);
}

// What each command takes: the input count range, parameters that must be
// 0, and whether the record names a block on entry.
struct Layout {
  // Inclusive bounds on inCount; command 6 has no upper bound.
  int32_t minInputs, maxInputs;
  // A Zero flag demands that parameter be 0 on entry; blockIn hands the block to checkBlock, and
  // without it any non-null block is reported.
  bool paramAZero, paramBZero, blockIn;
};

// Commands 4, 5 and all other numbers have no layout, so readRequest skips the per-command checks
// for them. For example, command 2 takes exactly three inputs and both parameters 0.
bool layoutOf(int32_t command, Layout* layout) {
  switch (command) {
    case 0: *layout = {3, 6, false, false, false}; return true;
    case 1: *layout = {2, 2, true, true, false}; return true;
    case 2: *layout = {3, 3, true, true, false}; return true;
    case 3: *layout = {3, 3, false, true, false}; return true;
    case 6: *layout = {2, INT32_MAX, true, true, false}; return true;
    case 7: *layout = {2, 2, true, true, false}; return true;
    case 8: *layout = {0, 0, true, true, false}; return true;
    case 9: *layout = {2, 2, true, true, false}; return true;
    case 10: *layout = {0, 0, true, true, false}; return true;
    case 11: *layout = {3, 3, true, false, true}; return true;
    default: return false;
  }
}

// Checks the record as it must arrive and reads its inputs; false when the
// inputs cannot be read at all.
bool readRequest(const W38_ToolCallData& r, ToolRequest* request) {
  // These checks run for every command, known or not; only the failures that return false make the
  // call unreadable, and then answer leaves the record as it came.
  const int32_t c = r.command;
  if (r.size != static_cast<int32_t>(sizeof(W38_ToolCallData)))
    toolFault(c, "record size " + std::to_string(r.size));
  if (r.outCount != 0 || r.outTexts) toolFault(c, "outputs set on entry");
  if (r.result != 0) toolFault(c, "result set on entry");
  if (r.inCount < 0 || (r.inCount > 0 && !r.inTexts)) {
    toolFault(c, "inCount " + std::to_string(r.inCount) + " without its texts");
    return false;
  }
  // Each input pointer must be non-null before the texts are copied into request->inputs below.
  for (int32_t i = 0; i < r.inCount; ++i) {
    if (!r.inTexts[i]) {
      toolFault(c, "input " + std::to_string(i) + " is null");
      return false;
    }
  }
  request->command = c;
  request->paramA = r.paramA;
  request->paramB = r.paramB;
  request->block = r.block;
  request->inputs.assign(r.inTexts, r.inTexts + r.inCount);

  Layout l;
  if (!layoutOf(c, &l)) return true;  // unknown: answered with 0
  if (r.inCount < l.minInputs || r.inCount > l.maxInputs) {
    toolFault(c, "inCount " + std::to_string(r.inCount));
    return false;
  }
  if (l.paramAZero && r.paramA != 0) toolFault(c, "paramA " + std::to_string(r.paramA));
  if (l.paramBZero && r.paramB != 0) toolFault(c, "paramB " + std::to_string(r.paramB));
  if (l.blockIn) {
    checkBlock(r.block, "ProcessVarAndFunc");
  } else if (r.block) {
    toolFault(c, "block set on entry");
  }
  // The layout of command 7 fixes two inputs, so inputs[1] exists here.
  if (c == 7 && !request->inputs[1].empty()) toolFault(c, "input 1 is not empty");
  return true;
}

// Outputs into the record, all from the host allocator; slots at or past
// the reported count hold no text.
void handOut(const ToolAnswer& a, W38_ToolCallData* r) {
  // The output fields are cleared first, so a path that hands nothing out, or fails to allocate,
  // leaves no array and a count of 0.
  r->outTexts = nullptr;
  r->outCount = 0;
  const int32_t given = static_cast<int32_t>(a.outputs.size());
  // With three outputs and outCount 1 the array gets three slots, only slot 0 holds a text, and
  // the record reports 1; with two outputs and outCount 4 there are four slots, slots 2 and 3 are
  // null, and the count is 4.
  const int32_t count = a.outCount == -1 ? given : a.outCount;
  if (a.noArray) {
    r->outCount = count;
    return;
  }
  // The array has the larger of the two counts, so a negative count still gets one slot per given
  // output.
  const int32_t slots = count > given ? count : given;
  if (slots == 0) return;
  char** array = static_cast<char**>(hostAlloc(sizeof(char*) * slots, kToolFunction));
  if (!array) return;  // memory short: no outputs
  for (int32_t i = 0; i < slots; ++i) {
    // Each text is a block of its own from newText, which is why zelClearExecToolExtResults frees
    // slot by slot before freeing the array.
    array[i] = i < given && i < count && a.outputs[i] ? newText(*a.outputs[i], kToolFunction)
                                                      : nullptr;
  }
  r->outTexts = array;
  r->outCount = count;
}

// Logs one ToolCall for every call that reaches the tool, answered or not; the entry fields are
// taken before readRequest and the answer can change the record.
void answer(W38_ToolCallData* r) {
  ToolState& s = tool();
  ToolCall call;
  call.record = r;
  call.size = r->size;
  call.command = r->command;
  call.paramA = r->paramA;
  call.paramB = r->paramB;
  call.inCount = r->inCount;
  call.blockIn = r->block;
  ToolRequest request;
  const bool readable = readRequest(*r, &request);
  call.inputs = request.inputs;

  ToolAnswer a;
  a.result = 0;
  // operator[] makes an empty queue for a command never scripted. One answer is taken per answered
  // call, front first; a refused or unreadable call leaves the queue as it is.
  std::deque<ToolAnswer>& script = s.scripts[r->command];
  const bool editor = r->command == 0 || r->command == 7;
  if (!readable || s.refused.count(r->command)) {
    // Refused: the record stays as it came.
  } else if (!script.empty()) {
    a = script.front();
    script.pop_front();
    // Scripted answers to commands 0 and 7 still update the sessions, so a later unscripted
    // command 7 continues from what the script returned.
    if (editor) noteEditorAnswer(request, a, &s.sessions);
  } else {
    a = runToolCommand(request, &s.sessions);
  }
  const bool answered = readable && !s.refused.count(r->command);
  if (answered) {
    r->result = a.result;
    // The block is written back only for the editor commands or when the answer names a block, so
    // other commands keep the block they came with.
    if (editor || a.block) r->block = a.block;
    handOut(a, r);
  }

  // Read from the record after answering, so a refused call logs the result and outputs exactly as
  // the caller left them.
  call.result = r->result;
  call.blockOut = r->block;
  call.outCount = r->outCount;
  call.outArray = r->outTexts;
  // Only an array this call handed out is known to hold its slots.
  if (answered && r->outTexts) {
    // Same slot count as handOut: two outputs with outCount 4 log all four pointers, null ones
    // included.
    int32_t slots = r->outCount > static_cast<int32_t>(a.outputs.size())
                        ? r->outCount
                        : static_cast<int32_t>(a.outputs.size());
    call.outputs.assign(r->outTexts, r->outTexts + slots);
  }
  s.calls.push_back(call);
}

}  // namespace

// A fresh ToolState: not installed, and no scripts, refusals, calls or sessions.
void resetToolState() { tool() = ToolState(); }

// ---- StandInTool -----------------------------------------------------------------

void StandInTool::install() {
  tool().installed = true;
  // The file is written only when absent. If writing fails the fault is reported, and calls still
  // cannot reach the tool, because toolReached also needs the file.
  if (!fileExists(toolPath()) && !writeFile(toolPath(), "stand-in tool library\n"))
    hostFault("the stand-in tool cannot write " + toolPath());
}

void StandInTool::remove() {
  tool().installed = false;
  std::error_code ec;
  // The error_code overload ignores failures, so removing an absent file passes.
  std::filesystem::remove(toolPath(), ec);
}

bool StandInTool::installed() const { return tool().installed; }

void StandInTool::pushAnswer(int32_t command, const ToolAnswer& answer) {
  // Queued behind any answers already pushed for the command.
  tool().scripts[command].push_back(answer);
}

void StandInTool::refuse(int32_t command, bool on) {
  // answer checks refusal before scripts, so pushed answers wait until the refusal is lifted.
  if (on)
    tool().refused.insert(command);
  else
    tool().refused.erase(command);
}

const std::vector<ToolCall>& StandInTool::calls() const { return tool().calls; }

std::vector<ToolCall> StandInTool::calls(int32_t command) const {
  // Copies of the log entries of one command, in call order; callCount builds the same copy only
  // to count it.
  std::vector<ToolCall> out;
  for (const ToolCall& c : tool().calls)
    if (c.command == command) out.push_back(c);
  return out;
}

size_t StandInTool::callCount(int32_t command) const { return calls(command).size(); }

// Clearing the log also drops the entries zelClearExecToolExtResults would mark, so a later clear
// finds nothing to mark for them.
void StandInTool::clearCalls() { tool().calls.clear(); }

ToolAnswer StandInTool::editAnswer(const std::string& modelText, int32_t trParams,
                                   const std::string& trText, int32_t result) const {
  // splitToolModel always returns four texts, empty ones for an unreadable model, so parts[0] to
  // parts[3] always exist.
  std::vector<std::string> parts = splitToolModel(modelText);
  ToolAnswer a;
  a.result = result;
  a.outputs = {modelText, parts[0], parts[1], parts[2], parts[3],
               std::string(), std::to_string(trParams), trText};
  return a;
}

StandInTool& standInTool() {
  // One object for every caller; its data lives in ToolState, so resetToolState resets it too.
  static StandInTool t;
  return t;
}

}  // namespace testhost

// ---- services -------------------------------------------------------------------

using namespace testhost;

extern "C" int32_t ZELCALL zelExecToolExt(int32_t flag, const char* function,
                                          const char* library, W38_ToolCallData* record) {
  return serviceBody<int32_t>(0, [&]() -> int32_t {
    // The event is logged before the null-record check, so a faulty call still appears; n2 is -1
    // without a record, and n3 is 1 only when the tool was reached with a record.
    Event e = serviceCall(kSvc_zelExecToolExt);
    const bool reached = toolReached(function, library);
    e.hasText = function != nullptr;
    if (function) e.text = function;
    e.hasText2 = library != nullptr;
    if (library) e.text2 = library;
    e.n1 = flag;
    e.n2 = record ? record->command : -1;
    e.n3 = reached && record ? 1 : 0;
    logEvent(e);
    if (!record) {
      serviceFault(e, "null record");
      return 0;
    }
    if (!reached) return 0;  // no tool: the record stays as it went in
    answer(record);
    return 1;
  });
}

extern "C" void ZELCALL zelClearExecToolExtResults(W38_ToolCallData* record) {
  serviceBody([&] {
    Event e = serviceCall(kSvc_zelClearExecToolExtResults);
    if (!record) {
      logEvent(e);
      serviceFault(e, "null record");
      return;
    }
    std::vector<int32_t> freed;
    if (record->outTexts) {
      // The array must be a live block of the host allocator; its byte size limits how many slots
      // are read.
      const AllocRecord* outArray = state().live.find(record->outTexts);
      if (!outArray) {
        serviceFault(e, "the output array is not a block of the host allocator");
      } else {
        // Never past the array the tool handed out, whatever the count says.
        const int32_t slots = static_cast<int32_t>(outArray->bytes / sizeof(char*));
        int32_t count = record->outCount;
        if (count > slots) {
          serviceFault(e, "outCount " + std::to_string(count) +
                    " beyond the output array of " + std::to_string(slots));
          count = slots;
        }
        for (int32_t i = 0; i < count; ++i) {
          // Null slots are skipped, so freed lists only the indices that held texts.
          if (!record->outTexts[i]) continue;
          hostFree(record->outTexts[i], serviceOf(e));
          record->outTexts[i] = nullptr;
          freed.push_back(i);
        }
        hostFree(record->outTexts, serviceOf(e));
      }
    }
    // The fields are reset even after a fault, so the record never keeps a pointer this call dealt
    // with.
    record->outTexts = nullptr;
    record->outCount = 0;
    e.n1 = static_cast<int32_t>(freed.size());
    logEvent(e);
    std::vector<ToolCall>& calls = tool().calls;
    // Walks from the newest entry back and marks the latest uncleared call made with this record
    // address, so a record reused for several calls is matched to its most recent answer first.
    for (size_t i = calls.size(); i-- > 0;) {
      if (calls[i].record == record && !calls[i].cleared) {
        calls[i].cleared = true;
        calls[i].clearedSlots = freed;
        break;
      }
    }
  });
}
