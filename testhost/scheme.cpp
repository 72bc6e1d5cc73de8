// The scheme of the stand-in host and the services that read it: systems,
// block names, connections, block lists, calls between blocks and
// broadcasts.
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "testhost/host_internal.h"
#include "testhost/objects.h"
#include "testhost/scheme_internal.h"
#include "testhost/scheme.h"

namespace testhost {
namespace {

// A system of the scheme. Following parent from any system ends at the root, because createSystem
// only accepts a parent that findSystem already knows.
struct SystemRec {
  std::string name;
  ZelHandle parent = nullptr;  // null for the root
  // Raised by one on each zelSetSysModifiedFlag for this system, while modifiedFlag keeps the last
  // flag given. resetSchemeState zeroes both on the root.
  int32_t modifiedCalls = 0;
  int32_t modifiedFlag = 0;
};

// Kept per block handle in SchemeState::blocks and created lazily by recOf, so a block the scheme
// has never seen still gets a record on its first lookup.
struct BlockRec {
  std::string name;  // "" until named
  ZelHandle system = nullptr;
  // recOf sets this on the first lookup and puts the block in the root at the same time. A later
  // place(block, nullptr) therefore keeps a null system instead of falling back to the root.
  bool placed = false;  // false: in the root
};

// One end of a connection. fillEnd copies it into the ConnEndInfo that the enumeration callback
// sees.
struct EndRec {
  ZelHandle block = nullptr;
  // Index into the block's vars, as found by parseEnd, and compared with varIndex in
  // zelEnumConnectedBlocksByVar.
  int var = -1;
  std::string varName;  // as the enumeration shows it: "name" or "name[i]"
  char typeLetter = 0;
  // connect sets this to a distinct number per end, and setEndData replaces it.
  int32_t endData = 0;
};

struct ConnRec {
  int32_t id = 0;
  EndRec from;  // the output end
  EndRec to;    // the input end
};

// A host block list. Property 0 set to 1 makes it a list of unique blocks:
// adding a listed block again answers the index it has.
class BlockList : public HostObject {
 public:
  // The kind name "block list" is also what liveBlockLists counts through liveObjectCount.
  BlockList() : HostObject("block list") {}
  // Only id 0, property 0 is accepted, and any non-zero value turns uniqueness on. Every other
  // pair goes to refuse and leaves the list unchanged.
  int32_t setInt(int32_t id, int32_t property, int32_t value) override {
    if (id != 0 || property != 0)
      return refuse("zelSetObjectInt", "id " + std::to_string(id) + " property " +
                                           std::to_string(property));
    unique = value != 0;
    return 1;
  }
  // Command 3 empties the list but keeps the unique setting. Every other command is refused.
  int32_t command(int32_t command) override {
    if (command != 3) return refuse("zelCommandObject", "command " + std::to_string(command));
    blocks.clear();
    return 1;
  }

  // Blocks in order of adding. zelGetObjectArray hands out data(), so a later add or clear can
  // move or empty what an earlier caller holds.
  std::vector<ZelHandle> blocks;
  bool unique = false;
};

struct SchemeState {
  std::unique_ptr<SystemRec> root;
  // Held through unique_ptr so each SystemRec keeps its address while the vector grows. handleOf
  // uses that address as the system handle.
  std::vector<std::unique_ptr<SystemRec>> systems;  // creation order, root excluded
  std::unordered_map<ZelHandle, BlockRec> blocks;
  std::vector<ConnRec> connections;  // creation order
  int32_t nextConnection = 1;
  // Shared by all block types. Each default name takes the next value, and resetSchemeState
  // restarts it at 0.
  int32_t nameSerial = 0;
};

// A single instance for the process. The root is created on the first call, so every later ss()
// has a root.
SchemeState& ss() {
  static SchemeState s;
  if (!s.root) {
    s.root.reset(new SystemRec);
    s.root->name = "Root";
  }
  return s;
}

// A system handle is simply the address of its SystemRec.
ZelHandle handleOf(const SystemRec* rec) { return const_cast<SystemRec*>(rec); }

// Linear search over the root, then the other systems. A null or unknown handle gives null.
SystemRec* findSystem(ZelHandle h) {
  SchemeState& s = ss();
  if (h == handleOf(s.root.get())) return s.root.get();
  for (auto& sys : s.systems)
    if (handleOf(sys.get()) == h) return sys.get();
  return nullptr;
}

// operator[] inserts an empty record for an unknown handle. The placed flag then moves it into the
// root exactly once.
BlockRec& recOf(ZelHandle block) {
  BlockRec& rec = ss().blocks[block];
  if (!rec.placed) {
    rec.system = handleOf(ss().root.get());
    rec.placed = true;
  }
  return rec;
}

// An unnamed block gets its type name plus the next serial. For example, with type name T, the
// first unnamed block is T1 and the next unnamed block of any type takes serial 2. The name is
// kept, so it never changes afterwards.
std::string& nameOf(const Block* block) {
  BlockRec& rec = recOf(block->handle);
  if (rec.name.empty()) rec.name = block->type.name + std::to_string(++ss().nameSerial);
  return rec.name;
}

// The block's variable number for an end "name" or "name[i]"; -1 when the
// end is malformed or names no variable.
int parseEnd(const Block* block, const std::string& end) {
  // For "v[2]" the base is "v", the rest is "2]", strtol reads 2 and stop lands on "]", so the end
  // is accepted. "v[]" fails because stop equals rest, and "v[2" fails because stop is empty, not
  // "]". The index is checked but does not change the variable number.
  std::string base = end;
  const size_t open = end.find('[');
  if (open != std::string::npos) {
    base = end.substr(0, open);
    const std::string rest = end.substr(open + 1);
    char* stop = nullptr;
    const long index = std::strtol(rest.c_str(), &stop, 10);
    if (rest.empty() || stop == rest.c_str() || index < 0 || std::strcmp(stop, "]") != 0) return -1;
  }
  // Only indices that have both a name and a vars entry count. The first matching name wins.
  const std::vector<std::string>& names = block->type.varNames;
  for (size_t i = 0; i < names.size() && i < block->vars.size(); ++i)
    if (!base.empty() && names[i] == base) return static_cast<int>(i);
  return -1;
}

ConnRec* findConnection(int32_t id) {
  for (ConnRec& c : ss().connections)
    if (c.id == id) return &c;
  return nullptr;
}

// Connections whose blocks the host no longer knows are gone.
void dropStale() {
  // i advances only when the entry is kept, so the element that slides into slot i after an erase
  // is still checked.
  std::vector<ConnRec>& conns = ss().connections;
  for (size_t i = 0; i < conns.size();) {
    if (!findBlock(conns[i].from.block) || !findBlock(conns[i].to.block))
      conns.erase(conns.begin() + static_cast<std::ptrdiff_t>(i));
    else
      ++i;
  }
}

// Fills the block and up to three numbers on a copy of the event, then logs it.
void logService(Event e, ZelHandle block, int32_t n1, int32_t n2 = 0, int32_t n3 = 0) {
  e.block = block;
  e.n1 = n1;
  e.n2 = n2;
  e.n3 = n3;
  logEvent(e);
}

// Callers treat a null answer as the list not being usable and return their failure value.
BlockList* checkList(ZelObject list, const char* service) {
  return findObjectAs<BlockList>(list, service);
}

}  // namespace

// ---- per test ----------------------------------------------------------------

void resetTestBlocks();  // testblocks.cpp

// Test blocks are reset first. The root SystemRec is kept, so its handle stays the same across
// tests, but it is renamed and its counters are zeroed. Destroying the other systems makes their
// old handles unknown.
void resetSchemeState() {
  resetTestBlocks();
  SchemeState& s = ss();
  s.systems.clear();
  s.root->name = "Root";
  s.root->modifiedCalls = 0;
  s.root->modifiedFlag = 0;
  s.blocks.clear();
  s.connections.clear();
  s.nextConnection = 1;
  s.nameSerial = 0;
}

// ---- Scheme ------------------------------------------------------------------

Scheme& scheme() {
  static Scheme s;
  return s;
}

ZelHandle Scheme::root() const { return handleOf(ss().root.get()); }

// A null parent means the root. A name may repeat under different parents, but not twice under the
// same one.
ZelHandle Scheme::createSystem(const std::string& name, ZelHandle parent) {
  if (!parent) parent = root();
  if (!findSystem(parent)) {
    hostFault("createSystem: unknown parent system");
    return nullptr;
  }
  for (auto& sys : ss().systems) {
    if (sys->parent == parent && sys->name == name) {
      hostFault("createSystem: name " + name + " used twice in one system");
      return nullptr;
    }
  }
  std::unique_ptr<SystemRec> rec(new SystemRec);
  rec->name = name;
  rec->parent = parent;
  ss().systems.push_back(std::move(rec));
  return handleOf(ss().systems.back().get());
}

// The null check keeps a null handle from counting as a system.
bool Scheme::isSystem(ZelHandle handle) const { return handle && findSystem(handle); }

void Scheme::setSystemName(ZelHandle system, const std::string& name) {
  if (SystemRec* rec = findSystem(system))
    rec->name = name;
  else
    hostFault("setSystemName: unknown system");
}

// A null system is allowed: the block is then in no system, fullName answers empty and
// zelCreateFullBlockNameString answers null.
void Scheme::place(Block* block, ZelHandle system) {
  if (!block) return;
  if (system && !findSystem(system)) {
    hostFault("place: unknown system");
    return;
  }
  // Going through recOf first sets placed, so a null system written here is not later replaced by
  // the root.
  recOf(block->handle).system = system;
}

ZelHandle Scheme::systemOf(const Block* block) const {
  return block ? recOf(block->handle).system : nullptr;
}

// Uniqueness is checked only against blocks that findBlock still knows in the same system. Records
// of removed blocks do not block a name.
void Scheme::setName(Block* block, const std::string& name) {
  if (!block) return;
  const ZelHandle system = recOf(block->handle).system;
  for (const auto& other : ss().blocks) {
    if (other.first != block->handle && findBlock(other.first) && other.second.system == system &&
        other.second.name == name) {
      hostFault("setName: name " + name + " used twice in one system");
      return;
    }
  }
  recOf(block->handle).name = name;
}

std::string Scheme::name(const Block* block) const { return block ? nameOf(block) : std::string(); }

// For block G1 in system S under the root: the first pass gives "S\G1" and the next gives
// "Root\S\G1", with a backslash between parts. The loop then stops at the root, whose parent is
// null.
std::string Scheme::fullName(const Block* block) const {
  if (!block) return std::string();
  ZelHandle sys = recOf(block->handle).system;
  if (!sys) return std::string();
  std::string full = nameOf(block);
  for (SystemRec* rec = findSystem(sys); rec; rec = findSystem(rec->parent)) {
    full = rec->name + "\\" + full;
    if (!rec->parent) break;
  }
  return full;
}

// Linear and first match wins. Calling fullName for each block also assigns default names to
// blocks that had none.
Block* Scheme::blockByFullName(const std::string& full) const {
  for (const auto& b : state().blocks)
    if (fullName(b.get()) == full) return b.get();
  return nullptr;
}

// Answers the new connection id, or 0 with a fault when either block is null or either end names
// no variable. Ids start at 1 and rise until resetSchemeState.
int32_t Scheme::connect(Block* from, const std::string& outEnd, Block* to,
                        const std::string& inEnd) {
  if (!from || !to) {
    hostFault("connect: null block");
    return 0;
  }
  const int fromVar = parseEnd(from, outEnd);
  const int toVar = parseEnd(to, inEnd);
  if (fromVar < 0 || toVar < 0) {
    hostFault("connect: no variable " + (fromVar < 0 ? outEnd : inEnd));
    return 0;
  }
  SchemeState& s = ss();
  ConnRec c;
  c.id = s.nextConnection++;
  c.from = {from->handle, fromVar, outEnd, from->vars[fromVar].letter, 0};
  c.to = {to->handle, toVar, inEnd, to->vars[toVar].letter, 0};
  // Distinct per end: odd at the source end, even at the input end.
  c.from.endData = 1000 + 2 * c.id - 1;
  // For id 1 the source end gets 1001 and the input end 1002; for id 3 they get 1005 and 1006.
  c.to.endData = 1000 + 2 * c.id;
  s.connections.push_back(c);
  return c.id;
}

// For blocks A, B, C with closeRing this makes A to B, B to C and C to A. A failing link faults
// but the loop goes on.
void Scheme::connectChain(const std::vector<Block*>& blocks, const std::string& outEnd,
                          const std::string& inEnd, bool closeRing) {
  for (size_t i = 0; i + 1 < blocks.size(); ++i) connect(blocks[i], outEnd, blocks[i + 1], inEnd);
  if (closeRing && blocks.size() > 1) connect(blocks.back(), outEnd, blocks.front(), inEnd);
}

// An unknown id answers false without a fault.
bool Scheme::disconnect(int32_t id) {
  std::vector<ConnRec>& conns = ss().connections;
  for (size_t i = 0; i < conns.size(); ++i) {
    if (conns[i].id == id) {
      conns.erase(conns.begin() + static_cast<std::ptrdiff_t>(i));
      return true;
    }
  }
  return false;
}

void Scheme::setEndData(int32_t id, bool sourceEnd, int32_t value) {
  ConnRec* c = findConnection(id);
  if (!c) {
    hostFault("setEndData: unknown connection");
    return;
  }
  (sourceEnd ? c->from : c->to).endData = value;
}

// Unlike setEndData, an unknown id quietly answers 0.
int32_t Scheme::endData(int32_t id, bool sourceEnd) const {
  const ConnRec* c = findConnection(id);
  if (!c) return 0;
  return (sourceEnd ? c->from : c->to).endData;
}

// dropStale runs first, so the count leaves out connections to blocks the host no longer knows and
// erases them for good.
size_t Scheme::connectionCount() const {
  dropStale();
  return ss().connections.size();
}

int32_t Scheme::modifiedCalls(ZelHandle system) const {
  const SystemRec* rec = findSystem(system);
  return rec ? rec->modifiedCalls : 0;
}

int32_t Scheme::modifiedFlag(ZelHandle system) const {
  const SystemRec* rec = findSystem(system);
  return rec ? rec->modifiedFlag : 0;
}

size_t Scheme::liveBlockLists() const { return liveObjectCount("block list"); }

// A copy, so later adds to the list do not change the answer.
std::vector<ZelHandle> Scheme::listBlocks(ZelObject list) const {
  const BlockList* l = checkList(list, "listBlocks");
  return l ? l->blocks : std::vector<ZelHandle>();
}

}  // namespace testhost

using namespace testhost;

// ---- services ------------------------------------------------------------------

namespace {

// Both ends of one connection, copied for the enumeration.
struct EnumItem {
  // The end that belongs to the block being enumerated. far is the other block's end.
  EndRec own;
  bool ownIsOutput;
  EndRec far;
};

// Zeroed first so fields not set here read 0. varName points into the EndRec string in the
// enumeration's snapshot, which lives only until the enumeration returns.
void fillEnd(ConnEndInfo* info, const EndRec& end, bool isOutput) {
  std::memset(info, 0, sizeof *info);
  info->isOutput = isOutput ? 1 : 0;
  info->varName = end.varName.c_str();
  info->block = end.block;
  info->typeLetter = end.typeLetter;
  info->endData = end.endData;
}

}  // namespace

// The number of callbacks made, the one that stopped the enumeration
// included: non-zero exactly when the variable has a connection.
extern "C" int32_t ZELCALL zelEnumConnectedBlocksByVar(ZelHandle block, int32_t varIndex,
                                                       int32_t option,
                                                       ZelEnumConnCallback callback,
                                                       void* context) {
  return serviceBody<int32_t>(0, [&]() -> int32_t {
    Event e = serviceCall(kSvc_zelEnumConnectedBlocksByVar);
    Block* b = checkBlock(block, e);
    if (!b) return 0;
    // Any other option faults, but the enumeration still goes on.
    if (option != 4) serviceFault(e, "option " + std::to_string(option));
    if (varIndex < 0 || static_cast<size_t>(varIndex) >= b->vars.size()) {
      serviceFault(e, "no variable " + std::to_string(varIndex));
      return 0;
    }
    if (!callback) {
      serviceFault(e, "null callback");
      return 0;
    }
    // A snapshot: callbacks may call blocks that change the scheme. A
    // connection to a block the host no longer knows is gone.
    std::vector<EnumItem> items;
    // A connection from a variable to itself on the same block matches the first test only, so it
    // is listed once, as an output.
    for (const ConnRec& c : ss().connections) {
      if (c.from.block == block && c.from.var == varIndex) {
        if (findBlock(c.to.block)) items.push_back({c.from, true, c.to});
      } else if (c.to.block == block && c.to.var == varIndex) {
        if (findBlock(c.from.block)) items.push_back({c.to, false, c.from});
      }
    }
    // calls is raised before each callback, so the one that answers 0 is counted. With three
    // connections and a stop on the second, the result is 2.
    int32_t calls = 0;
    for (const EnumItem& item : items) {
      ConnEndInfo own;
      ConnEndInfo far;
      fillEnd(&own, item.own, item.ownIsOutput);
      fillEnd(&far, item.far, !item.ownIsOutput);
      ++calls;
      if (callback(&own, &far, context) == 0) break;
    }
    return calls;
  });
}

extern "C" int32_t ZELCALL zelGetBlockVar(ZelHandle block, int32_t varIndex, BlockVarDesc* desc) {
  return serviceBody<int32_t>(0, [&]() -> int32_t {
    Event e = serviceCall(kSvc_zelGetBlockVar);
    Block* b = checkBlock(block, e);
    if (!b || !desc) return 0;
    if (varIndex < 0 || static_cast<size_t>(varIndex) >= b->vars.size()) return 0;
    // Only what the caller's size covers is written.
    const size_t end = offsetof(BlockVarDesc, name) + sizeof desc->name;
    if (desc->size >= 0 && static_cast<size_t>(desc->size) >= end) {
      const std::vector<std::string>& names = b->type.varNames;
      // The pointer refers to the type's own name string, not to a copy.
      desc->name = static_cast<size_t>(varIndex) < names.size() ? names[varIndex].c_str() : "";
    }
    return 1;
  });
}

// a, b and c only go to the log.
extern "C" ZelObject ZELCALL zelBCLCreateList(int32_t a, int32_t b, int32_t c) {
  return serviceBody<ZelObject>(nullptr, [&]() -> ZelObject {
    Event e = serviceCall(kSvc_zelBCLCreateList);
    logService(e, nullptr, a, b, c);
    return addObject(std::unique_ptr<HostObject>(new BlockList), serviceOf(e));
  });
}

// The index at which zelGetObjectArray lists the block; a list of unique
// blocks answers the index the block already has.
extern "C" int32_t ZELCALL zelBCLAddBlock(ZelObject list, ZelHandle block, int32_t flag) {
  return serviceBody<int32_t>(-1, [&]() -> int32_t {
    Event e = serviceCall(kSvc_zelBCLAddBlock);
    BlockList* l = checkList(list, serviceOf(e));
    if (!l || !checkBlock(block, e)) return -1;
    // After adding A and B, adding A again answers 0 and leaves the size at 2.
    if (l->unique) {
      for (size_t i = 0; i < l->blocks.size(); ++i)
        if (l->blocks[i] == block) return static_cast<int32_t>(i);
    }
    l->blocks.push_back(block);
    return static_cast<int32_t>(l->blocks.size() - 1);
  });
}

extern "C" ZelHandle* ZELCALL zelGetObjectArray(ZelObject list, int32_t a, int32_t b,
                                                int32_t* count) {
  return serviceBody<ZelHandle*>(nullptr, [&]() -> ZelHandle* {
    Event e = serviceCall(kSvc_zelGetObjectArray);
    BlockList* l = checkList(list, serviceOf(e));
    // count is written even on failure (as 0). An empty list answers null rather than a pointer to
    // no blocks.
    if (count) *count = l ? static_cast<int32_t>(l->blocks.size()) : 0;
    if (!l || l->blocks.empty()) return nullptr;
    return l->blocks.data();
  });
}

extern "C" int32_t ZELCALL zelCallBlockFunction(ZelHandle block, int32_t functionId,
                                                void* record) {
  return serviceBody<int32_t>(0, [&]() -> int32_t {
    Event e = serviceCall(kSvc_zelCallBlockFunction, block);
    Block* b = checkBlock(block, e);
    if (!b) return 0;
    if (eventLogOn()) {
      e.text = host().functionName(functionId);
      e.hasText = true;
      e.n1 = functionId;
      // Copies the first bytes of the record, as many as n2 holds, into n2 for the log only.
      if (record) std::memcpy(&e.n2, record, sizeof e.n2);  // the record's size field
      e.n3 = static_cast<int32_t>(host().callDepth());
      logEvent(e);
    }
    return callLiveFunction(b, block, functionId, record);
  });
}

namespace {

// Targets and children are collected before any call, so blocks or systems that a called function
// creates are not reached. findBlock skips blocks removed in the meantime, and those are not
// counted.
int32_t broadcast(SystemRec* sys, int32_t functionId, void* record, bool nested) {
  const ZelHandle handle = handleOf(sys);
  std::vector<ZelHandle> targets;
  for (const auto& b : state().blocks)
    if (recOf(b->handle).system == handle) targets.push_back(b->handle);
  std::vector<SystemRec*> children;
  for (auto& child : ss().systems)
    if (child->parent == handle) children.push_back(child.get());
  int32_t called = 0;
  for (ZelHandle target : targets) {
    if (Block* b = findBlock(target)) {
      host().callFunction(b, functionId, record);
      ++called;
    }
  }
  if (nested)
    for (SystemRec* child : children) called += broadcast(child, functionId, record, true);
  return called;
}

}  // namespace

// Calls the function on every block of the system, in creation order, and
// with flag 1 then on every block of its subsystems, depth first. The result
// is the number of blocks called.
extern "C" int32_t ZELCALL zelBroadcastFunctionCallsEx(ZelHandle system, int32_t functionId,
                                                       void* record, int32_t flag) {
  return serviceBody<int32_t>(0, [&]() -> int32_t {
    Event e = serviceCall(kSvc_zelBroadcastFunctionCallsEx);
    SystemRec* sys = findSystem(system);
    // Logged before the system is checked, so an unknown system is in the log too.
    logService(e, system, functionId, flag);
    if (!sys) {
      serviceFault(e, "unknown system");
      return 0;
    }
    return broadcast(sys, functionId, record, flag != 0);
  });
}

// A system handle answers its parent, which is null for the root. A block answers its system,
// which is null after place with a null system.
extern "C" ZelHandle ZELCALL zelGetParentBlock(ZelHandle block, int32_t flag) {
  return serviceBody<ZelHandle>(nullptr, [&]() -> ZelHandle {
    Event e = serviceCall(kSvc_zelGetParentBlock);
    if (SystemRec* sys = findSystem(block)) return sys->parent;
    if (!checkBlock(block, e)) return nullptr;
    return recOf(block).system;
  });
}

extern "C" ZelHandle ZELCALL zelGetRootSystem(int32_t flag) {
  return serviceBody<ZelHandle>(nullptr, [&]() -> ZelHandle {
    noteCall(kSvc_zelGetRootSystem);
    return scheme().root();
  });
}

extern "C" void ZELCALL zelSetSysModifiedFlag(ZelHandle system, int32_t flag) {
  serviceBody([&] {
    Event e = serviceCall(kSvc_zelSetSysModifiedFlag);
    logService(e, system, flag);
    // A null system is logged but neither counted nor faulted.
    if (!system) return;  // a block without a containing system
    SystemRec* sys = findSystem(system);
    if (!sys) {
      serviceFault(e, "unknown system");
      return;
    }
    ++sys->modifiedCalls;
    sys->modifiedFlag = flag;
  });
}

extern "C" char* ZELCALL zelCreateFullBlockNameString(ZelHandle block, int32_t flag) {
  return serviceBody<char*>(nullptr, [&]() -> char* {
    Event e = serviceCall(kSvc_zelCreateFullBlockNameString);
    Block* b = checkBlock(block, e);
    if (!b) return nullptr;
    const std::string full = scheme().fullName(b);
    // Null when the block is in no system.
    if (full.empty()) return nullptr;
    return newText(full, serviceOf(e));
  });
}

extern "C" ZelHandle ZELCALL zelBlockByFullName(const char* name, int32_t flag) {
  return serviceBody<ZelHandle>(nullptr, [&]() -> ZelHandle {
    noteCall(kSvc_zelBlockByFullName);
    if (!name) return nullptr;
    // blockByFullName answers the first block whose full name matches.
    Block* b = scheme().blockByFullName(name);
    return b ? b->handle : nullptr;
  });
}
