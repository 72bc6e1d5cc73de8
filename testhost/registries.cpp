// Names the host registers for all libraries of the process (functions,
// user names, global ints), the host's numbers (system ints, the huge
// double), message boxes and calculation control.
#include <string>

#include "testhost/host_internal.h"

namespace testhost {

namespace {

// Each name gets one id for the life of the process: a repeated name returns its first id, and the
// reverse map lets Host::functionName find the name again from the id.
int32_t registerFunction(const std::string& name) {
  HostState& s = state();
  auto it = s.functionIds.find(name);
  if (it != s.functionIds.end()) return it->second;
  int32_t id = s.nextFunctionId++;
  s.functionIds[name] = id;
  s.functionNames[id] = name;
  return id;
}

int32_t registerSet(const std::string& name) {
  HostState& s = state();
  auto it = s.userNameSets.find(name);
  if (it != s.userNameSets.end()) return it->second;
  int32_t id = s.nextUserNameSet++;
  s.userNameSets[name] = id;
  // Creating the set's empty name map here is what lets registerName find the set; without it
  // every name of a fresh set would get 0.
  s.userNames[id];
  return id;
}

// 0 for an unknown set.
int32_t registerName(int32_t setId, const std::string& name) {
  HostState& s = state();
  auto set = s.userNames.find(setId);
  if (set == s.userNames.end()) return 0;
  auto it = set->second.find(name);
  if (it != set->second.end()) return it->second;
  // One counter serves all sets, so the same name registered in two sets gets two different ids,
  // while a repeat within one set returns its first id.
  int32_t id = s.nextUserName++;
  set->second[name] = id;
  return id;
}

int32_t* registerGlobal(const std::string& name) {
  // The int lives in its own allocation behind the map entry, so its address stays put as the map
  // grows, and every library that asks for the same name gets the same address, starting at 0.
  auto& slot = state().globalInts[name];
  if (!slot) slot.reset(new int32_t(0));
  return slot.get();
}

// Queued answers are taken first in, first out; once the queue is empty, every box gets the
// default answer.
int32_t nextAnswer() {
  HostState& s = state();
  if (s.messageBoxAnswers.empty()) return s.defaultMessageBoxAnswer;
  int32_t a = s.messageBoxAnswers.front();
  s.messageBoxAnswers.erase(s.messageBoxAnswers.begin());
  return a;
}

}  // namespace

// ---- Host ---------------------------------------------------------------------

int32_t Host::systemInt(int32_t n) const {
  // find rather than operator[], so reading an unset number gives 0 without adding an entry.
  auto it = state().systemInts.find(n);
  return it == state().systemInts.end() ? 0 : it->second;
}
void Host::setSystemInt(int32_t n, int32_t value) { state().systemInts[n] = value; }
double Host::hugeDouble() const { return state().hugeDouble; }
void Host::setHugeDouble(double value) { state().hugeDouble = value; }
int32_t Host::functionId(const std::string& name) { return registerFunction(name); }
std::string Host::functionName(int32_t id) const {
  auto it = state().functionNames.find(id);
  return it == state().functionNames.end() ? std::string() : it->second;
}
int32_t Host::userNameSetId(const std::string& setName) { return registerSet(setName); }
int32_t Host::userNameId(const std::string& setName, const std::string& name) {
  // The set is registered first if it is new, so this path never meets the unknown-set 0 of
  // registerName.
  return registerName(registerSet(setName), name);
}
int32_t* Host::globalInt(const std::string& name) { return registerGlobal(name); }
int32_t Host::incompatibleDllCalls() const { return state().incompatibleDll; }
void Host::pushMessageBoxAnswer(int32_t answer) { state().messageBoxAnswers.push_back(answer); }
void Host::setDefaultMessageBoxAnswer(int32_t answer) { state().defaultMessageBoxAnswer = answer; }
bool Host::stopRequested() const { return state().stopRequested; }
void Host::clearStopRequest() { state().stopRequested = false; }
void Host::setCalcProcessNeverStarted(int32_t value) { state().calcNeverStarted = value; }

}  // namespace testhost

// ---- services -------------------------------------------------------------------

using namespace testhost;

extern "C" int32_t ZELCALL zelRegisterFunction(const char* name) {
  return serviceBody<int32_t>(0, [&]() -> int32_t {
    Event e = serviceCall(kSvc_zelRegisterFunction);
    setText(e, name);
    if (!name) {
      logEvent(e);
      serviceFault(e, "null name");
      return 0;
    }
    // The id goes into n1 before logging, so the log shows exactly what the caller is given.
    e.n1 = registerFunction(name);
    logEvent(e);
    return e.n1;
  });
}

extern "C" int32_t ZELCALL zelRegisterUserNameSet(const char* name) {
  return serviceBody<int32_t>(0, [&]() -> int32_t {
    Event e = serviceCall(kSvc_zelRegisterUserNameSet);
    setText(e, name);
    if (!name) {
      logEvent(e);
      serviceFault(e, "null name");
      return 0;
    }
    e.n1 = registerSet(name);
    logEvent(e);
    return e.n1;
  });
}

extern "C" int32_t ZELCALL zelRegisterUserName(int32_t setId, const char* name) {
  return serviceBody<int32_t>(0, [&]() -> int32_t {
    Event e = serviceCall(kSvc_zelRegisterUserName);
    setText(e, name);
    e.n2 = setId;
    if (!name) {
      logEvent(e);
      serviceFault(e, "null name");
      return 0;
    }
    e.n1 = registerName(setId, name);
    logEvent(e);
    // registerName gives 0 only for a set id never handed out; the event is logged first and then
    // the fault is raised, the same order as for a null name.
    if (!e.n1) serviceFault(e, "unknown name set " + std::to_string(setId));
    return e.n1;
  });
}

extern "C" int32_t* ZELCALL zelRegisterGlobalIntVar(const char* name) {
  return serviceBody<int32_t*>(nullptr, [&]() -> int32_t* {
    Event e = serviceCall(kSvc_zelRegisterGlobalIntVar);
    setText(e, name);
    // Unlike the other registrations, the event is logged before the null check, so a null name is
    // logged and then faulted.
    logEvent(e);
    if (!name) {
      serviceFault(e, "null name");
      return nullptr;
    }
    return registerGlobal(name);
  });
}

extern "C" int32_t ZELCALL zelGetSystemInt(int32_t n) {
  return serviceBody<int32_t>(0, [&]() -> int32_t {
    Event e = serviceCall(kSvc_zelGetSystemInt);
    e.n1 = n;
    // Read through Host::systemInt, so an unset number answers 0 and the log shows that 0.
    e.n2 = host().systemInt(n);
    logEvent(e);
    return e.n2;
  });
}

extern "C" void ZELCALL zelSetSystemInt(int32_t n, int32_t value) {
  serviceBody([&] {
    Event e = serviceCall(kSvc_zelSetSystemInt);
    e.n1 = n;
    e.n2 = value;
    logEvent(e);
    state().systemInts[n] = value;
  });
}

extern "C" void ZELCALL zelGetHugeDouble(double* value) {
  serviceBody([&] {
    Event e = serviceCall(kSvc_zelGetHugeDouble);
    // The value is put in the event and logged even when the address is null.
    e.value = state().hugeDouble;
    logEvent(e);
    if (!value) {
      serviceFault(e, "null address");
      return;
    }
    *value = state().hugeDouble;
  });
}

extern "C" void ZELCALL zelIncompatibleDll(void) {
  serviceBody([&] {
    Event e = serviceCall(kSvc_zelIncompatibleDll);
    // The count that Host::incompatibleDllCalls reports; it is raised before the event is logged.
    ++state().incompatibleDll;
    logEvent(e);
  });
}

extern "C" int32_t ZELCALL zelMessageBox(const char* text, const char* caption,
                                         int32_t flags) {
  return serviceBody<int32_t>(0, [&]() -> int32_t {
    Event e = serviceCall(kSvc_zelMessageBox);
    setText(e, text);
    setText2(e, caption);
    e.n1 = flags;
    // Each box uses up one queued answer, and n2 records the answer returned.
    e.n2 = nextAnswer();
    logEvent(e);
    return e.n2;
  });
}

extern "C" int32_t ZELCALL zelBlockMessageBox(ZelHandle block, const char* text,
                                              const char* caption, int32_t flags) {
  return serviceBody<int32_t>(0, [&]() -> int32_t {
    Event e = serviceCall(kSvc_zelBlockMessageBox);
    setText(e, text);
    setText2(e, caption);
    e.n1 = flags;
    e.n2 = nextAnswer();
    // The first argument as passed (the system passes 0); the block field
    // names the innermost call's block.
    e.n3 = block ? 1 : 0;
    logEvent(e);
    return e.n2;
  });
}

extern "C" void ZELCALL zelStopCalc(void) {
  serviceBody([&] {
    Event e = serviceCall(kSvc_zelStopCalc);
    // The flag stays set until Host::clearStopRequest, so repeated calls are not counted apart.
    state().stopRequested = true;
    logEvent(e);
  });
}

extern "C" int32_t ZELCALL zelCalcProcessNeverStarted(void) {
  return serviceBody<int32_t>(0, [&]() -> int32_t {
    Event e = serviceCall(kSvc_zelCalcProcessNeverStarted);
    // Whatever the test set through setCalcProcessNeverStarted; it is logged in n1 and returned
    // unchanged.
    e.n1 = state().calcNeverStarted;
    logEvent(e);
    return e.n1;
  });
}
