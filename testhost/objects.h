#pragma once
// Host objects that a library holds by handle (text modules, block lists,
// forms, ...). The generic object services (zelSetObjectInt, zelSetObjectStr,
// zelSetObjectDouble, zelGetObjectInt, zelGetObjectStr, zelGetObjectDoubleP,
// zelCommandObject, zelCommandObjectEx, zelDeleteObject) look the handle up
// here and dispatch to the object's kind. A file that adds a kind derives
// from HostObject, overrides the calls its kind takes, and hands new objects
// out with addObject; every call it does not override is a host fault.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "hostapi/records.h"

namespace testhost {

// Aligned, and with its kind held by reference, so that the vtable pointer
// and the first members of a kind (a block list's array) share one cache
// line: a call that reads an object touches one line of it.
class alignas(64) HostObject {
 public:
  explicit HostObject(const std::string& kind);
  virtual ~HostObject() = default;
  HostObject(const HostObject&) = delete;
  HostObject& operator=(const HostObject&) = delete;

  const std::string& kind() const { return *kind_; }
  // Who made it, for the report of objects left alive (service name).
  std::string origin;

  virtual int32_t setInt(int32_t id, int32_t property, int32_t value);
  virtual int32_t setStr(int32_t id, int32_t property, const char* text);
  virtual int32_t setDouble(int32_t id, int32_t property, double value);
  virtual int32_t getInt(int32_t id, int32_t property);
  virtual const char* getStr(int32_t id, int32_t property);
  virtual int32_t getDoubleP(int32_t id, int32_t property, double* value);
  virtual int32_t command(int32_t command);
  virtual int32_t commandEx(int32_t command, int32_t a, int32_t b);

 protected:
  // A call this kind does not take: a host fault, result 0.
  int32_t refuse(const char* service, const std::string& detail);

 private:
  const std::string* kind_;  // interned: kinds are few and live as long as the process
};

// Registers the object and returns its handle (never null).
ZelObject addObject(std::unique_ptr<HostObject> object, const char* origin);
// The object of a handle; null (and a host fault naming the service) when
// the handle is not a live object.
HostObject* findObject(ZelObject handle, const char* service);
// A host fault: the object is not of the kind the service needs.
void objectKindFault(const HostObject* object, const char* service);
// The same, also requiring the kind (a fault when it differs).
template <class T>
T* findObjectAs(ZelObject handle, const char* service) {
  HostObject* o = findObject(handle, service);
  if (!o) return nullptr;
  T* t = dynamic_cast<T*>(o);
  if (!t) objectKindFault(o, service);
  return t;
}
// The objects alive now, oldest first.
std::vector<const HostObject*> liveObjects();
size_t liveObjectCount(const std::string& kind);

// The per-test life cycle of the objects, the path settings and the folder
// tree: forget everything (objects are deleted without a report), and, at
// the end of a test, report what was left alive.
void resetFileAndObjectState();
void collectFileAndObjectProblems(std::vector<std::string>* problems);
// The parts of it (paths.cpp, textmodules.cpp, models.cpp, tool.cpp).
void resetPathState();
void resetTextModuleState();
void resetModelState();
void resetToolState();
// Further parts: a file that keeps per-test state of its own registers its
// reset (and, when it has something to report at the end of a test, its
// check) from a static initializer; both run after the objects are gone,
// in registration order. Returns true, for use as an initializer.
bool registerStateHooks(void (*reset)(),
                        void (*collect)(std::vector<std::string>* problems));

}  // namespace testhost
