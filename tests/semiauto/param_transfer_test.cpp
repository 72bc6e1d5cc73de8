// Parameter transfer over schemes of test blocks: breadth-first delivery,
// rings, the rules of a receiver, matrices, probes and the parameter query.
#include <cmath>
#include <cstddef>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "tests/semiauto/transfer_fixture.h"

namespace semiauto_test {
namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

class ParamTransferTest : public TransferTest {
 public:
  int32_t NameId(const char* name) { return h.userNameId(W38_PARAM_NAME_SET, name); }
  size_t CallsOf(const char* function) {
    size_t n = 0;
    for (const testhost::Event& e : h.events("zelCallBlockFunction")) n += e.text == function;
    return n;
  }
};

// One loop in the sender, one delivery per block, no handler inside another.
TEST_F(ParamTransferTest, ChainDeliversInOneLoopWithoutNesting) {
  h.recordEvents();
  const size_t n = 40;
  std::vector<Node*> chain = Chain(n);
  Refresh();
  h.clearEvents();
  Send(chain[0], 3.5);
  ASSERT_EQ(deliveries.size(), n - 1);
  for (size_t i = 1; i < n; ++i) {
    EXPECT_EQ(deliveries[i - 1], chain[i]->handle);
    // Each block gets the endData of its own input end; Chain made the
    // connection into chain[i] as number i.
    EXPECT_EQ(deliveredEnds[i - 1], scheme.endData(static_cast<int32_t>(i), false));
    EXPECT_EQ(chain[i]->x.Get(), 3.5);
    EXPECT_EQ(chain[i]->changes, 1);
  }
  EXPECT_EQ(maxActive, 1);
  for (const testhost::Event& e : h.events("zelCallBlockFunction")) EXPECT_EQ(e.n3, 0);
  EXPECT_EQ(CallsOf(W38_FN_ACCEPT_PARAMETER), n - 1);
}

TEST_F(ParamTransferTest, RingStopsAtItsOriginator) {
  std::vector<Node*> ring = Chain(4, true);
  Refresh();
  Send(ring[0], 2.0);
  EXPECT_EQ(deliveries, (std::vector<ZelHandle>{ring[1]->handle, ring[2]->handle,
                                                ring[3]->handle, ring[0]->handle}));
  EXPECT_EQ(ring[0]->changes, 0);
  EXPECT_EQ(ring[3]->x.Get(), 2.0);
}

// Two paths to D: the second arrival carries the id D took already.
TEST_F(ParamTransferTest, RecordSeenTwiceIsIgnored) {
  std::vector<Node*> n = AddNodes(5);
  for (Node* node : n) node->Add("x", ParamKind::Input, X);
  Node *a = n[0], *b = n[1], *c = n[2], *d = n[3], *e = n[4];
  scheme.connect(a->block, "FuncOut", b->block, "FuncIn");
  scheme.connect(a->block, "FuncOut", c->block, "FuncIn");
  scheme.connect(b->block, "FuncOut", d->block, "FuncIn");
  scheme.connect(c->block, "FuncOut", d->block, "FuncIn");
  scheme.connect(d->block, "FuncOut", e->block, "FuncIn");
  Feed(a, "x");
  Refresh();
  Send(a, 1.25);
  EXPECT_EQ(d->calls, 2);
  EXPECT_EQ(d->changes, 1);
  EXPECT_EQ(e->calls, 1);
  EXPECT_EQ(e->x.Get(), 1.25);
}

// What the middle block B of A -> B -> C does with a value of "x" (kind
// Input), by what B holds.
TEST_F(ParamTransferTest, ReceiverRules) {
  struct Case {
    const char* what;
    std::function<void(ParamTransferTest*, Node*)> setupB;
    double bBefore;
    double sent;
    bool bChanges;
    double bAfter;  // NaN: still NaN
    bool cReached;
  };
  const Case cases[] = {
      {"input takes and forwards",
       [](ParamTransferTest*, Node* b) { b->Add("x", ParamKind::Input, X); }, 1.0, 2.0, true, 2.0,
       true},
      {"equal value still forwarded",
       [](ParamTransferTest*, Node* b) { b->Add("x", ParamKind::Input, X); }, 2.0, 2.0, false,
       2.0, true},
      {"NaN received counts as equal",
       [](ParamTransferTest*, Node* b) { b->Add("x", ParamKind::Input, X); }, 1.0, kNaN, false,
       1.0, true},
      {"NaN held counts as equal",
       [](ParamTransferTest*, Node* b) { b->Add("x", ParamKind::Input, X); }, kNaN, 2.0, false,
       kNaN, true},
      {"own connection feeds it: stops",
       [](ParamTransferTest* t, Node* b) {
         b->Add("x", ParamKind::Input, X);
         t->Feed(b, "x");
       },
       1.0, 2.0, false, 1.0, false},
      {"known under another kind passes through",
       [](ParamTransferTest*, Node* b) { b->Add("x", ParamKind::Min, X); }, 1.0, 2.0, false, 1.0,
       true},
      {"unknown name stops",
       [](ParamTransferTest*, Node* b) { b->Add("z", ParamKind::Input, X); }, 1.0, 2.0, false,
       1.0, false},
      {"matrix entry refuses a double",
       [](ParamTransferTest*, Node* b) { b->Add("x", ParamKind::Input, M); }, 1.0, 2.0, false,
       1.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Node*> n = AddNodes(3);
    Node *a = n[0], *b = n[1], *cn = n[2];
    a->Add("x", ParamKind::Input, X);
    c.setupB(this, b);
    cn->Add("x", ParamKind::Input, X);
    scheme.connectChain({a->block, b->block, cn->block}, "FuncOut", "FuncIn");
    Feed(a, "x");
    Refresh();
    b->x.Set(c.bBefore);
    cn->x.Set(-1.0);
    Send(a, c.sent);
    EXPECT_EQ(b->changes, c.bChanges ? 1 : 0);
    if (std::isnan(c.bAfter))
      EXPECT_TRUE(std::isnan(b->x.Get()));
    else
      EXPECT_EQ(b->x.Get(), c.bAfter);
    EXPECT_EQ(cn->calls, c.cReached ? 1 : 0);
    ClearNodes();
  }
}

// Every link refresh builds the target list afresh: a block disconnected
// since the last refresh is no longer delivered to.
TEST_F(ParamTransferTest, RefreshForgetsADisconnectedTarget) {
  std::vector<Node*> n = AddNodes(3);
  for (Node* node : n) node->Add("x", ParamKind::Input, X);
  Node *a = n[0], *b = n[1], *c = n[2];
  scheme.connect(a->block, "FuncOut", b->block, "FuncIn");
  const int32_t toC = scheme.connect(a->block, "FuncOut", c->block, "FuncIn");
  Feed(a, "x");
  Refresh();
  ASSERT_TRUE(scheme.disconnect(toC));
  Refresh();
  Send(a, 1.5);
  EXPECT_EQ(deliveries, std::vector<ZelHandle>{b->handle});
  EXPECT_EQ(c->x.Get(), 0.0);
}

// A matrix sent to a double entry, held in the block object (cell) or in a
// variable, is refused: nothing is read from it and it goes no further.
TEST_F(ParamTransferTest, DoubleEntriesRefuseAMatrix) {
  for (Var bVar : {Var(-1), X}) {
    SCOPED_TRACE(bVar == X ? "variable" : "cell");
    std::vector<Node*> n = AddNodes(3);
    Node *a = n[0], *b = n[1], *c = n[2];
    a->Add("x", ParamKind::Input, M);
    b->Add("x", ParamKind::Input, bVar);
    c->Add("x", ParamKind::Input, M);
    scheme.connectChain({a->block, b->block, c->block}, "FuncOut", "FuncIn");
    Feed(a, "m");
    Refresh();
    h.setMatrix(a->block, "m", 1, 1, {2.0});
    a->ft.SendParam(a->handle, a->ft.entries[0], a->ft.targetBlocks, true);
    EXPECT_EQ(b->calls, 1);
    EXPECT_EQ(b->changes, 0);
    EXPECT_EQ(b->x.Get(), 0.0);
    EXPECT_EQ(b->cell, 0.0);
    EXPECT_EQ(c->calls, 0);
    ClearNodes();
  }
}

// A value kept in a double of the block object, and an entry that sends
// under another name.
TEST_F(ParamTransferTest, CellEntriesAndRenamedForwarding) {
  std::vector<Node*> n = AddNodes(3);
  Node *a = n[0], *b = n[1], *c = n[2];
  a->Add("x", ParamKind::Input, X);
  b->Add("x", ParamKind::Input, Var(-1))->aliasId = NameId("w");
  c->Add("w", ParamKind::Input, X);
  scheme.connectChain({a->block, b->block, c->block}, "FuncOut", "FuncIn");
  Feed(a, "x");
  Refresh();
  Send(a, 4.0);
  EXPECT_EQ(b->cell, 4.0);
  EXPECT_EQ(c->x.Get(), 4.0);
  EXPECT_EQ(c->ft.lastTransferId, b->ft.lastTransferId);  // the id goes along
}

// Records built by a block of another version: shorter ones lack fields.
TEST_F(ParamTransferTest, ShortRecords) {
  std::vector<Node*> n = AddNodes(2);
  Node *b = n[0], *c = n[1];
  b->Add("x", ParamKind::Input, X);
  c->Add("x", ParamKind::Input, X);
  scheme.connect(b->block, "FuncOut", c->block, "FuncIn");
  Refresh();
  double value = 5.0;
  W38_ParamTransferData rec = {};
  rec.nameId = NameId("x");
  rec.kind = ParamKind::Input;
  rec.value = &value;
  rec.valueType = ParamValueType::Double;
  rec.transferId = 99;

  // Too short for targetEndData: ignored.
  rec.size = static_cast<int32_t>(offsetof(W38_ParamTransferData, targetEndData));
  h.callFunction(b->block, libA.acceptParameter, &rec);
  EXPECT_EQ(b->x.Get(), 0.0);

  // Without transferId and queue: no id test, forwarded by direct calls, so
  // C's handler runs inside B's.
  rec.size = static_cast<int32_t>(offsetof(W38_ParamTransferData, queueCall));
  h.callFunction(b->block, libA.acceptParameter, &rec);
  EXPECT_EQ(b->x.Get(), 5.0);
  EXPECT_EQ(c->x.Get(), 5.0);
  EXPECT_EQ(b->ft.lastTransferId, 0);
  EXPECT_EQ(maxActive, 2);
  value = 6.0;
  h.callFunction(b->block, libA.acceptParameter, &rec);  // again: no id to refuse it
  EXPECT_EQ(b->x.Get(), 6.0);

  // With transferId: taken once, the second arrival ignored.
  rec.size = sizeof rec;
  value = 7.0;
  h.callFunction(b->block, libA.acceptParameter, &rec);
  EXPECT_EQ(b->ft.lastTransferId, 99);
  b->x.Set(0.0);
  h.callFunction(b->block, libA.acceptParameter, &rec);
  EXPECT_EQ(b->x.Get(), 0.0);

  // A value record without a value is refused, not forwarded.
  rec.transferId = 100;
  rec.value = nullptr;
  const int before = c->calls;
  h.callFunction(b->block, libA.acceptParameter, &rec);
  EXPECT_EQ(c->calls, before);
}

// Records of another version that end before transferId carry nothing a
// block could recognise when they come round a ring again: they go on only
// from a block whose value they changed, so they stop once every block of
// the ring holds the value (or could not take it), queued or called
// directly.
TEST_F(ParamTransferTest, RecordsWithoutAnIdStopGoingRoundARing) {
  const int32_t queued = static_cast<int32_t>(offsetof(W38_ParamTransferData, transferId));
  const int32_t direct = static_cast<int32_t>(offsetof(W38_ParamTransferData, queueCall));
  struct Case {
    const char* what;
    int32_t size;
    int32_t kind;
    Var var;          // X: doubles; M: matrices, and the second block cannot copy
    size_t deliveries;
  };
  const Case cases[] = {
      {"queued, a kind no block holds", queued, ParamKind::Max, X, 1},
      {"queued, the blocks' kind", queued, ParamKind::Input, X, 4},
      {"direct, a kind no block holds", direct, ParamKind::Max, X, 1},
      {"direct, the blocks' kind", direct, ParamKind::Input, X, 4},
      {"queued, a matrix the second block cannot copy", queued, ParamKind::Input, M, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Node*> ring = AddNodes(3);
    std::vector<Block*> blocks;
    for (Node* node : ring) {
      node->Add("x", ParamKind::Input, c.var);
      blocks.push_back(node->block);
      // Cut short what would otherwise go round for ever.
      node->onCall = [](Node& n, const testhost::TestCall& call) {
        if (n.calls <= 20 &&
            n.ft.OnAcceptParameter(static_cast<W38_ParamTransferData*>(call.record), n.handle))
          ++n.changes;
      };
    }
    scheme.connectChain(blocks, "FuncOut", "FuncIn", true);
    Refresh();
    W38_FuncTransfer sender;  // the other version's block and its queue
    Node* holder = AddNode();  // its variables
    holder->x.Set(2.5);
    h.setMatrix(holder->block, "m", 1, 1, {2.5});
    h.failResize(ring[1]->block, "m");
    W38_ParamTransferData rec = {};
    rec.size = c.size;
    rec.nameId = NameId("x");
    rec.kind = c.kind;
    rec.value = c.var == M ? holder->m.GetDataPtr() : holder->x.GetDataPtr();
    rec.valueType = c.var == M ? ParamValueType::Matrix : ParamValueType::Double;
    rec.queueCall = W38_QueueParamCall;
    rec.queue = &sender.paramQueue;
    h.callFunction(ring[0]->block, libA.acceptParameter, &rec);
    sender.FlushParamCalls(&rec);
    EXPECT_EQ(deliveries.size(), c.deliveries);
    const bool taken = c.kind == ParamKind::Input;
    for (Node* node : ring) {
      if (c.var == X) {
        EXPECT_EQ(node->x.Get(), taken ? 2.5 : 0.0);
      }
      EXPECT_EQ(node->ft.lastTransferId, 0);
    }
    if (c.var == M) {
      EXPECT_EQ(h.getMatrix(ring[0]->block, "m").doubles(), std::vector<double>{2.5});
    }
    ClearNodes();
  }
}

// The parameter handles of a block are null until its first variable
// check; sending then does nothing, whatever the target list holds.
TEST_F(ParamTransferTest, SendWithoutEntryOrUnfedSendsNothing) {
  std::vector<Node*> n = Chain(2);
  Refresh();
  for (bool onlyFed : {true, false})
    n[0]->ft.SendParam(n[0]->handle, nullptr, n[0]->ft.targetBlocks, onlyFed);
  Node* unfed = AddNode();
  unfed->Add("x", ParamKind::Input, X);
  scheme.connect(unfed->block, "FuncOut", n[1]->block, "FuncIn");
  Refresh();
  Send(unfed, 1.0);
  EXPECT_TRUE(deliveries.empty());
}

TEST_F(ParamTransferTest, MatrixCopiedOnlyWhenItDiffersAndCanBeCompared) {
  struct Case {
    const char* what;
    Var bVar;  // M: a double matrix; MI: an integer matrix
    int32_t rows, cols;
    std::vector<double> values;
    bool copied;
  };
  const std::vector<double> sent = {1, 2, 3, 4, 5, 6};
  const Case cases[] = {
      {"equal", M, 2, 3, sent, false},
      {"other values", M, 2, 3, {1, 2, 3, 4, 5, 7}, true},
      {"3 x 2", M, 3, 2, sent, true},
      {"empty", M, 0, 0, {}, true},
      {"integer matrix", MI, 0, 0, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Node*> n = AddNodes(3);
    Node *a = n[0], *b = n[1], *cn = n[2];
    a->Add("m", ParamKind::Input, M);
    b->Add("m", ParamKind::Input, c.bVar);
    scheme.connectChain({a->block, b->block, cn->block}, "FuncOut", "FuncIn");
    Feed(a, "m");
    cn->Add("m", ParamKind::Input, M);
    Refresh();
    h.setMatrix(a->block, "m", 2, 3, sent);
    if (c.bVar == M && c.rows) h.setMatrix(b->block, "m", c.rows, c.cols, c.values);
    const uint64_t copiesBefore = h.serviceCalls("zelCopyVarArray");
    a->ft.SendParam(a->handle, a->ft.entries[0], a->ft.targetBlocks, true);
    EXPECT_EQ(b->changes, c.copied ? 1 : 0);
    if (c.copied) {
      EXPECT_EQ(h.getMatrix(b->block, "m").doubles(), sent);
    }
    EXPECT_EQ(cn->calls, 1);  // forwarded in every case
    EXPECT_EQ(h.serviceCalls("zelCopyVarArray") - copiesBefore, (c.copied ? 1u : 0u) + 1u);
    ClearNodes();
  }
}

// The two-phase check driven by the host's broadcast: the origin reports
// the sources of its own parameters (direct 1), then probes of the blocks
// whose parameters a connection feeds come back to it (direct 0).
TEST_F(ParamTransferTest, CheckRefreshesThenProbesReportAtTheOrigin) {
  std::vector<Node*> n = AddNodes(3);
  Node *p = n[0], *q = n[1], *o = n[2];
  for (Node* node : n) node->Add("x", ParamKind::Input, X);
  o->Add("y", ParamKind::Input, Y);
  scheme.connectChain({p->block, q->block, o->block}, "FuncOut", "FuncIn");
  Feed(p, "x");
  Feed(o, "y");
  Node* ySource = nodes.back().get();

  struct Report {
    int32_t nameId, kind, direct;
    ZelHandle block;
    bool operator==(const Report& r) const {
      return nameId == r.nameId && kind == r.kind && direct == r.direct && block == r.block;
    }
  };
  static std::vector<Report> reports;
  reports.clear();
  W38_ParamReportFn callback = [](void* userData, int32_t nameId, int32_t kind, int32_t direct,
                                  ZelHandle block) -> int32_t {
    EXPECT_EQ(userData, &reports);
    reports.push_back({nameId, kind, direct, block});
    return 0;
  };
  W38_ParamCheckData rec = {sizeof rec, ParamCheckMode::Refresh, o->handle, &reports, callback};
  Services.zelBroadcastFunctionCallsEx(scheme.root(), libA.checkParamTransfer, &rec, 1);
  EXPECT_EQ(reports, (std::vector<Report>{{NameId("y"), ParamKind::Input, 1, ySource->handle}}));
  EXPECT_TRUE(p->ft.entries[0]->fed);
  ASSERT_NE(q->ft.targetBlocks, nullptr);

  reports.clear();
  rec.mode = ParamCheckMode::Probe;
  Services.zelBroadcastFunctionCallsEx(scheme.root(), libA.checkParamTransfer, &rec, 1);
  EXPECT_EQ(reports, (std::vector<Report>{{NameId("x"), ParamKind::Input, 0, p->handle}}));
  EXPECT_EQ(q->changes + o->changes, 0);

  // Another mode answers 1 and does nothing.
  rec.mode = 2;
  reports.clear();
  const size_t before = deliveries.size();
  EXPECT_EQ(h.callFunction(p->block, libA.checkParamTransfer, &rec), 1);
  EXPECT_EQ(deliveries.size(), before);
  EXPECT_TRUE(reports.empty());

  // A record that does not reach the end of callback answers 0, refreshes
  // nothing and sends no probe.
  rec.size = static_cast<int32_t>(sizeof rec) - 1;
  rec.mode = ParamCheckMode::Probe;
  EXPECT_EQ(h.callFunction(p->block, libA.checkParamTransfer, &rec), 0);
  rec.mode = ParamCheckMode::Refresh;
  p->ft.entries[0]->fed = 0;
  EXPECT_EQ(h.callFunction(p->block, libA.checkParamTransfer, &rec), 0);
  EXPECT_FALSE(p->ft.entries[0]->fed);
  EXPECT_EQ(deliveries.size(), before);
  EXPECT_TRUE(reports.empty());
}

// A probe reports at its origin and ends there, even though the origin
// feeds further blocks.
TEST_F(ParamTransferTest, AProbeEndsAtItsOrigin) {
  std::vector<Node*> n = AddNodes(3);
  for (Node* node : n) node->Add("x", ParamKind::Input, X);
  Node *p = n[0], *o = n[1], *d = n[2];
  scheme.connectChain({p->block, o->block, d->block}, "FuncOut", "FuncIn");
  Feed(p, "x");
  Refresh();
  static int reported;
  reported = 0;
  W38_ParamReportFn callback = [](void*, int32_t, int32_t, int32_t direct,
                                  ZelHandle) -> int32_t {
    EXPECT_EQ(direct, 0);
    ++reported;
    return 0;
  };
  W38_ParamCheckData check = {sizeof check, ParamCheckMode::Probe, o->handle, nullptr, callback};
  p->ft.SendProbe(p->handle, p->ft.entries[0], &check);
  EXPECT_EQ(reported, 1);
  EXPECT_EQ(deliveries, std::vector<ZelHandle>{o->handle});
  EXPECT_EQ(d->calls, 0);
}

// The query goes upstream from its origin over FuncIn while an item is
// open: the origin marks what it feeds itself, blocks on the way what they
// feed, and a block that finds every item answered stops it.
TEST_F(ParamTransferTest, QueryMarksAndStopsWhenAllAnswered) {
  h.recordEvents();
  std::vector<Node*> n = AddNodes(4);
  Node *w = n[0], *v = n[1], *u = n[2], *o = n[3];
  scheme.connectChain({w->block, v->block, u->block, o->block}, "FuncOut", "FuncIn");
  for (Node* node : n) {
    node->Add("x", ParamKind::Input, X);
    node->Add("y", ParamKind::Input, Y);
  }
  Feed(o, "x");
  Feed(u, "y");
  Feed(w, "x");  // would answer x again, but the query never gets there
  int32_t names[] = {NameId("x"), NameId("y")};
  int32_t kinds[] = {ParamKind::Input, ParamKind::Input};
  int32_t results[] = {ParamQueryResult::Open, ParamQueryResult::Open};
  W38_ParamQueryData rec = {sizeof rec, libA.isParamTransferred, 2, names, kinds, results,
                            o->handle};
  h.clearEvents();
  h.callFunction(o->block, libA.isParamTransferred, &rec);
  EXPECT_EQ(results[0], ParamQueryResult::FedAtOrigin);
  EXPECT_EQ(results[1], ParamQueryResult::FedHere);
  std::vector<ZelHandle> asked;
  for (const testhost::Event& e : h.events("zelCallBlockFunction")) asked.push_back(e.block);
  EXPECT_EQ(asked, (std::vector<ZelHandle>{u->handle, v->handle}));

  // A record that does not reach the end of origin is neither marked nor
  // passed on.
  results[0] = results[1] = ParamQueryResult::Open;
  rec.size = static_cast<int32_t>(offsetof(W38_ParamQueryData, origin));
  h.clearEvents();
  h.callFunction(o->block, libA.isParamTransferred, &rec);
  EXPECT_EQ(results[0], ParamQueryResult::Open);
  EXPECT_EQ(results[1], ParamQueryResult::Open);
  EXPECT_TRUE(h.events("zelCallBlockFunction").empty());
}

// The table grows by ten past a full capacity, keeps its entries, and finds
// an entry by name and kind together.
TEST_F(ParamTransferTest, TableGrowsAndFindsByNameAndKind) {
  W38_FuncTransfer ft;
  ft.ReserveParams(11);
  std::vector<W38_TransferParam*> added;
  for (int i = 0; i < 11; ++i)
    added.push_back(ft.AddParamByName(i % 2 ? "x" : "y", i, false, i));
  ASSERT_EQ(ft.capacity, 11);
  W38_TransferParam* twelfth = ft.AddParamById(NameId("x"), ParamKind::Value, true, -1);
  ASSERT_NE(twelfth, nullptr);
  EXPECT_EQ(ft.capacity, 21);
  EXPECT_EQ(ft.count, 12);
  for (int i = 0; i < 11; ++i) EXPECT_EQ(ft.entries[i], added[i]);
  EXPECT_EQ(twelfth->aliasId, -1);
  EXPECT_EQ(twelfth->fed, 0);
  EXPECT_EQ(ft.FindParam(NameId("x"), 3), added[3]);
  EXPECT_EQ(ft.FindParam(NameId("x"), ParamKind::Value), added[1]);  // the first of the two
  EXPECT_EQ(ft.FindParam(NameId("y"), 3), nullptr);
  ft.ReserveParams(5);  // never shrinks
  EXPECT_EQ(ft.capacity, 21);
  ft.entries[0]->text.Assign("scratch");
  ft.ClearParams();
  EXPECT_EQ(ft.entries, nullptr);
  EXPECT_EQ(ft.count, 0);
  EXPECT_EQ(ft.capacity, 0);
  EXPECT_NE(ft.AddParamByName("x", 0, false, -1), nullptr);  // usable again
}

}  // namespace
}  // namespace semiauto_test
