// Deferred call queues: order, moving nodes, texts, and the delivering loops
// of parameter and function calls.
#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "semiauto/deferred_call.h"
#include "tests/semiauto/transfer_fixture.h"

namespace semiauto_test {
namespace {

ZelHandle H(uintptr_t n) { return reinterpret_cast<ZelHandle>(n); }

std::vector<ZelHandle> Targets(const W38_DeferredCallQueue& q) {
  std::vector<ZelHandle> out;
  for (const W38_DeferredCall* n = q.head; n; n = n->next) out.push_back(n->targetBlock);
  return out;
}

using QueueTest = TransferTest;

TEST_F(QueueTest, AppendToMovesANodeBetweenQueuesAndRepairsBothEnds) {
  W38_DeferredCallQueue a;
  W38_DeferredCallQueue b;
  for (uintptr_t i = 1; i <= 3; ++i) a.Add(H(i), static_cast<int32_t>(i));
  b.Add(H(9), 9);

  // Middle, head and tail each leave a cleanly.
  W38_DeferredCall* middle = a.head->next;
  middle->AppendTo(&b);
  EXPECT_EQ(Targets(a), (std::vector<ZelHandle>{H(1), H(3)}));
  EXPECT_EQ(Targets(b), (std::vector<ZelHandle>{H(9), H(2)}));
  EXPECT_EQ(b.tail, middle);
  EXPECT_EQ(middle->queue, &b);

  a.head->AppendTo(&b);
  a.head->AppendTo(&b);
  EXPECT_EQ(a.head, nullptr);
  EXPECT_EQ(a.tail, nullptr);
  EXPECT_EQ(Targets(b), (std::vector<ZelHandle>{H(9), H(2), H(1), H(3)}));
  EXPECT_EQ(b.head->prev, nullptr);
  EXPECT_EQ(b.tail->next, nullptr);

  // A null queue only unlinks.
  W38_DeferredCall* first = b.head;
  first->AppendTo(nullptr);
  EXPECT_EQ(first->queue, nullptr);
  EXPECT_EQ(first->prev, nullptr);
  EXPECT_EQ(first->next, nullptr);
  EXPECT_EQ(Targets(b), (std::vector<ZelHandle>{H(2), H(1), H(3)}));
  delete first->Release();
}

TEST_F(QueueTest, QueueParamCallNeedsQueueAndBlock) {
  W38_DeferredCallQueue q;
  W38_QueueParamCall(nullptr, H(1), 5);
  W38_QueueParamCall(&q, nullptr, 5);
  EXPECT_EQ(q.head, nullptr);
  W38_QueueParamCall(&q, H(1), 5);
  ASSERT_NE(q.head, nullptr);
  EXPECT_EQ(q.head->targetEndData, 5);
  EXPECT_EQ(q.head->texts, nullptr);
}

TEST_F(QueueTest, ClearFreesEveryCopiedText) {
  const size_t before = h.liveBlockCount();
  const char* texts[] = {"F\n|return 1;", "second"};
  W38_FuncTransferData rec = {};
  rec.size = sizeof rec;
  rec.flags = 1;
  rec.texts = texts;
  rec.textCount = 2;
  rec.srcIndex = -1;
  rec.dstIndex = 0;
  rec.targetEndData = 77;
  {
    W38_DeferredCallQueue q;
    q.Clear();  // an empty queue
    for (uintptr_t i = 1; i <= 3; ++i) {
      W38_DeferredCall* node = new W38_DeferredCall;
      ASSERT_TRUE(node->CopyRecord(&rec));
      node->AppendTo(&q);
    }
    const W38_DeferredCall* n = q.head;
    EXPECT_EQ(n->flags, 1);
    EXPECT_EQ(n->srcIndex, -1);
    EXPECT_EQ(n->targetEndData, 77);
    ASSERT_EQ(n->textCount, 2);
    EXPECT_STREQ(n->texts[1], "second");
    EXPECT_NE(n->texts[1], texts[1]);  // a copy the node owns
    EXPECT_GT(h.liveBlockCount(), before);
    q.Clear();
    EXPECT_EQ(q.head, nullptr);
    EXPECT_EQ(h.liveBlockCount(), before);
  }
}

TEST_F(QueueTest, CopyRecordEdges) {
  W38_FuncTransferData rec = {};
  rec.size = sizeof rec;
  W38_DeferredCall node;
  // No texts: none held.
  EXPECT_TRUE(node.CopyRecord(&rec));
  EXPECT_EQ(node.texts, nullptr);
  EXPECT_EQ(node.textCount, 0);
  // Too short for targetEndData: unchanged.
  rec.size = static_cast<int32_t>(offsetof(W38_FuncTransferData, targetEndData));
  rec.flags = 5;
  EXPECT_FALSE(node.CopyRecord(&rec));
  EXPECT_EQ(node.flags, 0);
  EXPECT_TRUE(node.CopyRecord(nullptr));
}

// A count from another block's record that no allocation can hold, or an
// allocation that fails: the call is dropped, nothing is queued or leaked.
// A count whose pointer array needs 2^32 + a few bytes wraps in 32 bits to
// a block of a few bytes: it must be refused before anything is allocated
// (the allocator would hand that block out). Any allocation asked for then
// fails here, so that a count let through shows without writing past it.
TEST_F(QueueTest, EnqueueDropsACallWhoseTextsCannotBeCopied) {
  const char* texts[] = {"a", "b"};
  W38_FuncTransferData rec = {};
  rec.size = sizeof rec;
  rec.texts = texts;
  const int32_t wrapsToAFewBytes = sizeof(char*) == 8 ? 0x20000001 : 0x40000001;
  struct Case {
    int32_t count;
    uint64_t failNth;  // 0: the count alone is refused, before any allocation
  } cases[] = {{INT32_MAX, 0}, {INT32_MAX / 2, 0}, {wrapsToAFewBytes, 0},
               {2, 1},         {2, 2},             {2, 3}};
  for (const Case& c : cases) {
    W38_FuncTransfer ft;
    rec.textCount = c.count;
    const uint64_t requests = h.allocationCount();
    if (c.failNth)
      h.failNthAllocation(c.failNth);
    else
      h.failAllocationsFrom(1);
    ft.EnqueueFunctionCall(H(1), &rec);
    h.clearAllocationFailures();
    EXPECT_EQ(ft.functionQueue.head, nullptr) << c.count << " " << c.failNth;
    if (!c.failNth) {
      EXPECT_EQ(h.allocationCount(), requests) << "count " << c.count;
    }
  }
  // Without a failure the call is queued with both texts.
  W38_FuncTransfer ft;
  rec.textCount = 2;
  ft.EnqueueFunctionCall(H(1), &rec);
  ASSERT_NE(ft.functionQueue.head, nullptr);
  EXPECT_EQ(ft.functionQueue.head->textCount, 2);
}

// A node delivered by the loop may append more: with A queued, the call to
// A appends B and C, and the loop delivers A, B, C.
TEST_F(QueueTest, ParamLoopDeliversCallsAppendedDuringDelivery) {
  std::vector<Node*> n = AddNodes(4);
  Node* sender = n[0];
  n[1]->onCall = [&](Node&, const testhost::TestCall& call) {
    auto* rec = static_cast<W38_ParamTransferData*>(call.record);
    rec->queueCall(rec->queue, n[2]->handle, 2);
    rec->queueCall(rec->queue, n[3]->handle, 3);
  };
  std::vector<int32_t> ends;
  for (Node* x : {n[2], n[3]})
    x->onCall = [&](Node&, const testhost::TestCall& call) {
      ends.push_back(static_cast<W38_ParamTransferData*>(call.record)->targetEndData);
    };
  W38_ParamTransferData rec = {};
  rec.size = sizeof rec;
  rec.targetEndData = -7;
  rec.queueCall = W38_QueueParamCall;
  rec.queue = &sender->ft.paramQueue;
  sender->ft.paramQueue.Add(n[1]->handle, 1);
  sender->ft.FlushParamCalls(&rec);
  EXPECT_EQ(deliveries, (std::vector<ZelHandle>{n[1]->handle, n[2]->handle, n[3]->handle}));
  EXPECT_EQ(ends, (std::vector<int32_t>{2, 3}));
  EXPECT_EQ(rec.targetEndData, -7);  // put back after every call
  EXPECT_EQ(maxActive, 1);
  EXPECT_EQ(sender->ft.paramQueue.head, nullptr);
}

// The function loop: every delivery carries the delegate and the node's own
// copies of the texts; receivers queue their targets at the tail.
TEST_F(QueueTest, FunctionLoopDeliversAChainThroughTheDelegate) {
  const size_t n = 6;
  std::vector<Node*> chain = AddNodes(n, true);
  W38_FuncTransfer origin;
  W38_TransferDelegate delegate = {W38_FuncTransfer::QueueFunctionCall, &origin,
                                   origin.NextTransferId()};
  std::vector<ZelHandle> got;
  int depth = 0;
  int maxDepth = 0;
  for (size_t i = 0; i < n; ++i) {
    chain[i]->onCall = [&, i](Node& self, const testhost::TestCall& call) {
      maxDepth = std::max(maxDepth, ++depth);
      auto* rec = static_cast<const W38_FuncTransferData*>(call.record);
      got.push_back(self.handle);
      EXPECT_EQ(rec->delegate, &delegate);
      ASSERT_EQ(rec->textCount, 1);
      EXPECT_STREQ(rec->texts[0], "F\n|return y;");
      if (i + 1 < n) {
        W38_FuncTransferData fwd = *rec;
        fwd.delegate = nullptr;
        rec->delegate->queueCall(rec->delegate->owner, chain[i + 1]->handle, &fwd);
      }
      --depth;
    };
  }
  std::string text = "F\n|return y;";
  const char* texts[] = {text.c_str()};
  W38_FuncTransferData first = {};
  first.size = sizeof first;
  first.texts = texts;
  first.textCount = 1;
  W38_FuncTransfer::QueueFunctionCall(&origin, chain[0]->handle, &first);
  text = "changed after queueing";  // the queued call holds its own copy
  origin.FlushFunctionCalls(&delegate);
  ASSERT_EQ(got.size(), n);
  for (size_t i = 0; i < n; ++i) EXPECT_EQ(got[i], chain[i]->handle);
  EXPECT_EQ(maxDepth, 1);
  EXPECT_EQ(origin.functionQueue.head, nullptr);
}

}  // namespace
}  // namespace semiauto_test
