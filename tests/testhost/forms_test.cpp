// The stand-in's forms: the user's input through a script, posted commands,
// lent texts, and the faults a script can run into.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testhost/exports.h"
#include "testhost/gtest/host_test.h"
#include "testhost/forms.h"

namespace {

using testhost::FormScript;

class FormsTest : public testhost::HostTest {
 protected:
  // The form holds one tab and three edits. The tests show that user input to 8 is held between 1
  // and 100, that 9 is disabled, and that 16 can be pressed while 8 cannot.
  void SetUp() override {
    HostTest::SetUp();
    form = zelFORMCreate(1, -1, -1, "caption");
    ASSERT_NE(form, nullptr);
    zelFORMAddTab(form, 1, "tab");
    zelFORMAddEdit(form, 1, 8, 0x808, "bounded", 80);
    zelSetObjectInt(form, 8, 3, 1);
    zelSetObjectInt(form, 8, 4, 1);
    zelSetObjectInt(form, 8, 5, 100);
    zelFORMAddEdit(form, 1, 9, 3, "disabled", 80);
    zelSetObjectInt(form, 9, 7, 0);
    zelFORMAddEdit(form, 1, 16, 16, "", 80);
  }
  void TearDown() override {
    zelDeleteObject(form);
    HostTest::TearDown();
  }
  // On event 2, a press of 16 in these tests, the callback posts command 4. That command arrives
  // only after the callback returns.
  static void Record(ZelObject f, const FormEvent* e) {
    if (e->event == 2) zelCommandObjectEx(f, 4, 0, 0);
  }
  // Pairs of event and control id, in the order of delivery.
  std::vector<std::pair<int32_t, int32_t>> Delivered() const {
    std::vector<std::pair<int32_t, int32_t>> out;
    for (const FormEvent& e : testhost::formOf(form)->delivered)
      out.push_back({e.event, e.controlId});
    return out;
  }
  ZelObject form = nullptr;
};

TEST_F(FormsTest, TheUserIsHeldToBoundsAndEnabledControls) {
  // Programmatic values are not clamped.
  zelSetObjectInt(form, 8, 0, 500);
  EXPECT_EQ(zelGetObjectInt(form, 8, 0), 500);
  // The user's 500 becomes 100 and -4.5 becomes 1. The set of 9 and the press of 8 are each
  // refused with an error, which makes the two taken at the end.
  testhost::scriptNextForm(FormScript()
                               .set(8, 500)
                               .check([](const testhost::Form& f) {
                                 EXPECT_EQ(f.control(8)->intValue(), 100);
                               })
                               .setDouble(8, -4.5)
                               .set(9, 1)   // disabled: refused
                               .press(8)    // not a button: refused
                               .ok());
  EXPECT_EQ(zelFORMShowModalServ(form, &Record), 1);
  EXPECT_EQ(zelGetObjectInt(form, 8, 0), 1);
  double d = 0;
  zelGetObjectDoubleP(form, 8, 0, &d);
  EXPECT_EQ(d, 1.0);
  // One value change for 8 is delivered for each accepted set. The refused steps deliver nothing.
  EXPECT_EQ(Delivered(), (std::vector<std::pair<int32_t, int32_t>>{{0, 8}, {0, 8}}));
  EXPECT_EQ(h.takeErrors().size(), 2u);
}

TEST_F(FormsTest, APostedCommandArrivesAfterTheCallbackAndTheDialogResumes) {
  testhost::scriptNextForm(FormScript().sendInitialValueChange().press(16).resume().cancel());
  EXPECT_EQ(zelFORMShowModalServ(form, &Record), 0);
  // The initial change gives {0,0} and the press gives {2,16}. The command posted from the
  // callback gives {4,0}, and resuming then delivers {5,16} twice before the cancel.
  EXPECT_EQ(Delivered(), (std::vector<std::pair<int32_t, int32_t>>{
                             {0, 0}, {2, 16}, {4, 0}, {5, 16}, {5, 16}}));
}

TEST_F(FormsTest, WithoutResumingOnlyThePostedCommandArrives) {
  // With no resume after the posted command, the dialog delivers only the press and the command.
  testhost::scriptNextForm(FormScript().resumeAfterPosted(false).press(16).ok());
  zelFORMShowModalServ(form, &Record);
  EXPECT_EQ(Delivered(), (std::vector<std::pair<int32_t, int32_t>>{{2, 16}, {4, 0}}));
}

TEST_F(FormsTest, TextsAreLentUntilTheyChange) {
  // A text never set reads null, and "" reads as an empty text rather than null. A pointer stays
  // valid until its own property is set again.
  EXPECT_EQ(zelGetObjectStr(form, 9, 0), nullptr);
  zelSetObjectStr(form, 9, 0, "");
  const char* empty = zelGetObjectStr(form, 9, 0);
  ASSERT_NE(empty, nullptr);
  EXPECT_STREQ(empty, "");
  zelSetObjectStr(form, 9, 0, "text");
  zelSetObjectStr(form, 9, 1, "a\nb");
  const char* kept = zelGetObjectStr(form, 9, 0);
  zelGetObjectStr(form, 9, 1);  // another property leaves it alone
  EXPECT_STREQ(kept, "text");
  zelSetObjectStr(form, 9, 0, nullptr);
  EXPECT_EQ(zelGetObjectStr(form, 9, 0), nullptr);
  EXPECT_EQ(testhost::formOf(form)->control(9)->text(1), "a\nb");
}

TEST_F(FormsTest, BuildingFaults) {
  // Five faults in order: a duplicate id 8, a missing tab 2, a duplicate tab 1, an unknown control
  // 77, and a command to a form not shown. None of them adds a control.
  zelFORMAddEdit(form, 1, 8, 3, "again", 80);
  zelFORMAddEdit(form, 2, 20, 3, "no such tab", 80);
  zelFORMAddTab(form, 1, "again");
  zelSetObjectInt(form, 77, 0, 1);
  zelCommandObjectEx(form, 4, 0, 0);  // not shown
  EXPECT_EQ(h.takeErrors().size(), 5u);
  EXPECT_EQ(testhost::formOf(form)->controls.size(), 3u);
}

TEST(FormScriptsTest, AMissingOrUnfinishedScriptClosesWithCancel) {
  // Without the fixture, beginTest and endTest are called by hand so that endTest's list of
  // problems can be read.
  testhost::Host& h = testhost::host();
  h.beginTest();
  ZelObject form = zelFORMCreate(1, -1, -1, "caption");
  auto ignore = [](ZelObject, const FormEvent*) {};
  // With no script, and with a script that only resumes, the dialog closes with 0 and each case
  // leaves one error.
  EXPECT_EQ(zelFORMShowModalServ(form, ignore), 0);
  testhost::scriptNextForm(FormScript().resume());
  EXPECT_EQ(zelFORMShowModalServ(form, ignore), 0);
  EXPECT_EQ(h.takeErrors().size(), 2u);
  testhost::scriptNextForm(FormScript().ok());
  // The next create fails and returns null, so the queued ok script is never used and only endTest
  // reports it.
  testhost::failFormCreate(1);
  EXPECT_EQ(zelFORMCreate(1, -1, -1, "none"), nullptr);
  zelDeleteObject(form);
  // The script never shown is reported at the end of the test.
  std::vector<std::string> problems = h.endTest();
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find("form script"), std::string::npos);
}

}  // namespace
