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
// NewFront; the pool frees them.
template <int N>
class W38_MaximumPointList {
 public:
  typedef W38_MaximumPoint<N> Node;
  typedef W38_MaximumPointPool<N> Pool;

  explicit W38_MaximumPointList(Pool* nodes) : pool(nodes) {}
  W38_MaximumPointList(const W38_MaximumPointList&) = delete;
  W38_MaximumPointList& operator=(const W38_MaximumPointList&) = delete;
  ~W38_MaximumPointList() { Clear(); }

  Node* Head() const { return head; }

  // A new node at the head; null (list unchanged) when it cannot be made.
  Node* NewFront() {
    Node* node = pool->Take();
    if (!node) return nullptr;
    node->next = head;
    head = node;
    return node;
  }

  // On an empty list the node's next is left as it is: push only nodes whose
  // next is null (as NewFront and PopFront leave them).
  void PushFront(Node* node) {
    if (head) node->next = head;
    head = node;
  }

  Node* PopFront() {
    Node* node = head;
    if (!node) return nullptr;
    head = node->next;
    node->next = nullptr;
    return node;
  }

  // Lets go of every node below threshold or not comparable with it.
  void DropBelow(double threshold) {
    Node** link = &head;
    while (*link) {
      Node* node = *link;
      if (node->value >= threshold) {
        link = &node->next;
      } else {
        *link = node->next;
        pool->Give(node);
      }
    }
  }

  // Empties the list; its nodes go back to the pool.
  void Recycle() {
    while (head) {
      Node* node = head;
      head = node->next;
      pool->Give(node);
    }
  }

  int Count() const {
    int n = 0;
    for (const Node* node = head; node; node = node->next) ++n;
    return n;
  }

  void Clear() { Recycle(); }

  // A node taken off this list or another of the pool, not wanted again.
  void Discard(Node* node) { pool->Give(node); }

  void Swap(W38_MaximumPointList* other) {
    Node* h = head;
    head = other->head;
    other->head = h;
  }

 private:
  Pool* pool;  // shared with the other lists of the search
  Node* head = nullptr;
};
