// Allocation sweeps over a block's life: each deliverable's creation, check
// and destruction, and the save and load of its setup and model text.
#include <algorithm>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "semiauto/transfer_records.h"

#include "tests/faults/sweep_fixture.h"

namespace sweep_test {
namespace {

using testhost::FaultKind;
using testhost::FaultRun;
using testhost::FaultSweep;

const char kTitleError[] = "Ошибка загрузки текста заголовка блока";

std::string WithoutTitle(const std::string& saved) {
  return std::regex_replace(saved, std::regex("var TR_text \"[^\"]*\""), "var TR_text");
}

TEST_F(SweepTest, EachDeliverableIsCreatedAndDestroyedUnderEveryAllocationFailure) {
  for (const Deliverable& d : Deliverables()) {
    SCOPED_TRACE(d.type);
    testhost::Library* lib = Load(d.path);
    ASSERT_NE(lib, nullptr);
    bool noObject = false;  // the library's new of its block object failed
    const testhost::SweepReport report = FaultSweep(FaultKind::Allocation).run([&](FaultRun& run) {
      run.arm();
      testhost::Block* b = h.createBlock(lib, *testhost::builtinBlockType(d.type));
      const int32_t checked = h.initBlock(b);
      run.disarm();
      const bool made = h.blockData(b)->ModelObject != nullptr;
      noObject = noObject || !made;
      // The host refuses exactly the block that got no object.
      EXPECT_EQ(h.blockRefused(b), !made);
      if (!made) {
        EXPECT_EQ(checked, -1);
      }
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

// The transferable parameters each deliverable registers at its variable
// check: name and kinds.
struct Registered {
  const char* name;
  std::vector<int32_t> kinds;
};
const std::vector<int32_t> kInput = {ParamKind::Input};
const std::vector<int32_t> kRanged = {ParamKind::Value, ParamKind::Min, ParamKind::Max,
                                      ParamKind::Step, ParamKind::EndStep};
const std::map<std::string, std::vector<Registered>> kRegistered = {
    {"argmax4-model", {{"r", kInput}, {"y", kRanged}, {"gamma", kRanged}}},
    {"argmax5-model", {{"lambda", kInput}, {"yz", kInput}, {"gamma", kRanged}}},
    {"argmax2-model", {{"gamma", kInput}, {"r", kInput}, {"y", kRanged}}},
    {"simplecalc4-model", {{"y", kInput}, {"gamma", kInput}, {"r", kInput}}},
    {"simplecalc5-model", {{"y", kInput}, {"gamma", kInput}, {"lambda", kInput}}},
};

int32_t ZELCALL NoteTaken(void* taken, int32_t, int32_t, int32_t, ZelHandle) {
  *static_cast<bool*>(taken) = true;
  return 0;
}

// A probe whose origin is the block reports back from it when the block
// holds the parameter under that kind (no connection feeds it here).
bool Takes(testhost::Host& h, testhost::Block* b, const char* name, int32_t kind) {
  bool taken = false;
  W38_ParamTransferData probe = {};
  probe.size = sizeof probe;
  probe.nameId = h.userNameId(W38_PARAM_NAME_SET, name);
  probe.kind = kind;
  probe.valueType = ParamValueType::Probe;
  probe.targetEndData = -1;
  probe.probeOrigin = h.handle(b);
  probe.userData = &taken;
  probe.callback = &NoteTaken;
  int32_t* counter = h.globalInt(W38_TRANSFER_COUNTER_NAME);
  probe.transferId = ++*counter;
  h.callFunction(b, h.functionId(W38_FN_ACCEPT_PARAMETER), &probe);
  return taken;
}

// A variable check short of memory leaves out the entries it could not
// make; the block then shows its lack of memory and stops the calculation,
// and only then. The next check, with memory, makes them all and shows
// nothing.
TEST_F(SweepTest, AVariableCheckShowsTheEntriesItCouldNotMakeAsOutOfMemory) {
  for (const Deliverable& d : Deliverables()) {
    SCOPED_TRACE(d.type);
    testhost::Library* lib = Load(d.path);
    const testhost::BlockTypeInfo& type = *testhost::builtinBlockType(d.type);
    int shown = 0;
    const testhost::SweepReport report = FaultSweep(FaultKind::Allocation).run([&](FaultRun& run) {
      testhost::Block* b = h.createBlock(lib, type);
      h.call(b, 0);
      h.clearEvents();
      std::string signature = type.signature;
      run.arm();
      h.call(b, 4, &signature[0]);
      run.disarm();
      bool lost = false;
      for (const Registered& p : kRegistered.at(d.type))
        for (int32_t kind : p.kinds) lost = lost || !Takes(h, b, p.name, kind);
      const std::vector<std::string> boxes = Messages();
      EXPECT_EQ(boxes.size(), lost ? 1u : 0u);
      EXPECT_EQ(h.eventCount("zelStopCalc"), lost ? 1u : 0u);
      if (lost && !boxes.empty()) {
        EXPECT_NE(boxes[0].find("Out of memory"), std::string::npos) << boxes[0];
        ++shown;
      }
      h.clearEvents();
      h.call(b, 4, &signature[0]);
      EXPECT_TRUE(Messages().empty());
      EXPECT_EQ(h.eventCount("zelStopCalc"), 0u);
      for (const Registered& p : kRegistered.at(d.type))
        for (int32_t kind : p.kinds) EXPECT_TRUE(Takes(h, b, p.name, kind)) << p.name;
      h.destroyBlock(b);
    });
    EXPECT_GT(shown, 0);
    EXPECT_GT(report.faulted, 2u);
  }
}

// The saved data of a block: its settings and its model text. A save that
// runs short of memory writes what it can; loading it back never gives a
// model file that holds neither text, and a model text not written is
// shown.
TEST_F(SweepTest, SavedSettingsAndModelTextSurviveEveryAllocationFailure) {
  for (const Deliverable& d : {Deliverables()[0], Deliverables()[3]}) {
    SCOPED_TRACE(d.type);
    testhost::Library* lib = Load(d.path);
    const std::string newText = ModelText(d.argMax, "saved", "V y V 0\nF\nTНовая\nX\n");
    testhost::Block* source = NewBlock(lib, d.type, "saved", newText);
    LoadSettings(source, "tactcount_setup 7 TR_params 2 TR_text \"title\"");
    h.setSystemInt(2, 10);
    h.setSystemInt(14, 4);
    const std::string reference = h.saveText(source);
    ASSERT_NE(reference.find("w38_model"), std::string::npos);

    const std::string settingsOnly = reference.substr(0, reference.find("\nw38_model"));
    FaultSweep(FaultKind::Allocation).run([&](FaultRun& run) {
      h.clearEvents();
      run.arm();
      const std::string saved = h.saveText(source);
      run.disarm();
      // Without memory to read the model file the model text is missing,
      // and that is shown.
      if (saved != reference) {
        EXPECT_EQ(saved, settingsOnly);
        EXPECT_FALSE(Messages().empty());
      }
    });

    int runs = 0;
    h.setSystemInt(2, 9);
    FaultSweep(FaultKind::Allocation).run([&](FaultRun& run) {
      const std::string name = "t" + std::to_string(++runs);
      const std::string oldText = ModelText(d.argMax, name, "V q V 0\nF\n");
      testhost::Block* b = NewBlock(lib, d.type, name, oldText);
      h.clearEvents();
      run.arm();
      h.loadText(b, reference);
      run.disarm();
      const std::string model = FileText(ModelPath(name));
      EXPECT_TRUE(model == oldText || model == newText) << model;
      if (model == oldText) {
        EXPECT_FALSE(Messages().empty());
      }
      // Every setting arrived; a title text whose copy found no memory
      // comes back empty, and that is shown.
      const std::vector<std::string> shown = Messages();
      h.setSystemInt(2, 10);
      const std::string again = h.saveText(b);
      if (again.find("var TR_text \"title\"") == std::string::npos) {
        EXPECT_NE(std::find(shown.begin(), shown.end(), kTitleError), shown.end());
      }
      EXPECT_EQ(WithoutTitle(again.substr(0, again.find("\nw38_model"))),
                WithoutTitle(settingsOnly));
      h.setSystemInt(2, 9);
      h.destroyBlock(b);
    });
    h.setSystemInt(2, 0);
    h.destroyBlock(source);
  }
}

}  // namespace
}  // namespace sweep_test
