// The stand-in's path, language-file and host-object services, as far as
// the library's tests and later ones rely on them.
#include "testhost/objects.h"
#include "testhost/paths.h"
#include "tests/library/library_fixture.h"

namespace library_test {
namespace {

using HostFilesTest = LibraryTest;

// The service's answer, taken over and freed; "(null)" for no answer.
std::string FullPath(const char* name, const char* base) {
  // A null answer means the name could not be resolved. Every other answer must be a live host
  // block; it is copied before it is freed, so the caller never holds host memory.
  char* full = Services.zelGetFullFilePath(name, base, 0);
  if (!full) return "(null)";
  EXPECT_TRUE(testhost::host().isLiveBlock(full));
  std::string out = full;
  Services.zelFree(full);
  return out;
}

// Each leading macro maps to a folder under the test root's zel folder, and backslashes come out
// as slashes. A bare name resolves into the scheme folder. A base may be a macro or an already
// resolved folder, and an absolute name ignores its base. These give no answer: an unknown macro,
// a macro without its closing $, an unknown base macro, an empty name and a null name.
TEST_F(HostFilesTest, FullPathRules) {
  const std::string root = testhost::testRoot();
  const std::string zel = root + "/zel";
  // The test requires system path 14 to be the zel folder, and the help case below uses it as a
  // plain folder base.
  const char* system14 = Services.zelGetSystemPath(14);
  ASSERT_NE(system14, nullptr);
  EXPECT_EQ(system14, zel);
  struct Case {
    const char* name;
    const char* base;
    std::string full;
  } cases[] = {
      {"$ZEL$\\Interface\\Language\\English\\Dll\\W38.bin", nullptr,
       zel + "/Interface/Language/English/Dll/W38.bin"},
      {"$ZELINCLUDE$\\ZelW38Mk2\\t.mdl", nullptr, zel + "/include/ZelW38Mk2/t.mdl"},
      {"$DLL$\\W38.dll", nullptr, zel + "/dll/W38.dll"},
      {"$SAMPLES$/W38/W38.ui", nullptr, zel + "/samples/W38/W38.ui"},
      {"Block1.mdl", nullptr, root + "/scheme/Block1.mdl"},
      {"sub\\b.mdl", "$ZEL$", zel + "/sub/b.mdl"},
      {"help\\w38.chm", system14, zel + "/help/w38.chm"},
      {"/elsewhere/x.mdl", "$ZEL$", "/elsewhere/x.mdl"},
      {"$NOWHERE$\\x", nullptr, "(null)"},
      {"$ZEL", nullptr, "(null)"},
      {"x.mdl", "$NOWHERE$", "(null)"},
      {"", nullptr, "(null)"},
      {nullptr, nullptr, "(null)"},
  };
  for (const Case& c : cases) {
    std::string full = FullPath(c.name, c.base);
    EXPECT_EQ(full, c.full) << (c.name ? c.name : "(null)");
    // Resolving is idempotent: a full answer fed back with no base must come back unchanged.
    if (full != "(null)") {
      EXPECT_EQ(FullPath(full.c_str(), nullptr), full) << "resolved again";
    }
  }
}

// The knob fails only the second resolution of a.mdl. The first and third succeed, and other names
// are untouched, so a fault can target one exact call.
TEST_F(HostFilesTest, FullPathFailureKnob) {
  testhost::failFullPath("a.mdl", 2);
  EXPECT_NE(FullPath("a.mdl", nullptr), "(null)");
  EXPECT_EQ(FullPath("a.mdl", nullptr), "(null)");
  EXPECT_NE(FullPath("a.mdl", nullptr), "(null)");
  EXPECT_NE(FullPath("b.mdl", nullptr), "(null)");
}

TEST_F(HostFilesTest, MalformedLanguageFilesAreReported) {
  testhost::setUICurrentMod("Language", "English");
  ASSERT_TRUE(testhost::writeLanguageFile(
      "English",
      "[Messages]\nA = one\nA = two\nno entry here\n"
      "B = \xe4\xb8\xad\n"  // a character cp1251 does not have
      "C = bad \\q escape\n[Group G]\nObject = x\n"
      "[Messages]\nD = \xc0\x80\n"));  // an over-long zero byte
  ZelObject module = Services.zelUIMODCreate();
  // Loading still succeeds despite the errors, and the first value given for A is the one kept.
  EXPECT_EQ(Services.zelUIMODLoadSingleObject(
                module, "$ZEL$\\Interface\\Language\\English\\Dll\\W38.bin",
                "Messages", "A"),
            1);
  EXPECT_STREQ(Services.zelUIMODGetParamString(module, 0, -1, "d"), "one");
  Services.zelDeleteObject(module);
  std::vector<std::string> errors = h.takeErrors();
  ASSERT_EQ(errors.size(), 6u);
  EXPECT_NE(errors[0].find("line 3"), std::string::npos) << errors[0];
  EXPECT_NE(errors[1].find("line 4"), std::string::npos) << errors[1];
  EXPECT_NE(errors[2].find("line 5"), std::string::npos) << errors[2];
  EXPECT_NE(errors[3].find("line 6"), std::string::npos) << errors[3];
  EXPECT_NE(errors[4].find("line 8"), std::string::npos) << errors[4];
  EXPECT_NE(errors[5].find("line 10"), std::string::npos) << errors[5];
}

// The file is missing at first, so the load fails and no text is held. After each rewrite the same
// module loads the new contents, which shows that nothing is cached between loads.
TEST_F(HostFilesTest, LanguageFileIsReadAtEveryLoad) {
  testhost::setUICurrentMod("Language", "English");
  const char* path = "$ZEL$\\Interface\\Language\\English\\Dll\\W38.bin";
  ZelObject module = Services.zelUIMODCreate();
  EXPECT_EQ(Services.zelUIMODLoadSingleObject(module, path, "Messages", "A"), 0);
  EXPECT_EQ(Services.zelUIMODGetParamString(module, 0, -1, "d"), nullptr);
  ASSERT_TRUE(testhost::writeLanguageFile("English", "[Messages]\nA = first\n"));
  EXPECT_EQ(Services.zelUIMODLoadSingleObject(module, path, "Messages", "A"), 1);
  EXPECT_STREQ(Services.zelUIMODGetParamString(module, 0, -1, "d"), "first");
  ASSERT_TRUE(testhost::writeLanguageFile("English", "[Messages]\nA = second\n"));
  EXPECT_EQ(Services.zelUIMODLoadSingleObject(module, path, "Messages", "A"), 1);
  EXPECT_STREQ(Services.zelUIMODGetParamString(module, 0, -1, "d"), "second");
  Services.zelCommandObject(module, 3);  // empties the module
  EXPECT_EQ(Services.zelUIMODGetParamString(module, 0, -1, "d"), nullptr);
  Services.zelDeleteObject(module);
}

// Using a handle after its delete and setting a property modules lack are each reported as one
// error. The module never deleted is the single problem endTest names. It is also released there,
// so no text module remains live afterwards.
TEST_F(HostFilesTest, HostObjectsAreCheckedAndReported) {
  ZelObject kept = Services.zelUIMODCreate();
  ZelObject gone = Services.zelUIMODCreate();
  Services.zelDeleteObject(gone);
  Services.zelCommandObject(gone, 3);       // a handle kept after delete
  Services.zelSetObjectInt(kept, 5, 0, 1);  // a property modules lack
  EXPECT_EQ(h.takeErrors().size(), 2u);
  std::vector<std::string> problems = h.endTest();
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find("text module"), std::string::npos) << problems[0];
  EXPECT_EQ(testhost::liveObjectCount("text module"), 0u);
  (void)kept;
}

}  // namespace
}  // namespace library_test
