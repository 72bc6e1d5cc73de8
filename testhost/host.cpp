// The host's state, its event log, the faults it detects, and the per-test
// life cycle.
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

#include "testhost/host_internal.h"
#include "testhost/objects.h"
#include "testhost/process_state.h"
#include "testhost/scheme_internal.h"

namespace testhost {

namespace {

const char* const kNames[kZelServiceCount + 1] = {
    nullptr,
#define ZEL_SERVICE(num, name, ret, params) #name,
#include "hostapi/services.def"
#undef ZEL_SERVICE
};

}  // namespace

HostState& state() {
  // Never destroyed: libraries still loaded at process exit may call the
  // host from their static destructors. Made without memory, since the
  // count of a lack of memory may be its first use.
  static HostState* s = [] {
    HostState* made = &processState<HostState>();
    // Calls into blocks nest a few deep: their frames then need no memory,
    // which a teardown may not find. Without it a frame finds none later,
    // where that is counted.
    try {
      made->frames.reserve(64);
    } catch (const std::bad_alloc&) {
    }
    return made;
  }();
  return *s;
}

Host& host() {
  static Host h;
  return h;
}

const char* serviceName(int num) {
  return num >= 1 && num <= kZelServiceCount ? kNames[num] : nullptr;
}

int serviceNumber(const std::string& name) {
  static const std::map<std::string, int> byName = [] {
    std::map<std::string, int> m;
    for (int i = 1; i <= kZelServiceCount; ++i) m[kNames[i]] = i;
    return m;
  }();
  auto it = byName.find(name);
  return it == byName.end() ? 0 : it->second;
}

bool FailKnob::fires() {
  if (always) return true;
  if (countdown > 0 && --countdown == 0) return true;
  return false;
}

Event serviceCall(int num, ZelHandle block) {
  noteCall(num);
  Event e;
  e.service = num;
  e.block = block;
  if (!e.block)
    if (Frame* f = innermost()) e.block = f->handle;
  return e;
}

namespace {

// A text of the record that finds no memory is left out, the loss counted.
void copyText(std::string& to, const char* text) {
  try {
    to = text;
  } catch (const std::bad_alloc&) {
    noteMemoryShortfall();
  }
}

}  // namespace

void setText(Event& e, const char* text) {
  e.hasText = text != nullptr;
  if (text && eventLogOn()) copyText(e.text, text);
}

void setText2(Event& e, const char* text) {
  e.hasText2 = text != nullptr;
  if (text && eventLogOn()) copyText(e.text2, text);
}

void logCall(Event e, const char* text, const char* text2, int32_t n1, int32_t n2,
             int32_t n3) {
  setText(e, text);
  setText2(e, text2);
  e.n1 = n1;
  e.n2 = n2;
  e.n3 = n3;
  logEvent(std::move(e));
}

Event hostEvent(const char* what) {
  Event e;
  e.what = what;
  if (Frame* f = innermost()) e.block = f->block->handle;
  return e;
}

// An event that finds no memory is lost, and the loss counted: the log
// then no longer tells the whole run.
void logEvent(Event&& e) {
  HostState& s = state();
  if (!s.eventLog) return;
  try {
    if (e.what.empty() && e.service) e.what = serviceName(e.service);
    s.events.push_back(std::move(e));
  } catch (const std::bad_alloc&) {
    noteMemoryShortfall();
  }
}

void logEvent(const Event& e) {
  if (!state().eventLog) return;
  try {
    logEvent(Event(e));
  } catch (const std::bad_alloc&) {
    noteMemoryShortfall();
  }
}

void noteMemoryShortfall() noexcept { ++state().memoryShortfalls; }

void absorbException() noexcept {
  try {
    throw;
  } catch (const std::bad_alloc&) {
    noteMemoryShortfall();
  } catch (const std::exception& e) {
    try {
      hostFault(std::string("the host's own work failed: ") + e.what());
    } catch (...) {
      noteMemoryShortfall();
    }
  } catch (...) {
    try {
      hostFault("the host's own work failed");
    } catch (...) {
      noteMemoryShortfall();
    }
  }
}

void serviceFault(const Event& call, const std::string& why) {
  hostFault(std::string(serviceName(call.service)) + ": " + why);
}

void hostFault(const std::string& message) {
  HostState& s = state();
  Event e;
  e.what = "error";
  e.text = message;
  e.hasText = true;
  if (Frame* f = innermost()) e.block = f->block->handle;
  logEvent(e);
  s.errors.push_back(message);
  if (s.failureHook) s.failureHook(message.c_str());
}

Frame* innermost() {
  HostState& s = state();
  return s.frames.empty() ? nullptr : &s.frames.back();
}

// ---- Host: event log and faults ---------------------------------------------

namespace {

// Reading a log nobody asked for would find it empty and let a check of
// "no such event" pass for nothing: a fault instead.
const std::vector<Event>& readLog() {
  HostState& s = state();
  if (!s.eventLog) hostFault("event log read while it is off (recordEvents first)");
  return s.events;
}

}  // namespace

void Host::recordEvents(bool on) { state().eventLog = on; }
bool Host::recordingEvents() const { return state().eventLog; }

const std::vector<Event>& Host::events() const { return readLog(); }

std::vector<Event> Host::events(const std::string& what) const {
  std::vector<Event> out;
  for (const Event& e : readLog())
    if (e.what == what) out.push_back(e);
  return out;
}

size_t Host::eventCount(const std::string& what) const {
  size_t n = 0;
  for (const Event& e : readLog())
    if (e.what == what) ++n;
  return n;
}

void Host::clearEvents() { state().events.clear(); }

void Host::logEvent(const Event& event) { testhost::logEvent(event); }

uint64_t Host::serviceCalls(const std::string& name) const {
  int num = serviceNumber(name);
  return num ? state().calls[num] : 0;
}

uint64_t Host::memoryShortfalls() const { return state().memoryShortfalls; }

uint64_t Host::totalServiceCalls() const {
  uint64_t n = 0;
  for (uint64_t c : state().calls) n += c;
  return n;
}

void Host::setLogBlockCalls(bool on) { state().logBlockCalls = on; }

void Host::fail(const std::string& message) { hostFault(message); }

std::vector<std::string> Host::takeErrors() {
  std::vector<std::string> out;
  out.swap(state().errors);
  return out;
}

size_t Host::errorCount() const { return state().errors.size(); }

void Host::setFailureHook(void (*hook)(const char*)) { state().failureHook = hook; }

// ---- per test -----------------------------------------------------------------

void Host::reset() {
  HostState& s = state();
  // Blocks first: their areas and matrices are host memory.
  while (!s.blocks.empty()) {
    Block* b = s.blocks.back().get();
    b->activeFrames = 0;
    b->cleanupCalled = true;  // no call into a library from a reset
    destroyBlock(b);
  }
  s.frames.clear();
  s.events.clear();
  s.eventLog = false;
  s.errors.clear();
  s.calls.fill(0);
  s.logBlockCalls = false;
  s.testMark = s.allocSerial;
  s.failNth = s.failFrom = 0;
  s.failAtLeast = 0;
  s.failedAllocs = 0;
  s.memoryShortfalls = 0;
  useRealClock();
  s.clockNow = 0;
  s.clockReads = 0;
  s.hidden.clear();
  s.systemInts.clear();
  s.hugeDouble = 1.0e300;
  s.incompatibleDll = 0;
  s.messageBoxAnswers.clear();
  s.defaultMessageBoxAnswer = 1;
  s.stopRequested = false;
  s.calcNeverStarted = 1;
  s.lastLoadError.clear();
  s.lastLoadOutOfMemory = false;
  for (auto& lib : s.libraries) lib->loadedInTest = false;
  // Host objects, path settings and the test's folder tree (objects.h).
  resetFileAndObjectState();
  // Systems, names, connections and test blocks (scheme_internal.h).
  resetSchemeState();
  resetFaultState();
}

void Host::beginTest() { reset(); }

std::vector<std::string> Host::endTest() {
  HostState& s = state();
  std::vector<std::string> problems;
  // What the test left: blocks (destroyed as the host would at closing the
  // scheme, newest first), then the libraries it loaded.
  while (!s.blocks.empty()) destroyBlock(s.blocks.back().get());
  for (size_t i = s.libraries.size(); i-- > 0;) {
    Library* lib = s.libraries[i].get();
    if (lib->loadedInTest) unloadLibrary(lib);
  }
  for (const std::string& e : s.errors) problems.push_back("host: " + e);
  s.errors.clear();
  for (const LeakInfo& leak : leaks()) {
    problems.push_back("host: leaked " + std::to_string(leak.bytes) +
                       " bytes from " + leak.origin + " (allocation #" +
                       std::to_string(leak.serial) + ")");
    hostFree(const_cast<void*>(leak.block), "endTest");
  }
  collectFileAndObjectProblems(&problems);
  reset();
  return problems;
}

}  // namespace testhost
