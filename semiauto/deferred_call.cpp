/*
 * Each deferred call is a node that links itself into at most one queue through its prev, next and
 * queue fields, so unlinking needs only the node. Nodes enter at the tail, through Add or through
 * AppendTo after CopyRecord has filled them. A delivering loop takes them from the head with
 * TakeHead, and Release followed by delete ends a node's life.
 */
#include "semiauto/deferred_call.h"

#include <new>

#include "framework/services.h"
#include "library/alloc.h"

void W38_DeferredCall::Unlink() {
  // After Unlink, prev and next keep their old values, so a node without a queue must not touch
  // its links or it would rewrite another list's head or tail.
  if (!queue) return;
  if (prev)
    prev->next = next;
  else
    queue->head = next;
  if (next)
    next->prev = prev;
  else
    queue->tail = prev;
  queue = nullptr;
}

void W38_DeferredCall::AppendTo(W38_DeferredCallQueue* q) {
  // Unlinking first lets a node move to another queue, or to the tail of its own, without being
  // left in two lists.
  Unlink();
  if (!q) {
    queue = nullptr;
    prev = nullptr;
    next = nullptr;
    return;
  }
  queue = q;
  next = nullptr;
  // In an empty queue the tail is null, so prev stays null and the node also becomes the head.
  // With one node A already queued, prev is A and A->next becomes this node.
  prev = q->tail;
  q->tail = this;
  if (prev)
    prev->next = this;
  else
    q->head = this;
}

void W38_DeferredCall::FreeTexts() {
  if (!texts) return;
  for (int32_t i = 0; i < textCount; ++i) Services.zelFree(texts[i]);
  Services.zelFree(texts);
}

W38_DeferredCall* W38_DeferredCall::Release() {
  Unlink();
  FreeTexts();
  return this;
}

bool W38_DeferredCall::CopyRecord(const W38_FuncTransferData* rec) {
  if (!rec) return true;
  if (!W38_Covers(rec, &rec->targetEndData)) return false;
  // FreeTexts leaves the pointer as it was, so texts and textCount are reset here before anything
  // can fail.
  FreeTexts();
  texts = nullptr;
  textCount = 0;
  flags = rec->flags;
  srcIndex = rec->srcIndex;
  dstIndex = rec->dstIndex;
  targetEndData = rec->targetEndData;
  const int32_t n = rec->textCount;
  if (n <= 0) return true;
  // The count comes from another block's record: the array is sized without
  // overflow, and a call whose texts cannot be held is given up.
  if (!rec->texts) return false;
  char** copies = static_cast<char**>(W38_AllocArray(n, sizeof(char*)));
  if (!copies) return false;
  for (int32_t i = 0; i < n; ++i) {
    // A null text stays null, so the receiver sees the record as it was sent.
    copies[i] = nullptr;
    if (!rec->texts[i]) continue;
    copies[i] = Services.zelDynStrCopy(rec->texts[i]);
    if (!copies[i]) {
      // Only the copies made so far are freed. The node keeps its reset, textless state because
      // texts is set only after every copy succeeds.
      for (int32_t k = 0; k < i; ++k) Services.zelFree(copies[k]);
      Services.zelFree(copies);
      return false;
    }
  }
  texts = copies;
  textCount = n;
  return true;
}

void W38_DeferredCallQueue::Clear() {
  while (head) delete head->Release();
}

void W38_DeferredCallQueue::Add(ZelHandle block, int32_t targetEndData) {
  W38_DeferredCall* node = new (std::nothrow) W38_DeferredCall;
  if (!node) return;
  node->targetBlock = block;
  node->targetEndData = targetEndData;
  node->AppendTo(this);
}

W38_DeferredCall* W38_DeferredCallQueue::TakeHead() {
  W38_DeferredCall* node = head;
  if (node) node->Unlink();
  return node;
}

int32_t ZELCALL W38_QueueParamCall(W38_DeferredCallQueue* queue, ZelHandle block,
                                   int32_t targetEndData) {
  // The result is 0 whether or not a node was added.
  if (queue && block) queue->Add(block, targetEndData);
  return 0;
}
