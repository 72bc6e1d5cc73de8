// Showing a block in the window of its system, with and without the
// editor's edit mode, and from a setup dialog's posted command.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "block_fixture.h"
#include "semiauto/show_block.h"
#include "testhost/editor.h"
#include "testhost/forms.h"
#include "testhost/scheme.h"

namespace semiauto_test {
namespace {

using testhost::Event;

// The box text that W38_ShowBlock shows when its second argument is true; each test below that
// expects a box compares against it.
const char kReturnHint[] = "Нажмите OK или клавишу [Esc] для возврата в окно настроек";

// Places the fixture's block and a neighbour in one system, "Sub", and leaves a third block
// outside it, so the tests can tell which selections stay.
class ShowBlockTest : public BlockTest {
 protected:
  void SetUp() override {
    BlockTest::SetUp();
    h.recordEvents();  // Steps() reads the log
    system = scheme.createSystem("Sub");
    scheme.place(block, system);
    neighbour = NewBlock();
    scheme.place(neighbour, system);
    elsewhere = NewBlock();
  }

  // The window, selection and box services called, in order.
  std::vector<std::string> Steps() const {
    // Only these kinds are kept, in log order and with repeats, so one form-callback appears per
    // event the dialog delivers.
    static const std::vector<std::string> kinds = {
        "zelSystemInEditMode", "zelSelectAll",   "zelOpenSystemWindow", "zelScrollWindowToBlock",
        "zelSelectBlock",      "zelMessageBox", "form-callback"};
    std::vector<std::string> out;
    for (const Event& e : h.events())
      for (const std::string& k : kinds)
        if (e.what == k) out.push_back(e.what);
    return out;
  }

  testhost::Scheme& scheme = testhost::scheme();
  ZelHandle system = nullptr;
  testhost::Block* neighbour = nullptr;
  testhost::Block* elsewhere = nullptr;
};

// With edit mode on, zelSelectAll clears the selection only inside the shown block's system: the
// neighbour loses its selection, the block elsewhere keeps it, and zelSelectBlock then selects the
// shown block.
TEST_F(ShowBlockTest, InEditModeTheShownBlockIsTheOnlySelectedOneOfItsSystem) {
  testhost::setEditMode(true);
  testhost::setSelected(neighbour, true);
  testhost::setSelected(elsewhere, true);
  W38_ShowBlock(handle, true);
  EXPECT_EQ(Steps(), (std::vector<std::string>{"zelSystemInEditMode", "zelSelectAll",
                                                "zelOpenSystemWindow", "zelScrollWindowToBlock",
                                                "zelSelectBlock", "zelMessageBox"}));
  EXPECT_EQ(testhost::selectedBlocks(),
            (std::vector<ZelHandle>{h.handle(elsewhere), handle}));
  EXPECT_EQ(testhost::openWindows(), std::vector<ZelHandle>{system});
  EXPECT_EQ(testhost::scrolledTo(), handle);
  Event select = h.events("zelSelectBlock")[0];
  EXPECT_EQ(select.n1, 1);
  EXPECT_EQ(select.n2, 1);
  Event box = h.events("zelMessageBox")[0];
  EXPECT_EQ(box.text, kReturnHint);
  EXPECT_FALSE(box.hasText2);
  // A box flag of 64 with no caption text.
  EXPECT_EQ(box.n1, 64);
}

// With edit mode off and false passed, there is no select call and no box; the earlier selection
// survives.
TEST_F(ShowBlockTest, OutsideEditModeTheSelectionIsLeftAlone) {
  testhost::setSelected(neighbour, true);
  W38_ShowBlock(handle, false);
  EXPECT_EQ(Steps(), (std::vector<std::string>{"zelSystemInEditMode", "zelOpenSystemWindow",
                                                "zelScrollWindowToBlock"}));
  EXPECT_EQ(testhost::selectedBlocks(), std::vector<ZelHandle>{h.handle(neighbour)});
  EXPECT_EQ(testhost::scrolledTo(), handle);
}

// A null handle skips every window step but still shows the box; a block placed in no system is
// asked about edit mode but opens no window.
TEST_F(ShowBlockTest, WithoutABlockOrItsSystemOnlyTheBoxIsShown) {
  testhost::setEditMode(true);
  W38_ShowBlock(nullptr, true);
  EXPECT_EQ(Steps(), std::vector<std::string>{"zelMessageBox"});
  h.clearEvents();
  scheme.place(block, nullptr);
  W38_ShowBlock(handle, true);
  EXPECT_EQ(Steps(), (std::vector<std::string>{"zelSystemInEditMode", "zelMessageBox"}));
  EXPECT_TRUE(testhost::openWindows().empty());
}

// The setup dialog's way: a button press posts a command, the posted
// command shows the block, and the dialog resumes after the box.
TEST_F(ShowBlockTest, APostedCommandOfADialogShowsTheBlockBeforeTheDialogResumes) {
  ZelObject form = Services.zelFORMCreate(1, -1, -1, "dialog");
  ASSERT_NE(form, nullptr);
  Services.zelFORMAddTab(form, 1, "tab");
  Services.zelFORMAddEdit(form, 1, 1003, 16, "", 80);
  // Static, because the callback passed below captures nothing and so cannot reach the fixture's
  // handle.
  static ZelHandle shown;
  shown = handle;
  testhost::scriptNextForm(testhost::FormScript().press(1003).ok());
  // Event 2 (the button press) posts command 4 to the form; event 4 shows the block. Edit mode is
  // off here, so no selection steps appear.
  int32_t answer = Services.zelFORMShowModalServ(form, [](ZelObject f, const FormEvent* e) {
    if (e->event == 2) Services.zelCommandObjectEx(f, 4, 0, 0);
    if (e->event == 4) W38_ShowBlock(shown, true);
  });
  // The scripted OK ends the dialog with 1.
  EXPECT_EQ(answer, 1);
  EXPECT_EQ(Steps(), (std::vector<std::string>{"form-callback", "form-callback",
                                                "zelSystemInEditMode", "zelOpenSystemWindow",
                                                "zelScrollWindowToBlock", "zelMessageBox",
                                                "form-callback"}));
  const std::vector<FormEvent>& delivered = testhost::formOf(form)->delivered;
  // Events arrive as the press, then the posted command, then event 5 for the same control, so the
  // show and its box finish before the dialog resumes.
  ASSERT_EQ(delivered.size(), 3u);
  EXPECT_EQ(delivered[0].event, 2);
  EXPECT_EQ(delivered[0].controlId, 1003);
  EXPECT_EQ(delivered[1].event, 4);
  EXPECT_EQ(delivered[2].event, 5);
  EXPECT_EQ(delivered[2].controlId, 1003);
  Services.zelDeleteObject(form);
}

}  // namespace
}  // namespace semiauto_test
