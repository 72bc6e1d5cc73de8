// The block's model file: backup, restore and drop, rewriting, the rebuild
// request, and the model text in the saved data.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "block_fixture.h"
#include "library/values.h"
#include "platform/kernel.h"
#include "semiauto/model_file.h"
#include "testhost/faults.h"
#include "testhost/paths.h"
#include "testhost/model_files.h"
#include "testhost/models.h"

namespace semiauto_test {
namespace {

using testhost::Event;

// The name as the block's model record holds it, macro included; the rebuild tests expect the host
// command to carry it in exactly this form.
const char kModelName[] = "$ZELINCLUDE$\\Models\\Block1.mdl";
// Set up as the file's text before every test; each test that recovers from a failure, a restore
// or a lost file expects this text back.
const char kFirstText[] = "MODEL first\nline two\n";

// Each test starts with the block's model file holding kFirstText; full is its resolved path on
// disk and backup the sibling with the .res extension.
class ModelFileTest : public BlockTest {
 protected:
  void SetUp() override {
    BlockTest::SetUp();
    // writeBlockModel returns the resolved path; an empty result means the file could not be set
    // up, and the ASSERT stops the test before any path is derived from it.
    full = testhost::writeBlockModel(block, kModelName, kFirstText);
    ASSERT_FALSE(full.empty());
    // Swaps the last four characters for ".res", e.g. "...\Models\Block1.mdl" becomes
    // "...\Models\Block1.res", the name FolderFiles later expects; it relies on the model name
    // ending in a four-character extension.
    backup = full.substr(0, full.size() - 4) + ".res";
  }

  std::string File() const {
    std::string s;
    // A failed read is reported but returns an empty string, so the test goes on and any later
    // comparison fails as well.
    EXPECT_TRUE(testhost::readFile(full, &s)) << full;
    return s;
  }
  std::string Backup() const {
    std::string s;
    EXPECT_TRUE(testhost::readFile(backup, &s)) << backup;
    return s;
  }
  bool HasBackup() const { return testhost::fileExists(backup); }
  // The names in the model file's folder, sorted.
  std::vector<std::string> FolderFiles() const {
    std::vector<std::string> names;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::filesystem::path(full).parent_path()))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string full;
  std::string backup;
};

// The first write with backup moves the original text to the .res file and registers it as a temp
// file; a second write leaves that backup alone, and the restore puts it back, deletes it and
// forgets it.
TEST_F(ModelFileTest, TheFirstBackupWinsAndRestoringBringsBackTheTextFromBeforeIt) {
  h.recordEvents();
  ASSERT_TRUE(W38_WriteModelText(handle, "second", true));
  EXPECT_EQ(File(), "second");
  EXPECT_EQ(Backup(), kFirstText);
  EXPECT_TRUE(testhost::isTempFile(backup));

  ASSERT_TRUE(W38_WriteModelText(handle, "third", true));
  EXPECT_EQ(File(), "third");
  EXPECT_EQ(Backup(), kFirstText);
  // One remember event after two writes shows that the second write made no new backup.
  EXPECT_EQ(h.eventCount("zelTMPRememberFileName"), 1u);

  W38_RestoreModelBackup(handle);
  EXPECT_EQ(File(), kFirstText);
  EXPECT_FALSE(HasBackup());
  EXPECT_FALSE(testhost::isTempFile(backup));
  // The forget request names the backup path and passes -1 as its number.
  ASSERT_EQ(h.eventCount("zelTMPForgetFileName"), 1u);
  EXPECT_EQ(h.events("zelTMPForgetFileName")[0].text, backup);
  EXPECT_EQ(h.events("zelTMPForgetFileName")[0].n1, -1);
}

// Dropping keeps the written text and removes both the backup and its temp registration.
TEST_F(ModelFileTest, DroppingTheBackupKeepsTheNewText) {
  h.recordEvents();
  ASSERT_TRUE(W38_WriteModelText(handle, "second", true));
  W38_DiscardModelBackup(handle);
  EXPECT_EQ(File(), "second");
  EXPECT_FALSE(HasBackup());
  EXPECT_TRUE(testhost::tempFileNames().empty());

  // With no backup left both requests do nothing.
  h.clearEvents();
  W38_DiscardModelBackup(handle);
  W38_RestoreModelBackup(handle);
  EXPECT_EQ(File(), "second");
  EXPECT_EQ(h.eventCount("zelTMPForgetFileName"), 0u);
}

// With the backup flag off no .res file is made and nothing is registered; an empty string still
// overwrites the file with empty content.
TEST_F(ModelFileTest, AWriteWithoutBackupMakesNone) {
  h.recordEvents();
  W38_String text;
  text.Assign("by string");
  ASSERT_TRUE(W38_WriteModelString(handle, &text, false));
  EXPECT_EQ(File(), "by string");
  EXPECT_FALSE(HasBackup());
  W38_String empty;
  ASSERT_TRUE(W38_WriteModelString(handle, &empty, false));
  EXPECT_EQ(File(), "");
  EXPECT_EQ(h.eventCount("zelTMPRememberFileName"), 0u);
}

// An empty file is still a backup: the restore puts back an empty model file instead of treating
// the backup as absent.
TEST_F(ModelFileTest, AnEmptyBackupIsPutBackAsTheModelFile) {
  ASSERT_TRUE(testhost::writeFile(full, ""));
  ASSERT_TRUE(W38_WriteModelText(handle, "second", true));
  ASSERT_TRUE(HasBackup());
  W38_RestoreModelBackup(handle);
  ASSERT_TRUE(testhost::fileExists(full));
  EXPECT_EQ(File(), "");
  EXPECT_FALSE(HasBackup());
  EXPECT_FALSE(testhost::isTempFile(backup));
}

TEST_F(ModelFileTest, AMoveThatFailsWritesNothing) {
  h.recordEvents();
  // Held open without delete sharing, the model file cannot be moved, yet
  // it could be written.
  KHANDLE held = CreateFileA(full.c_str(), K_GENERIC_READ, K_FILE_SHARE_READ | K_FILE_SHARE_WRITE,
                             nullptr, K_OPEN_EXISTING, K_FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, K_INVALID_HANDLE_VALUE);
  EXPECT_EQ(W38_MakeModelBackup(full.c_str()), W38_BackupFailed);
  EXPECT_FALSE(W38_WriteModelText(handle, "second", true));
  CloseHandle(held);
  EXPECT_EQ(File(), kFirstText);
  EXPECT_FALSE(HasBackup());
  EXPECT_EQ(h.eventCount("zelTMPRememberFileName"), 0u);
}

// Each case fails one file call; nth counts calls of that kind only, so Move 2 lets the backup
// move succeed and fails the move of the new text into place.
TEST_F(ModelFileTest, AFailedWriteLeavesTheOldTextInPlace) {
  h.recordEvents();
  using testhost::FileCall;
  using testhost::FileFault;
  struct Case {
    const char* what;
    FileCall call;
    uint64_t nth;
    FileFault how;
    bool backedUp;  // the backup was made, then put back
  };
  const Case cases[] = {
      {"the open fails", FileCall::Create, 1, FileFault::Fail, false},
      {"the write fails", FileCall::Write, 1, FileFault::Fail, false},
      {"the disk fills up", FileCall::Write, 1, FileFault::ShortWrite, false},
      {"the new text cannot take the file's place", FileCall::Move, 2, FileFault::Fail, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Rewritten at the start of every case so each one begins from the same text whatever the case
    // before it left.
    ASSERT_TRUE(testhost::writeFile(full, kFirstText));
    h.clearEvents();
    // Armed just before the write and cleared right after it, so the checks' own reads and
    // directory listing are not failed.
    testhost::failNthFileCall(c.call, c.nth, c.how);
    EXPECT_FALSE(W38_WriteModelText(handle, "second text", true));
    testhost::clearFileCallFailures();
    EXPECT_EQ(File(), kFirstText);
    // Only the model file remains: no side file and no .res is left behind by any of the failures.
    EXPECT_EQ(FolderFiles(), std::vector<std::string>{"Block1.mdl"});
    EXPECT_FALSE(testhost::isTempFile(backup));
    EXPECT_EQ(h.eventCount("zelTMPRememberFileName"), c.backedUp ? 1u : 0u);
    EXPECT_EQ(h.eventCount("zelTMPForgetFileName"), c.backedUp ? 1u : 0u);
  }
  // The next write makes the backup as if nothing had happened.
  ASSERT_TRUE(W38_WriteModelText(handle, "third", true));
  EXPECT_EQ(File(), "third");
  EXPECT_EQ(Backup(), kFirstText);
}

// After a write with backup the model file is deleted; both a restore and a drop return true and
// turn the backup into the model file again.
TEST_F(ModelFileTest, ABackupWhoseModelFileIsGoneIsPutBackByRestoringAndByDropping) {
  for (bool restore : {true, false}) {
    SCOPED_TRACE(restore ? "restore" : "drop");
    ASSERT_TRUE(testhost::writeFile(full, kFirstText));
    ASSERT_TRUE(W38_WriteModelText(handle, "second", true));
    std::filesystem::remove(full);
    EXPECT_TRUE(restore ? W38_RestoreModelBackup(handle) : W38_DiscardModelBackup(handle));
    EXPECT_EQ(File(), kFirstText);
    EXPECT_FALSE(HasBackup());
    EXPECT_FALSE(testhost::isTempFile(backup));
  }
}

// reaches says whether reading and path lookup still find the file; writes says whether the write
// with backup succeeds and changes it.
TEST_F(ModelFileTest, MissingPiecesMakeTheOperationsDoNothing) {
  struct Case {
    const char* name;
    void (*arrange)(testhost::Block*);
    bool reaches;  // the file is found (path, read)
    bool writes;   // the write with backup changes it
  };
  const Case cases[] = {
      {"no model record", [](testhost::Block* b) { testhost::clearBlockModel(b); }, false, false},
      {"no full path", [](testhost::Block*) { testhost::failFullPath(kModelName); }, false, false},
      // Without a backup name there is no backup: the old text stays.
      {"no backup name", [](testhost::Block*) { testhost::failTransformFileName(); }, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(testhost::writeFile(full, kFirstText));
    // Puts back the model record a previous case may have cleared, before this case's arrange step
    // removes its own piece.
    testhost::setBlockModel(block, kModelName);
    c.arrange(block);
    EXPECT_EQ(W38_WriteModelText(handle, "second", true), c.writes);
    EXPECT_EQ(File(), c.writes ? "second" : kFirstText);
    EXPECT_FALSE(HasBackup());
    EXPECT_FALSE(testhost::isTempFile(backup));
    W38_String text;
    // Seeded so that a read that never reaches the file can be seen to leave the string untouched.
    text.Assign("kept");
    EXPECT_EQ(W38_ReadModelText(handle, &text), c.reaches);
    EXPECT_STREQ(text.Text(), c.reaches ? kFirstText : "kept");
    W38_String path;
    EXPECT_EQ(W38_ModelFilePath(handle, &path), c.reaches);
    // A countdown that never runs out switches a knob off again.
    testhost::failFullPath(kModelName, -1);
    testhost::failTransformFileName(-1);
  }
}

// An empty model file reads as false and empties the string; a missing file does the same; a null
// text makes either write return false with the file and backup unchanged.
TEST_F(ModelFileTest, ReadsAndNullTexts) {
  W38_String text;
  text.Assign("old");
  ASSERT_TRUE(testhost::writeFile(full, ""));
  EXPECT_FALSE(W38_ReadModelText(handle, &text));
  EXPECT_STREQ(text.Text(), "");
  ASSERT_TRUE(testhost::writeFile(full, kFirstText));
  EXPECT_TRUE(W38_ReadModelText(handle, &text));
  EXPECT_STREQ(text.Text(), kFirstText);
  // A file that is not there reads as empty.
  text.Assign("old");
  EXPECT_FALSE(W38_ReadTextFile("$ZELINCLUDE$\\Models\\None.mdl", &text));
  EXPECT_STREQ(text.Text(), "");
  EXPECT_FALSE(W38_WriteModelText(handle, nullptr, true));
  EXPECT_FALSE(W38_WriteModelString(handle, nullptr, true));
  EXPECT_EQ(File(), kFirstText);
  EXPECT_FALSE(HasBackup());
}

// The two module texts are joined with a line feed and a null part counts as empty, e.g. null and
// "part two" give "\npart two"; the request goes out with numbers 9 and 1.
TEST_F(ModelFileTest, TheRebuildRequestJoinsTheModuleTexts) {
  h.recordEvents();
  struct Case {
    const char* first;
    const char* second;
    const char* text;
  };
  const Case cases[] = {
      {"part one", "part two", "part one\npart two"},
      {nullptr, "part two", "\npart two"},
      {"", "part two", "\npart two"},
      {"part one", nullptr, "part one\n"},
      {nullptr, nullptr, "\n"},
  };
  // The 7 passed here names the module whose texts setModelModule(7, ...) supplies.
  testhost::setBlockModel(block, kModelName, 3, 7);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    h.clearEvents();
    testhost::setModelModule(7, c.first, c.second);
    W38_RebuildModel(handle, true);
    std::vector<Event> e = h.events("zelExecuteCommand");
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].n1, 9);
    EXPECT_EQ(e[0].n2, 1);
    EXPECT_EQ(e[0].text, c.text);
    // The file name as the host keeps it, macro and all.
    EXPECT_EQ(e[0].text2, kModelName);
  }
  h.clearEvents();
  testhost::setBlockModel(block, kModelName, 3, 8);  // a module the host does not know
  W38_RebuildModel(handle, true);
  // A block with no model record and a null handle also send no request.
  testhost::clearBlockModel(block);
  W38_RebuildModel(handle, true);
  W38_RebuildModel(nullptr, true);
  EXPECT_EQ(h.eventCount("zelExecuteCommand"), 0u);
}

// A rebuild text short of one of its parts would have the host build
// another model: without the memory for any part nothing is sent.
TEST_F(ModelFileTest, ARebuildTextThatCannotBeMadeWholeIsNotSent) {
  h.recordEvents();
  testhost::setBlockModel(block, kModelName, 3, 7);
  testhost::setModelModule(7, "part one", "part two");
  // The copy of the first text, the line feed, the second text.
  for (uint64_t n : {1, 2, 3}) {
    SCOPED_TRACE(n);
    h.clearEvents();
    h.failNthAllocation(n);
    EXPECT_FALSE(W38_RebuildModel(handle, true));
    h.clearAllocationFailures();
    EXPECT_EQ(h.eventCount("zelExecuteCommand"), 0u);
  }
  h.clearEvents();
  h.failNthAllocation(4);
  EXPECT_TRUE(W38_RebuildModel(handle, true));
  h.clearAllocationFailures();
  ASSERT_EQ(h.eventCount("zelExecuteCommand"), 1u);
  EXPECT_EQ(h.events("zelExecuteCommand")[0].text, "part one\npart two");

  // A loaded model text is written all the same; the rebuild that could
  // not be asked for fails the load.
  const std::string longText(5000, 'm');
  testhost::setModelModule(7, longText.c_str(), "part two");
  h.setSystemInt(2, 9);
  h.clearEvents();
  h.failAllocationsOfAtLeast(longText.size());
  EXPECT_FALSE(W38_LoadModelText(handle, "\nw38_model \"new text\""));
  h.clearAllocationFailures();
  EXPECT_EQ(File(), "new text");
  EXPECT_EQ(h.eventCount("zelExecuteCommand"), 0u);
}

// What a write leaves when every file call after its backup was made
// fails: the model file gone, the old text only in the backup (no longer
// registered), the new text beside the model file. Whatever reaches the
// model file next puts the backup back first and removes the side file.
TEST_F(ModelFileTest, AModelFileLostToAFailedWriteIsPutBackFirst) {
  // Save requests from the host (mode 53) run the save and keep its result, so the save case can
  // check both the saved data and the call's result.
  W38_String read;
  bool saved = false;
  onCall() = [this, &saved](int32_t mode, void*) {
    if (mode == 53) saved = W38_SaveModelText(handle, true);
    return 0;
  };
  struct Case {
    const char* what;
    std::function<bool()> op;
    const char* file;  // the model file afterwards
    bool backedUp;     // a backup of the old text, registered
  };
  const Case cases[] = {
      {"restore", [this] { return W38_RestoreModelBackup(handle); }, kFirstText, false},
      {"drop", [this] { return W38_DiscardModelBackup(handle); }, kFirstText, false},
      {"read",
       [&] { return W38_ReadModelText(handle, &read) && read.Text() == std::string(kFirstText); },
       kFirstText, false},
      {"save",
       [&] { return h.saveText(block).find("w38_model") != std::string::npos && saved; },
       kFirstText, false},
      {"write with backup", [this] { return W38_WriteModelText(handle, "third", true); }, "third",
       true},
  };
  const std::vector<std::string> alone = {"Block1.mdl"};
  const std::vector<std::string> withBackup = {"Block1.mdl", "Block1.res"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(testhost::writeFile(full, kFirstText));
    // The side file's open and write, the backup move; then the failures.
    testhost::failFileCallsFrom(testhost::FileCall::Any, 4);
    ASSERT_FALSE(W38_WriteModelText(handle, "second", true));
    testhost::clearFileCallFailures();
    // The first three calls succeeded and the rest failed: only the side file and the unregistered
    // backup remain, the model file itself is gone.
    ASSERT_EQ(FolderFiles(), (std::vector<std::string>{"Block1.mdl.tmp", "Block1.res"}));
    ASSERT_FALSE(testhost::isTempFile(backup));
    EXPECT_TRUE(c.op());
    EXPECT_EQ(File(), c.file);
    EXPECT_EQ(testhost::isTempFile(backup), c.backedUp);
    EXPECT_EQ(FolderFiles(), c.backedUp ? withBackup : alone);
    if (c.backedUp) {
      EXPECT_EQ(Backup(), kFirstText);
    }
    // Drops any backup the case left so the next case's write starts with none.
    W38_DiscardModelBackup(handle);
  }
}

// A lost model file that cannot be put back (its move fails) leaves the
// old text only in the backup: every operation that needs the model file
// fails, a drop keeps the backup and a save does not pass the text off as
// missing.
TEST_F(ModelFileTest, ALostModelFileThatCannotBePutBackKeepsItsBackup) {
  // Starts true so the save case passes only if the host does call the save, which then returns
  // false, and the saved data holds no model line.
  bool saved = true;
  onCall() = [this, &saved](int32_t mode, void*) {
    if (mode == 53) saved = W38_SaveModelText(handle, true);
    return 0;
  };
  struct Case {
    const char* what;
    std::function<bool()> op;
  };
  const Case cases[] = {
      {"restore", [this] { return W38_RestoreModelBackup(handle); }},
      {"drop", [this] { return W38_DiscardModelBackup(handle); }},
      {"save",
       [&] { return h.saveText(block).find("w38_model") != std::string::npos || saved; }},
      {"write with backup", [this] { return W38_WriteModelText(handle, "third", true); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(testhost::writeFile(full, kFirstText));
    testhost::failFileCallsFrom(testhost::FileCall::Any, 4);
    ASSERT_FALSE(W38_WriteModelText(handle, "second", true));
    // The first move after this, the one that would put the backup back, fails.
    testhost::failNthFileCall(testhost::FileCall::Move, 1);
    EXPECT_FALSE(c.op());
    testhost::clearFileCallFailures();
    // The side file is removed in every case, but the backup stays as the only copy of the old
    // text.
    EXPECT_EQ(FolderFiles(), std::vector<std::string>{"Block1.res"});
    EXPECT_EQ(Backup(), kFirstText);
    // Once it can be moved, the backup is the model file again.
    ASSERT_TRUE(W38_RestoreModelBackup(handle));
    ASSERT_EQ(File(), kFirstText);
  }
}

TEST_F(ModelFileTest, TheModelTextRoundTripsThroughTheSavedData) {
  h.recordEvents();
  // Quotes, a backslash, CR LF, a tab, non-ASCII letters, an empty line and trailing blanks must
  // all survive the save and the load.
  const std::string model =
      "MODEL \"quoted\" \\ back\r\n\tЦелевая функция агента\n\n  trailing blanks  ";
  ASSERT_TRUE(testhost::writeFile(full, model));
  testhost::setModelModule(1, "head", "tail");
  onCall() = [this](int32_t mode, void* ext) {
    if (mode == 53) W38_SaveModelText(handle, false);
    if (mode == 51) W38_LoadModelText(handle, static_cast<const char*>(ext));
    return 0;
  };
  h.setSystemInt(2, 10);
  const std::string saved = h.saveText(block);
  std::vector<Event> line = h.events("zelWriteBlockDataText");
  ASSERT_EQ(line.size(), 1u);
  // The block data line itself carries no text; the model text travels as the w38_model word's
  // value.
  EXPECT_FALSE(line[0].hasText);
  EXPECT_EQ(line[0].n1, 1);
  std::vector<Event> word = h.events("zelWriteWordStringText");
  ASSERT_EQ(word.size(), 1u);
  EXPECT_EQ(word[0].text, "w38_model");
  EXPECT_EQ(word[0].text2, model);

  // The file is changed after saving so the load must write the saved text back; in state 9 that
  // also asks for one rebuild and makes no backup.
  ASSERT_TRUE(testhost::writeFile(full, "changed since"));
  h.setSystemInt(2, 9);
  h.clearEvents();
  h.loadText(block, saved);
  EXPECT_EQ(File(), model);
  EXPECT_EQ(h.eventCount("zelExecuteCommand"), 1u);
  EXPECT_FALSE(HasBackup());
}

TEST_F(ModelFileTest, SavingFollowsTheHostsStateUnlessForced) {
  struct Case {
    int32_t state;
    bool force;
    bool hasModel;
    bool written;
  };
  // Only state 10 saves unless forced; a forced save in state 0 writes; without a model record
  // nothing is written even in state 10.
  const Case cases[] = {
      {10, false, true, true}, {0, false, true, false}, {9, false, true, false},
      {11, false, true, false}, {0, true, true, true}, {10, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "state " << c.state << " force " << c.force
                                    << " model " << c.hasModel);
    if (c.hasModel)
      testhost::setBlockModel(block, kModelName);
    else
      testhost::clearBlockModel(block);
    h.setSystemInt(2, c.state);
    // The case is captured by reference, which holds because saveText runs within this iteration.
    onCall() = [this, &c](int32_t mode, void*) {
      if (mode == 53) W38_SaveModelText(handle, c.force);
      return 0;
    };
    EXPECT_EQ(!h.saveText(block).empty(), c.written);
  }
}

TEST_F(ModelFileTest, LoadingWritesOnlyADifferingModelLine) {
  h.recordEvents();
  struct Case {
    const char* name;
    int32_t state;     // system integer 2
    int32_t saveKind;  // system integer 14
    const char* rest;
    const char* file;  // the model file afterwards
    size_t rebuilds;
    bool locked;       // the model file cannot be written
  };
  const Case cases[] = {
      {"a differing text", 9, 0, "\nw38_model \"new text\"", "new text", 1, false},
      {"save kind 4 rebuilds", 9, 4, "\nw38_model \"new text\"", "new text", 1, false},
      {"save kind 6 does not rebuild", 9, 6, "\nw38_model \"new text\"", "new text", 0, false},
      {"not while the host loads no models", 0, 0, "\nw38_model \"new text\"", kFirstText, 0, false},
      {"saving state", 10, 0, "\nw38_model \"new text\"", kFirstText, 0, false},
      {"the last of two lines wins", 9, 0, "\nw38_model \"one\"\nw38_model \"two\"", "two", 1,
       false},
      {"a later empty value empties the kept one", 9, 0, "\nw38_model \"one\"\nw38_model \"\"",
       kFirstText, 0, false},
      {"another keyword first", 9, 0, "\nother 1\nw38_model \"new text\"", kFirstText, 0, false},
      {"another word after the line", 9, 0, "\nw38_model \"new text\" other", kFirstText, 0,
       false},
      {"the same text", 9, 0, "\nw38_model \"MODEL first\\nline two\\n\"", kFirstText, 0, false},
      {"nothing after the setup parameters", 9, 0, "", kFirstText, 0, false},
      {"a failed write still rebuilds", 9, 0, "\nw38_model \"new text\"", kFirstText, 1, true},
  };
  // Gives module 1 two texts so that a rebuild request can be made from them.
  testhost::setModelModule(1, "head", "tail");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(testhost::writeFile(full, kFirstText));
    h.setSystemInt(2, c.state);
    h.setSystemInt(14, c.saveKind);
    h.clearEvents();
    // Left invalid unless the case locks the file, so the handle is closed only on that path.
    KHANDLE held = K_INVALID_HANDLE_VALUE;
    if (c.locked) {
      // Read sharing alone keeps the file from being written; the load then returns false yet
      // still sends its rebuild.
      held = CreateFileA(full.c_str(), K_GENERIC_READ, K_FILE_SHARE_READ, nullptr,
                         K_OPEN_EXISTING, K_FILE_ATTRIBUTE_NORMAL, nullptr);
      ASSERT_NE(held, K_INVALID_HANDLE_VALUE);
    }
    EXPECT_EQ(W38_LoadModelText(handle, c.rest), !c.locked);
    if (c.locked) CloseHandle(held);
    EXPECT_EQ(File(), c.file);
    EXPECT_EQ(h.eventCount("zelExecuteCommand"), c.rebuilds);
    EXPECT_FALSE(HasBackup());
  }
}

}  // namespace
}  // namespace semiauto_test
