#pragma once
// Storage for the nodes of the lists of one search. A wide band over a fine
// grid holds some hundred thousand nodes at once and keeps replacing them;
// one allocation per node then costs more than the scan that finds them.
// The pool carves nodes from blocks that grow from a few nodes to
// kBlockBytes and keeps the nodes given back on a free list for the next
// Take. Blocks go only with Release (or the pool), so a node taken stays
// valid, whichever list of the search holds it, until then.
#include <cstddef>
#include <new>
#include <type_traits>

template <class Node>
class W38_NodePool {
 public:
  // Blocks stay small: an allocator keeps small blocks that are freed for
  // its next requests, where it gives large ones back to the system, and
  // the next search would fault their pages in again (here that cost more
  // than all the allocations the pool saves).
  static constexpr size_t kBlockBytes = 1024;
  static constexpr int kFirstNodes = 4;

  W38_NodePool() = default;
  W38_NodePool(const W38_NodePool&) = delete;
  W38_NodePool& operator=(const W38_NodePool&) = delete;
  ~W38_NodePool() { Release(); }

  // A node in its default state; null when no block for it can be made.
  Node* Take() {
    Node* node = free;
    if (node) {
      free = node->next;
      *node = Node();
      return node;
    }
    if (left == 0 && !Grow()) return nullptr;
    --left;
    void* slot = unused;
    unused += sizeof(Node);
    return new (slot) Node;
  }

  // A node of this pool back for reuse.
  void Give(Node* node) {
    node->next = free;
    free = node;
  }

  // Frees every block: every node taken is gone.
  void Release() {
    while (blocks) {
      Block* block = blocks;
      blocks = block->next;
      ::operator delete(block);
    }
    free = nullptr;
    unused = nullptr;
    left = 0;
    nextNodes = kFirstNodes;
  }

 private:
  static_assert(std::is_trivially_destructible<Node>::value, "blocks are freed without destructors");
  static_assert(alignof(Node) <= alignof(std::max_align_t), "blocks hold the allocator's alignment");
  static constexpr int kMostNodes = int(kBlockBytes / sizeof(Node));
  static_assert(kMostNodes >= kFirstNodes, "a block holds the first block's nodes");

  struct Block {
    Block* next;
  };
  // The nodes of a block follow its header at Node's alignment.
  static constexpr size_t kHeader =
      (sizeof(Block) + alignof(Node) - 1) / alignof(Node) * alignof(Node);

  bool Grow() {
    void* memory = ::operator new(kHeader + size_t(nextNodes) * sizeof(Node), std::nothrow);
    if (!memory) return false;
    blocks = new (memory) Block{blocks};
    unused = static_cast<unsigned char*>(memory) + kHeader;
    left = nextNodes;
    nextNodes = nextNodes * 2 < kMostNodes ? nextNodes * 2 : kMostNodes;
    return true;
  }

  Block* blocks = nullptr;          // newest first
  Node* free = nullptr;             // given back, linked through next
  unsigned char* unused = nullptr;  // the newest block's nodes never taken
  int left = 0;
  int nextNodes = kFirstNodes;
};
