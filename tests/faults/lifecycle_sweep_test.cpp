// Allocation sweeps over a block's life: each deliverable's creation, check
// and destruction, and the save and load of its setup and model text.
#include "tests/faults/sweep_fixture.h"

namespace sweep_test {
namespace {

using testhost::FaultKind;
using testhost::FaultRun;
using testhost::FaultSweep;

TEST_F(SweepTest, EachDeliverableIsCreatedAndDestroyedUnderEveryAllocationFailure) {
  for (const Deliverable& d : Deliverables()) {
    SCOPED_TRACE(d.type);
    testhost::Library* lib = Load(d.path);
    ASSERT_NE(lib, nullptr);
    bool noObject = false;  // the library's new of its block object failed
    const testhost::SweepReport report = FaultSweep(FaultKind::Allocation).run([&](FaultRun& run) {
      run.arm();
      testhost::Block* b = h.createBlock(lib, *testhost::builtinBlockType(d.type));
      h.initBlock(b);
      run.disarm();
      noObject = noObject || h.blockData(b)->ModelObject == nullptr;
      // Whatever the creation got, the block takes the host's calls.
      h.call(b, 10);
      h.call(b, 2);
      h.saveText(b);
      h.destroyBlock(b);
    });
    EXPECT_TRUE(noObject);
    EXPECT_GT(report.faulted, 2u);
  }
}

}  // namespace
}  // namespace sweep_test
