#pragma once
// Found maxima of the search: one node per maximum and a singly linked list
// of them, newest first. N is the number of maximised parameters.
#include <new>

#include "blocks/argmax/novalue.h"

template <int N>
struct W38_MaximumPoint {
  W38_MaximumPoint* next = nullptr;
  double coord[N] = {};
  double step[N] = {};
  double value = HugeDouble;
  int tube = 0;  // refinement cycles in a row within the tolerance
  double prevValue = HugeDouble;
  int newMark = 0;      // coordinate not yet on the grid being appended to
  int refineCount = 0;  // refinement cycles done

  // Back to the state of a new node; coord and step are the creator's.
  void Reset() {
    next = nullptr;
    value = HugeDouble;
    prevValue = HugeDouble;
    tube = 0;
    newMark = 0;
    refineCount = 0;
  }
};

// Owns its nodes. A node taken off with PopFront belongs to the caller until
// it is pushed onto a list again. Nodes the list lets go of (DropBelow,
// Recycle) are kept for reuse by NewFront, so that a scan that keeps
// replacing its candidates allocates nothing once it has its peak number;
// Clear frees them all.
template <int N>
class W38_MaximumPointList {
 public:
  typedef W38_MaximumPoint<N> Node;

  W38_MaximumPointList() = default;
  W38_MaximumPointList(const W38_MaximumPointList&) = delete;
  W38_MaximumPointList& operator=(const W38_MaximumPointList&) = delete;
  ~W38_MaximumPointList() { Clear(); }

  Node* Head() const { return head; }

  // A new node at the head; null (list unchanged) when it cannot be made.
  Node* NewFront() {
    Node* node = spare;
    if (node) {
      spare = node->next;
      *node = Node();
    } else {
      node = new (std::nothrow) Node;
      if (!node) return nullptr;
    }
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

  // Deletes every node below threshold or not comparable with it.
  void DropBelow(double threshold) {
    Node** link = &head;
    while (*link) {
      Node* node = *link;
      if (node->value >= threshold) {
        link = &node->next;
      } else {
        *link = node->next;
        Keep(node);
      }
    }
  }

  // Empties the list, keeping its nodes for reuse.
  void Recycle() {
    while (head) {
      Node* node = head;
      head = node->next;
      Keep(node);
    }
  }

  int Count() const {
    int n = 0;
    for (const Node* node = head; node; node = node->next) ++n;
    return n;
  }

  // Empties the list and frees every node, the kept ones too.
  void Clear() {
    Recycle();
    while (spare) {
      Node* node = spare;
      spare = node->next;
      delete node;
    }
  }

  void Swap(W38_MaximumPointList* other) {
    Node* h = head;
    head = other->head;
    other->head = h;
  }

 private:
  void Keep(Node* node) {
    node->next = spare;
    spare = node;
  }

  Node* head = nullptr;
  Node* spare = nullptr;  // nodes kept for reuse, linked through next
};
