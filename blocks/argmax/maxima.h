#pragma once
// Found maxima of the search: one node per maximum and a singly linked list
// of them, newest first. N is the number of maximised parameters.
#include "blocks/argmax/node_pool.h"
#include "blocks/argmax/novalue.h"

template <int N>
struct W38_MaximumPoint {
  // The two a drop's walk reads, side by side.
  W38_MaximumPoint* next = nullptr;
  double value = HugeDouble;
  double coord[N] = {};
  double step[N] = {};
  int tube = 0;     // refinement cycles in a row within the tolerance
  int newMark = 0;  // coordinate not yet on the grid being appended to
};

template <int N>
using W38_MaximumPointPool = W38_NodePool<W38_MaximumPoint<N>>;

// Its nodes come from a pool it shares with the other lists of a search,
// which must outlive it. A node taken off with PopFront belongs to the
// caller until it is pushed onto a list again or discarded. Nodes the list
// lets go of (DropBelow, Recycle, Clear) go back to the pool for reuse by
// NewFront, so that a scan that keeps replacing its candidates allocates
// nothing once it has its peak number; the pool frees them.
template <int N>
class W38_MaximumPointList {
 public:
  typedef W38_MaximumPoint<N> Node;
  typedef W38_MaximumPointPool<N> Pool;

  explicit W38_MaximumPointList(Pool* nodes) : pool(nodes) {}
  W38_MaximumPointList(const W38_MaximumPointList&) = delete;
  W38_MaximumPointList& operator=(const W38_MaximumPointList&) = delete;
  ~W38_MaximumPointList() { Clear(); }

  // The first node, with every deferred drop done.
  Node* Head() {
    ApplyDrops();
    return head;
  }

  // A new node at the head; null (list unchanged) when it cannot be made.
  Node* NewFront() {
    // Before the pool needs new memory, a pending drop is done once half
    // the list has been pushed since the last: the band's peak stays near
    // its size, and a walk still comes at most once per half list pushed.
    if (pending && (pushedSinceDrop > keptByDrop ||
                    (!pool->HasFree() && pushedSinceDrop >= keptByDrop / 2)))
      ApplyDrops();
    Node* node = pool->Take();
    if (!node) return nullptr;
    node->next = head;
    head = node;
    if (pending) {
      ++pushedSinceDrop;
      if (exempt++ == 0) oldestExempt = node;
    }
    return node;
  }

  // On an empty list the node's next is left as it is: push only nodes whose
  // next is null (as NewFront and PopFront leave them).
  void PushFront(Node* node) {
    ApplyDrops();
    if (head) node->next = head;
    head = node;
  }

  Node* PopFront() {
    ApplyDrops();
    Node* node = head;
    if (!node) return nullptr;
    head = node->next;
    node->next = nullptr;
    return node;
  }

  // Lets go of every node below threshold or not comparable with it.
  void DropBelow(double threshold) {
    DropBelowLater(threshold);
    ApplyDrops();
  }

  // DropBelow for the nodes in the list now, done when the list is next
  // looked at, or by NewFront once the list has doubled since its last
  // drop (grown by half, when the pool has no node to spare): a scan that
  // raises its best value at many points walks the list once per doubling
  // instead of once per raise. Nodes pushed later are not subject to it.
  void DropBelowLater(double threshold) {
    // A node at or above the higher of two thresholds is at or above both
    // (a node that does not compare fails both), so a rising threshold just
    // replaces the pending one; any other first drops what is pending.
    if (pending && !(threshold >= pendingThreshold)) ApplyDrops();
    pending = true;
    pendingThreshold = threshold;
    exempt = 0;
  }

  // Does the deferred drop, if any: every node but the exempt newest ones
  // below the pending threshold goes.
  void ApplyDrops() {
    if (!pending) return;
    pending = false;
    // The exempt nodes lie before the oldest of them: the walk starts
    // after it.
    int kept = exempt;
    Node** link = exempt > 0 ? &oldestExempt->next : &head;
    while (*link) {
      Node* node = *link;
      if (node->value >= pendingThreshold) {
        link = &node->next;
        ++kept;
      } else {
        *link = node->next;
        Keep(node);
      }
    }
    keptByDrop = kept;
    pushedSinceDrop = 0;
    exempt = 0;
  }

  // Empties the list; its nodes go back to the pool.
  void Recycle() {
    while (head) {
      Node* node = head;
      head = node->next;
      Keep(node);
    }
    pending = false;
    keptByDrop = 0;
    pushedSinceDrop = 0;
    exempt = 0;
  }

  int Count() {
    ApplyDrops();
    int n = 0;
    for (const Node* node = head; node; node = node->next) ++n;
    return n;
  }

  void Clear() { Recycle(); }

  // A node taken off this list or another of the pool, not wanted again.
  void Discard(Node* node) { pool->Give(node); }

  void Swap(W38_MaximumPointList* other) {
    ApplyDrops();
    other->ApplyDrops();
    Node* h = head;
    head = other->head;
    other->head = h;
  }

 private:
  void Keep(Node* node) { pool->Give(node); }

  Pool* pool;  // shared with the other lists of the search
  Node* head = nullptr;
  // The deferred drop: its threshold, and how many nodes at the head were
  // pushed after it was set.
  bool pending = false;
  double pendingThreshold = 0.0;
  int exempt = 0;
  Node* oldestExempt = nullptr;  // valid while exempt > 0
  // Nodes left by the last drop, and pushed since while a drop was
  // pending: the list has doubled when the second exceeds the first.
  int keptByDrop = 0;
  int pushedSinceDrop = 0;
};
