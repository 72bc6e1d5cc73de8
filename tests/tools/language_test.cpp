// The English language file shipped with the runner: it reads without a
// fault, holds a text for every message key the libraries look up, and the
// ArgMax setup dialog finds every caption and list of both its groups in it.
#include <algorithm>
#include <string>
#include <vector>

#include "testhost/exports.h"
#include "testhost/forms.h"
#include "testhost/tool.h"
#include "tests/tools/runner_fixture.h"
#include "tools/runner_internal.h"

namespace runner_test {
namespace {

const char kPath[] = "$ZEL$\\Interface\\Language\\English\\Dll\\W38.bin";

class LanguageTest : public RunnerTest {
 protected:
  void SetUp() override {
    RunnerTest::SetUp();
    file = w38run::shippedLanguageFile();
    ASSERT_FALSE(file.empty());
    std::string text, error;
    ASSERT_TRUE(w38run::readLanguage(file, &text, &error)) << error;
    ASSERT_TRUE(w38run::useLanguage(file, text, &error)) << error;
  }
  void TearDown() override {
    testhost::setUICurrentMod("Language", "");
    RunnerTest::TearDown();
  }
  // The text of a message key as the libraries' lookup gets it; null for none.
  std::string Message(const std::string& key, bool* found) {
    ZelObject module = zelUIMODCreate();
    zelCommandObject(module, 3);
    zelUIMODLoadSingleObject(module, kPath, "Messages", key.c_str());
    const char* text = zelUIMODGetParamString(module, 0, -1, nullptr);
    *found = text != nullptr;
    const std::string out = text ? testhost::cp1251ToUtf8(text) : std::string();
    zelDeleteObject(module);
    return out;
  }
  std::string file;
};

TEST_F(LanguageTest, EveryMessageKeyHasAnEnglishText) {
  const struct {
    const char* key;
    const char* keeps;  // a placeholder the text must keep
  } keys[] = {
      {"SemiAutoStepsTooSmallForMemory", ""},
      {"SemiAutoNotEnoughMemoryForOutTables", ""},
      {"SemiAutoFunctionTransferLoop", ""},
      {"SemiAutoFunctionConnAcceptError", ""},
      {"SemiAutoModelWriteError", ""},
      {"SemiAutoCloseEditorForSetup", ""},
      {"SemiAutoErrorLoadingModel", ""},
      {"SemiAutoModelBackupError", ""},
      {"SemiAutoErrorLoadingTemplate", "%NAME"},
      {"SemiAutoErrorLoadingTitle", ""},
      {"PressOkOrEscToReturnIntoSetupWin", ""},
  };
  for (const auto& k : keys) {
    bool found = false;
    const std::string text = Message(k.key, &found);
    EXPECT_TRUE(found) << k.key;
    EXPECT_FALSE(text.empty()) << k.key;
    for (unsigned char ch : text) EXPECT_LT(ch, 0x80) << k.key << ": " << text;
    EXPECT_NE(text.find(k.keeps), std::string::npos) << k.key;
  }
  EXPECT_TRUE(h.takeErrors().empty());  // no malformed line
}

TEST_F(LanguageTest, TheSetupDialogFindsEveryCaptionAndList) {
  h.recordEvents();
  testhost::standInTool().install();  // the appearance tab comes with the tool
  testhost::Library* lib = h.loadLibrary(ARGMAX4_PATH);
  ASSERT_NE(lib, nullptr) << h.lastLoadError();
  testhost::Block* b = h.createBlock(lib, *testhost::builtinBlockType("argmax4-model"));
  h.initBlock(b);
  h.clearEvents();
  testhost::scriptNextForm(testhost::FormScript().cancel());
  h.call(b, 5);
  size_t texts = 0, groups = 0, messages = 0;
  for (const testhost::Event& e : h.events()) {
    if (e.what == "zelUIMODLoadGroup") {
      ++groups;
      EXPECT_EQ(e.n2, 1) << "group " << e.text2;
    } else if (e.what == "zelUIMODLoadSingleObject") {
      ++messages;
      EXPECT_EQ(e.n2, 1) << e.text2;  // the model and template cannot be read here
    } else if (e.what == "zelUIMODGetParamString" || e.what == "zelUIMODGetParamListString") {
      ++texts;
      EXPECT_TRUE(e.hasText) << e.what << " " << e.n1 << ", default " << testhost::cp1251ToUtf8(e.text2);
      // A list keeps the number of items of the default.
      if (e.hasText && e.what == "zelUIMODGetParamListString") {
        EXPECT_EQ(std::count(e.text.begin(), e.text.end(), '\n'),
                  std::count(e.text2.begin(), e.text2.end(), '\n'))
            << testhost::cp1251ToUtf8(e.text);
      }
    }
  }
  EXPECT_EQ(groups, 2u);
  EXPECT_EQ(messages, 2u);
  EXPECT_GT(texts, 40u);
  h.destroyBlock(b);
}

}  // namespace
}  // namespace runner_test
