// argmax5-model whose function-link refresh rebuilds the connection data of
// its transferable parameters and the list of blocks fed by its function
// output, as the shared link handler does; announcements then reach the
// connected blocks.
#include "framework/entry.h"
#include "instances/argmax5/argmax5.h"

struct LinkedArgMax5Block : ArgMax5Block {
  using ArgMax5Block::ArgMax5Block;
  void RefreshLinks() {
    funcTransfer.UpdateConnections(block->Handle);
    funcTransfer.UpdateTargets(block->Handle, FuncOut.index);
  }
};

ZELBMOD_DEFINE_ENTRY_POINT(LinkedArgMax5Block);
