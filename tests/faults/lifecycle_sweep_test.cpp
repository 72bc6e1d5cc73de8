// Allocation sweeps over a block's life: each deliverable's creation, check
// and destruction, and the save and load of its setup and model text.
#include <algorithm>
#include <regex>
#include <string>
#include <vector>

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
