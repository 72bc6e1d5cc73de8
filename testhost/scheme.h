#pragma once
// The stand-in host's scheme: systems (a root and nested systems), block
// names, connections from an output variable of one block to an input
// variable of another, and the host block lists. The services that read it
// (connection enumeration, block variables, block lists, calls between
// blocks, broadcasts, parent and root systems, the modified flag, full
// names) live in testhost/scheme.cpp.
//
// Every block belongs to the root system until it is placed elsewhere.
// Handles of systems are distinct from block handles.
#include <cstdint>
#include <string>
#include <vector>

#include "testhost/testhost.h"

namespace testhost {

class Scheme {
 public:
  // ---- systems -----------------------------------------------------------
  // The root system; its name is "Root" unless set.
  ZelHandle root() const;
  // A system inside parent (the root when null); null and a host error for
  // an unknown parent or a name already used there.
  ZelHandle createSystem(const std::string& name, ZelHandle parent = nullptr);
  bool isSystem(ZelHandle handle) const;
  void setSystemName(ZelHandle system, const std::string& name);
  // Moves the block into the system; null leaves it without a containing
  // system (zelGetParentBlock then answers null).
  void place(Block* block, ZelHandle system);
  ZelHandle systemOf(const Block* block) const;

  // ---- names -------------------------------------------------------------
  // Every block gets a name unique in the scheme when first asked: its type
  // name and a number. A name already used in the block's system is a host
  // error.
  void setName(Block* block, const std::string& name);
  std::string name(const Block* block) const;
  // The names of the containing systems from the root down and the block's
  // name, joined by "\"; "" for a block without a containing system.
  std::string fullName(const Block* block) const;
  Block* blockByFullName(const std::string& fullName) const;  // null when unknown

  // ---- connections -------------------------------------------------------
  // A connection from the output end `from`.`outEnd` to the input end
  // `to`.`inEnd`. An end names a variable of its block, or one element of
  // it as "name[i]". Returns the connection's id (> 0); 0 and a host error
  // for an unknown variable or a malformed end. Each end has its endData,
  // distinct for every end unless set.
  int32_t connect(Block* from, const std::string& outEnd, Block* to, const std::string& inEnd);
  // A ring or chain of connections, one per neighbour pair: blocks[i].outEnd
  // -> blocks[i + 1].inEnd (and, with closeRing, the last to the first).
  void connectChain(const std::vector<Block*>& blocks, const std::string& outEnd,
                    const std::string& inEnd, bool closeRing = false);
  bool disconnect(int32_t id);
  void setEndData(int32_t id, bool sourceEnd, int32_t value);
  int32_t endData(int32_t id, bool sourceEnd) const;
  size_t connectionCount() const;

  // ---- what the libraries did --------------------------------------------
  // Calls of zelSetSysModifiedFlag for the system, and its last flag value.
  int32_t modifiedCalls(ZelHandle system) const;
  int32_t modifiedFlag(ZelHandle system) const;
  // Host block lists not deleted yet.
  size_t liveBlockLists() const;
  // The blocks a list holds, in list order (empty for an unknown list).
  std::vector<ZelHandle> listBlocks(ZelObject list) const;
};

// The scheme of the one stand-in host; reset with it at every test.
Scheme& scheme();

}  // namespace testhost
