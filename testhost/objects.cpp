// The registry of host objects and the generic object services, which
// dispatch on the object's kind.
#include "testhost/objects.h"

#include <set>

#include "testhost/host_internal.h"
#include "testhost/process_state.h"

namespace testhost {

namespace {

struct ObjectRegistry {
  // Handles go up in steps of 0x10 and are never used twice in a process,
  // so a handle kept after its object was deleted is caught. Slot i holds
  // the object of handle base + 0x10 * i (null once deleted): a lookup is
  // one read of a table in creation order. With no object alive the slots
  // start again from the next handle.
  std::vector<std::unique_ptr<HostObject>> slots;
  size_t liveCount = 0;
  uintptr_t base = 0x5100000;
  uintptr_t nextHandle = 0x5100000;

  // Finds the slot by arithmetic alone: a handle below base or off the 0x10 grid gives null, as
  // does the null handle, since it lies below base. With base 0x5100000, handle 0x5100020 is slot
  // 2; an index past the end or a deleted slot also gives null.
  HostObject* at(ZelObject handle) const {
    const uintptr_t h = reinterpret_cast<uintptr_t>(handle);
    if (h < base || (h - base) % 0x10 != 0) return nullptr;
    const size_t i = (h - base) / 0x10;
    return i < slots.size() ? slots[i].get() : nullptr;
  }
};

ObjectRegistry& registry() {
  return processState<ObjectRegistry>();
}

// Returns before any lookup when logging is off. The kind stays null for a handle that is not
// live, and its text points into the interned set, which outlives the call.
void logObjectCall(const Event& e, ZelObject handle, const char* text, int32_t n1,
                   int32_t n2, int32_t n3) {
  if (!eventLogOn()) return;
  const char* kind = nullptr;
  if (const HostObject* o = registry().at(handle)) kind = o->kind().c_str();
  logCall(e, text, kind, n1, n2, n3);
}

}  // namespace

HostObject::HostObject(const std::string& kind) {
  // Allocated once and never freed, so kind pointers stay valid through static destruction. Insert
  // returns the existing element for a kind already seen, so all objects of one kind share one
  // string, and set elements keep their address when others are added.
  static std::set<std::string>* kinds = new std::set<std::string>;
  kind_ = &*kinds->insert(kind).first;
}

// The message reads, for example, "zelSetObjectInt: a <kind> object does not take (3, 7)", built
// from the service name, the kind and the detail.
int32_t HostObject::refuse(const char* service, const std::string& detail) {
  hostFault(std::string(service) + ": a " + kind() + " object does not take " +
            detail);
  return 0;
}

int32_t HostObject::setInt(int32_t id, int32_t property, int32_t) {
  return refuse("zelSetObjectInt", "(" + std::to_string(id) + ", " +
                                       std::to_string(property) + ")");
}
int32_t HostObject::setStr(int32_t id, int32_t property, const char*) {
  return refuse("zelSetObjectStr", "(" + std::to_string(id) + ", " +
                                       std::to_string(property) + ")");
}
int32_t HostObject::setDouble(int32_t id, int32_t property, double) {
  return refuse("zelSetObjectDouble", "(" + std::to_string(id) + ", " +
                                          std::to_string(property) + ")");
}
int32_t HostObject::getInt(int32_t id, int32_t property) {
  return refuse("zelGetObjectInt", "(" + std::to_string(id) + ", " +
                                       std::to_string(property) + ")");
}
// Returns null rather than refuse's 0, because the service hands back a pointer.
const char* HostObject::getStr(int32_t id, int32_t property) {
  refuse("zelGetObjectStr",
         "(" + std::to_string(id) + ", " + std::to_string(property) + ")");
  return nullptr;
}
int32_t HostObject::getDoubleP(int32_t id, int32_t property, double*) {
  return refuse("zelGetObjectDoubleP", "(" + std::to_string(id) + ", " +
                                           std::to_string(property) + ")");
}
int32_t HostObject::command(int32_t command) {
  return refuse("zelCommandObject", "command " + std::to_string(command));
}
// The detail names only the command; a and b do not appear in the fault.
int32_t HostObject::commandEx(int32_t command, int32_t a, int32_t b) {
  return refuse("zelCommandObjectEx", "command " + std::to_string(command));
}

// Keeps the rule nextHandle == base + 0x10 * slots.size(), so the new object lands in the slot
// that at() computes for its handle. A null origin is stored as "".
ZelObject addObject(std::unique_ptr<HostObject> object, const char* origin) {
  ObjectRegistry& r = registry();
  object->origin = origin ? origin : "";
  // With nothing alive the table is dropped and base moves up, so slots do not grow across a
  // test's many short-lived objects. Handles are still never reused: after 0x5100000 and 0x5100010
  // are both deleted, the next object gets 0x5100020 in slot 0.
  if (r.liveCount == 0) {
    r.slots.clear();
    r.base = r.nextHandle;
  }
  ZelObject handle = reinterpret_cast<ZelObject>(r.nextHandle);
  r.nextHandle += 0x10;
  r.slots.push_back(std::move(object));
  ++r.liveCount;
  return handle;
}

// The fault tells a null handle apart from a stale or unknown one. Callers get null either way and
// return their default result.
HostObject* findObject(ZelObject handle, const char* service) {
  HostObject* o = registry().at(handle);
  if (!o)
    hostFault(std::string(service) +
              (handle ? ": not a live host object" : ": null object"));
  return o;
}

void objectKindFault(const HostObject* object, const char* service) {
  hostFault(std::string(service) + ": a " + object->kind() +
            " object does not take this call");
}

// Slot order is creation order since the last rebase, which gives oldest first; deleted slots are
// skipped.
std::vector<const HostObject*> liveObjects() {
  std::vector<const HostObject*> out;
  for (const auto& o : registry().slots)
    if (o) out.push_back(o.get());
  return out;
}

size_t liveObjectCount(const std::string& kind) {
  size_t n = 0;
  for (const auto& o : registry().slots)
    if (o && o->kind() == kind) ++n;
  return n;
}

namespace {

// An unknown or already deleted handle is ignored here; zelDeleteObject has already faulted on it
// through findObject.
void deleteObject(ZelObject handle) {
  ObjectRegistry& r = registry();
  if (!r.at(handle)) return;
  // Out of its slot before it goes: its destructor may delete others.
  std::unique_ptr<HostObject> dead =
      std::move(r.slots[(reinterpret_cast<uintptr_t>(handle) - r.base) / 0x10]);
  // The object is destroyed when dead leaves scope, after the count is lowered, so deletions made
  // by its destructor see a consistent count.
  --r.liveCount;
}

}  // namespace

namespace {

struct StateHooks {
  void (*reset)();
  void (*collect)(std::vector<std::string>*);
};

std::vector<StateHooks>& stateHooks() {
  // A never-freed pointer built on first call, so hooks registered from static initializers in
  // other files find the vector whatever the initialization order.
  static std::vector<StateHooks>* hooks = new std::vector<StateHooks>;
  return *hooks;
}

}  // namespace

// Appends in call order; reset and collect later run in this order, and a null hook of either kind
// is skipped.
bool registerStateHooks(void (*reset)(),
                        void (*collect)(std::vector<std::string>*)) {
  stateHooks().push_back(StateHooks{reset, collect});
  return true;
}

void resetFileAndObjectState() {
  ObjectRegistry& r = registry();
  std::vector<std::unique_ptr<HostObject>> dead;
  // The registry is emptied before any object dies, so destructors that delete other objects find
  // no live slot and do nothing.
  dead.swap(r.slots);
  r.liveCount = 0;
  // Moving base to nextHandle keeps every handle from before the reset rejected, and keeps the
  // handle rule of addObject.
  r.base = r.nextHandle;
  dead.clear();
  // The fixed parts reset after the objects are gone and before the registered hooks.
  resetTextModuleState();
  resetModelState();
  resetToolState();
  resetPathState();
  for (const StateHooks& h : stateHooks())
    if (h.reset) h.reset();
}

// One line per object still alive, naming its kind and origin; the registered checks then append
// their own problems.
void collectFileAndObjectProblems(std::vector<std::string>* problems) {
  for (const HostObject* o : liveObjects()) {
    problems->push_back("host: a " + o->kind() + " object from " + o->origin +
                        " was not deleted");
  }
  for (const StateHooks& h : stateHooks())
    if (h.collect) h.collect(problems);
}

}  // namespace testhost

using namespace testhost;

extern "C" int32_t ZELCALL zelSetObjectInt(ZelObject object, int32_t id,
                                           int32_t property, int32_t value) {
  // Each object service follows this shape: log the call first, so a bad handle is still logged,
  // then look the handle up, where a failed lookup faults and returns the default, then dispatch
  // to the kind's override or to the refusing base version.
  return serviceBody<int32_t>(0, [&]() -> int32_t {
    Event e = serviceCall(kSvc_zelSetObjectInt);
    logObjectCall(e, object, nullptr, id, property, value);
    HostObject* o = findObject(object, serviceOf(e));
    return o ? o->setInt(id, property, value) : 0;
  });
}

extern "C" int32_t ZELCALL zelSetObjectStr(ZelObject object, int32_t id,
                                           int32_t property, const char* text) {
  return serviceBody<int32_t>(0, [&]() -> int32_t {
    Event e = serviceCall(kSvc_zelSetObjectStr);
    // The text is logged as the event's text, and the value slot is logged as 0.
    logObjectCall(e, object, text, id, property, 0);
    HostObject* o = findObject(object, serviceOf(e));
    return o ? o->setStr(id, property, text) : 0;
  });
}

extern "C" int32_t ZELCALL zelSetObjectDouble(ZelObject object, int32_t id,
                                              int32_t property, double value) {
  return serviceBody<int32_t>(0, [&]() -> int32_t {
    Event e = serviceCall(kSvc_zelSetObjectDouble);
    // The double value is not logged; only id and property are.
    logObjectCall(e, object, nullptr, id, property, 0);
    HostObject* o = findObject(object, serviceOf(e));
    return o ? o->setDouble(id, property, value) : 0;
  });
}

extern "C" int32_t ZELCALL zelGetObjectInt(ZelObject object, int32_t id,
                                           int32_t property) {
  return serviceBody<int32_t>(0, [&]() -> int32_t {
    Event e = serviceCall(kSvc_zelGetObjectInt);
    logObjectCall(e, object, nullptr, id, property, 0);
    HostObject* o = findObject(object, serviceOf(e));
    return o ? o->getInt(id, property) : 0;
  });
}

extern "C" const char* ZELCALL zelGetObjectStr(ZelObject object, int32_t id,
                                               int32_t property) {
  return serviceBody<const char*>(nullptr, [&]() -> const char* {
    Event e = serviceCall(kSvc_zelGetObjectStr);
    logObjectCall(e, object, nullptr, id, property, 0);
    HostObject* o = findObject(object, serviceOf(e));
    return o ? o->getStr(id, property) : nullptr;
  });
}

extern "C" int32_t ZELCALL zelGetObjectDoubleP(ZelObject object, int32_t id,
                                               int32_t property,
                                               double* value) {
  return serviceBody<int32_t>(0, [&]() -> int32_t {
    Event e = serviceCall(kSvc_zelGetObjectDoubleP);
    logObjectCall(e, object, nullptr, id, property, 0);
    HostObject* o = findObject(object, serviceOf(e));
    // The value pointer goes to the kind as given; the base version never writes it.
    return o ? o->getDoubleP(id, property, value) : 0;
  });
}

extern "C" int32_t ZELCALL zelCommandObject(ZelObject object, int32_t command) {
  return serviceBody<int32_t>(0, [&]() -> int32_t {
    Event e = serviceCall(kSvc_zelCommandObject);
    logObjectCall(e, object, nullptr, command, 0, 0);
    HostObject* o = findObject(object, serviceOf(e));
    return o ? o->command(command) : 0;
  });
}

extern "C" int32_t ZELCALL zelCommandObjectEx(ZelObject object, int32_t command,
                                              int32_t a, int32_t b) {
  return serviceBody<int32_t>(0, [&]() -> int32_t {
    Event e = serviceCall(kSvc_zelCommandObjectEx);
    // Logs the command with both arguments.
    logObjectCall(e, object, nullptr, command, a, b);
    HostObject* o = findObject(object, serviceOf(e));
    return o ? o->commandEx(command, a, b) : 0;
  });
}

extern "C" void ZELCALL zelDeleteObject(ZelObject object) {
  serviceBody([&] {
    Event e = serviceCall(kSvc_zelDeleteObject);
    logObjectCall(e, object, nullptr, 0, 0, 0);
    // Null is accepted: owners delete their objects also when they never made one.
    if (!object) return;
    if (!findObject(object, serviceOf(e))) return;
    deleteObject(object);
  });
}
