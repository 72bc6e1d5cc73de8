#pragma once
// Deferred inter-block calls. A block that receives a transfer does not call
// the next blocks itself: it appends deferred calls to the originator's
// first-in first-out queue, and the originator delivers them in one loop, so
// a chain of blocks never becomes a chain of nested calls.
#include <cstdint>

#include "semiauto/transfer_records.h"

class W38_DeferredCallQueue;

// One deferred call of an inter-block function to one block.
class W38_DeferredCall {
 public:
  W38_DeferredCall() = default;
  W38_DeferredCall(const W38_DeferredCall&) = delete;
  W38_DeferredCall& operator=(const W38_DeferredCall&) = delete;
  // Texts are freed by Release; a node is released before it is deleted.
  ~W38_DeferredCall() = default;

  // Takes the node out of its queue; nothing when it is in none.
  void Unlink();
  // Unlinks the node and appends it at q's tail; a null q only unlinks it.
  void AppendTo(W38_DeferredCallQueue* q);
  // Unlinks the node and frees its texts; the caller then deletes it.
  W38_DeferredCall* Release();
  // Copies a function record into the node, with copies of its texts. False
  // when the record is too short, or when its texts cannot be copied (the
  // node then holds no texts and must not be queued).
  bool CopyRecord(const W38_FuncTransferData* rec);

  ZelHandle targetBlock = nullptr;
  int32_t targetEndData = -1;
  W38_DeferredCall* prev = nullptr;
  W38_DeferredCall* next = nullptr;
  W38_DeferredCallQueue* queue = nullptr;
  int32_t flags = 0;
  char** texts = nullptr;  // owned copies (host allocator), deferred AcceptFunction calls
  int32_t textCount = 0;
  int32_t srcIndex = 0;
  int32_t dstIndex = 0;

 private:
  void FreeTexts();
};

// A doubly linked first-in first-out list; it owns its nodes.
class W38_DeferredCallQueue {
 public:
  W38_DeferredCallQueue() = default;
  W38_DeferredCallQueue(const W38_DeferredCallQueue&) = delete;
  W38_DeferredCallQueue& operator=(const W38_DeferredCallQueue&) = delete;
  ~W38_DeferredCallQueue() { Clear(); }

  // Deletes every node, oldest first.
  void Clear();
  // Appends a node for the block; nothing when no node can be allocated.
  void Add(ZelHandle block, int32_t targetEndData);
  // Unlinks and returns the oldest node, null when empty (for delivering loops).
  W38_DeferredCall* TakeHead();

  W38_DeferredCall* head = nullptr;
  W38_DeferredCall* tail = nullptr;
};

// The queueCall of W38_ParamTransferData: Add when queue and block are both
// set. Called by receiving blocks of any library; result without meaning.
int32_t ZELCALL W38_QueueParamCall(W38_DeferredCallQueue* queue, ZelHandle block,
                                   int32_t targetEndData);
