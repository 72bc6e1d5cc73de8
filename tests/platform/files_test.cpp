// The kernel file calls as the system's file and model-file code uses them.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "platform/kernel.h"
#include "tests/platform/temp_folder.h"

namespace {

// Both access bits, needed wherever a test writes and reads through one handle or truncates.
const KDWORD kReadWrite = K_GENERIC_READ | K_GENERIC_WRITE;

// Leaves a stale error behind, so that a success that forgets to clear it
// shows.
void SpoilLastError() { CloseHandle(nullptr); }

// Wraps CreateFileA with no security attributes, no template and normal attributes, so each test
// states only the path, access, sharing and disposition.
KHANDLE Open(const std::string& path, KDWORD access, KDWORD share, KDWORD disposition) {
  return CreateFileA(path.c_str(), access, share, nullptr, disposition,
                     K_FILE_ATTRIBUTE_NORMAL, nullptr);
}

// SetUp asserts that the temporary folder was made, so a test stops before touching any path when
// it was not.
class FileCalls : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(folder.ok()); }
  TempFolder folder;
};

// One row of the disposition table: whether the file is there before the open, whether the open
// must give a handle, the last error it must leave, and the text expected afterwards.
struct DispositionCase {
  const char* name;
  KDWORD disposition;
  bool fileExists;
  bool opens;
  KDWORD lastError;
  const char* contentAfter;  // null: no file afterwards
};

TEST_F(FileCalls, CreationDispositionsCreateKeepOrTruncate) {
  const DispositionCase cases[] = {
      {"CREATE_NEW, absent", K_CREATE_NEW, false, true, K_ERROR_SUCCESS, ""},
      {"CREATE_NEW, present", K_CREATE_NEW, true, false, K_ERROR_FILE_EXISTS, "old"},
      {"CREATE_ALWAYS, absent", K_CREATE_ALWAYS, false, true, K_ERROR_SUCCESS, ""},
      {"CREATE_ALWAYS, present", K_CREATE_ALWAYS, true, true, K_ERROR_ALREADY_EXISTS, ""},
      {"OPEN_EXISTING, absent", K_OPEN_EXISTING, false, false, K_ERROR_FILE_NOT_FOUND, nullptr},
      {"OPEN_EXISTING, present", K_OPEN_EXISTING, true, true, K_ERROR_SUCCESS, "old"},
      {"OPEN_ALWAYS, absent", K_OPEN_ALWAYS, false, true, K_ERROR_SUCCESS, ""},
      {"OPEN_ALWAYS, present", K_OPEN_ALWAYS, true, true, K_ERROR_ALREADY_EXISTS, "old"},
      {"TRUNCATE_EXISTING, absent", K_TRUNCATE_EXISTING, false, false, K_ERROR_FILE_NOT_FOUND, nullptr},
      {"TRUNCATE_EXISTING, present", K_TRUNCATE_EXISTING, true, true, K_ERROR_SUCCESS, ""},
  };
  int index = 0;
  for (const DispositionCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row gets its own file name (file0, file1, ...), so no row sees a file left by an
    // earlier one.
    const std::string path = folder / ("file" + std::to_string(index++));
    if (c.fileExists) WriteTextFile(path, "old");
    // Without this, a call that succeeds but never sets the last error would still show
    // K_ERROR_SUCCESS from an earlier row.
    SpoilLastError();
    KHANDLE file = Open(path, kReadWrite, 0, c.disposition);
    // The error is checked on success too: CREATE_ALWAYS and OPEN_ALWAYS on a present file succeed
    // yet report K_ERROR_ALREADY_EXISTS.
    EXPECT_EQ(c.lastError, GetLastError());
    if (c.opens) {
      ASSERT_NE(K_INVALID_HANDLE_VALUE, file);
      EXPECT_TRUE(CloseHandle(file));
    } else {
      EXPECT_EQ(K_INVALID_HANDLE_VALUE, file);
    }
    // A null contentAfter means the failed open must not have created the file, as with
    // OPEN_EXISTING or TRUNCATE_EXISTING on an absent file.
    if (c.contentAfter == nullptr) {
      EXPECT_FALSE(Exists(path));
    } else {
      EXPECT_EQ(c.contentAfter, ReadTextFile(path));
    }
  }
}

TEST_F(FileCalls, BadDispositionsAreRefused) {
  const std::string path = folder / "file";
  WriteTextFile(path, "old");
  // Truncation needs write access; 0 and 6 are no dispositions.
  EXPECT_EQ(K_INVALID_HANDLE_VALUE, Open(path, K_GENERIC_READ, 0, K_TRUNCATE_EXISTING));
  // Only the refused truncation and disposition 6 have their error code checked; disposition 0 is
  // checked for the invalid handle alone.
  EXPECT_EQ(K_ERROR_INVALID_PARAMETER, GetLastError());
  EXPECT_EQ(K_INVALID_HANDLE_VALUE, Open(path, kReadWrite, 0, 0));
  EXPECT_EQ(K_INVALID_HANDLE_VALUE, Open(path, kReadWrite, 0, 6));
  EXPECT_EQ(K_ERROR_INVALID_PARAMETER, GetLastError());
  // None of the refused opens may have truncated or replaced the file.
  EXPECT_EQ("old", ReadTextFile(path));
  // A folder is no file.
  EXPECT_EQ(K_INVALID_HANDLE_VALUE, Open(folder / ".", K_GENERIC_READ, 0, K_OPEN_EXISTING));
  EXPECT_EQ(K_ERROR_ACCESS_DENIED, GetLastError());
}

// Every call that takes a path tells a missing file from a missing folder,
// with either separator.
TEST_F(FileCalls, MissingFileAndMissingFolderHaveTheirOwnCodes) {
  // "plain" is a file, so "plain/missing" puts a file where a folder is needed and must give
  // K_ERROR_PATH_NOT_FOUND.
  WriteTextFile(folder / "plain", "x");
  std::filesystem::create_directory(folder / "sub");
  const struct {
    const char* name;
    KDWORD error;
  } cases[] = {
      {"missing", K_ERROR_FILE_NOT_FOUND},
      {"sub/missing", K_ERROR_FILE_NOT_FOUND},
      {"sub\\missing", K_ERROR_FILE_NOT_FOUND},
      {"nodir/missing", K_ERROR_PATH_NOT_FOUND},
      {"nodir\\missing", K_ERROR_PATH_NOT_FOUND},
      {"plain/missing", K_ERROR_PATH_NOT_FOUND},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The names are joined under the temporary folder; backslash rows check that both separators
    // are understood inside the path.
    const std::string path = folder / c.name;
    EXPECT_EQ(K_INVALID_HANDLE_VALUE, Open(path, K_GENERIC_READ, K_FILE_SHARE_READ, K_OPEN_EXISTING));
    EXPECT_EQ(c.error, GetLastError());
    K_WIN32_FIND_DATAA data;
    EXPECT_EQ(K_INVALID_HANDLE_VALUE, FindFirstFileA(path.c_str(), &data));
    EXPECT_EQ(c.error, GetLastError());
    EXPECT_FALSE(DeleteFileA(path.c_str()));
    EXPECT_EQ(c.error, GetLastError());
    // The missing source decides the error; the target folder exists, so it plays no part.
    EXPECT_FALSE(MoveFileA(path.c_str(), (folder / "target").c_str()));
    EXPECT_EQ(c.error, GetLastError());
  }
  // An empty path counts as a missing folder, not a missing file.
  EXPECT_EQ(K_INVALID_HANDLE_VALUE, Open("", K_GENERIC_READ, 0, K_OPEN_EXISTING));
  EXPECT_EQ(K_ERROR_PATH_NOT_FOUND, GetLastError());
}

TEST_F(FileCalls, WriteReadAndSizeRoundTrip) {
  const std::string path = folder / "data";
  KHANDLE file = Open(path, K_GENERIC_WRITE, K_FILE_SHARE_READ, K_CREATE_ALWAYS);
  ASSERT_NE(K_INVALID_HANDLE_VALUE, file);
  // Preset to 99 so that the test shows the call really stores the count.
  KDWORD written = 99;
  ASSERT_TRUE(WriteFile(file, "0123456789", 10, &written, nullptr));
  EXPECT_EQ(10u, written);
  // A zero-length write with a null buffer succeeds and reports 0 bytes.
  ASSERT_TRUE(WriteFile(file, nullptr, 0, &written, nullptr));
  EXPECT_EQ(0u, written);
  char buffer[16] = {};
  KDWORD read = 99;
  EXPECT_FALSE(ReadFile(file, buffer, 4, &read, nullptr));  // opened for writing only
  EXPECT_EQ(K_ERROR_ACCESS_DENIED, GetLastError());
  // The refused read must still zero the count that was preset to 99.
  EXPECT_EQ(0u, read);
  ASSERT_TRUE(CloseHandle(file));

  file = Open(path, K_GENERIC_READ, K_FILE_SHARE_READ, K_OPEN_EXISTING);
  ASSERT_NE(K_INVALID_HANDLE_VALUE, file);
  // Preset to 7: a file under 4 GiB must have its high half written back as 0.
  KDWORD high = 7;
  SpoilLastError();
  EXPECT_EQ(10u, GetFileSize(file, &high));
  EXPECT_EQ(0u, high);
  // As on Windows, a size that was found leaves the last error alone.
  EXPECT_EQ(K_ERROR_INVALID_HANDLE, GetLastError());
  EXPECT_FALSE(WriteFile(file, "x", 1, &written, nullptr));  // opened for reading only
  EXPECT_EQ(K_ERROR_ACCESS_DENIED, GetLastError());
  // A read past the end is short but successful; at the end it gives 0.
  ASSERT_TRUE(ReadFile(file, buffer, 4, &read, nullptr));
  EXPECT_EQ("0123", std::string(buffer, read));
  ASSERT_TRUE(ReadFile(file, buffer, sizeof buffer, &read, nullptr));
  EXPECT_EQ("456789", std::string(buffer, read));
  ASSERT_TRUE(ReadFile(file, buffer, sizeof buffer, &read, nullptr));
  EXPECT_EQ(0u, read);
  ASSERT_TRUE(CloseHandle(file));
}

// withHigh chooses whether a high-half pointer is passed; highAfter is what that half must hold
// after the call; positionAfter is the 64-bit position read back afterwards, whatever the call
// returned.
struct SeekCase {
  const char* name;
  KLONG distance;
  bool withHigh;
  KLONG high;
  KDWORD method;
  KDWORD result;
  KLONG highAfter;
  KDWORD lastError;
  int64_t positionAfter;
};

// Each row starts at position 4 of a 10-byte file.
TEST_F(FileCalls, SetFilePointerSplitsPositionsIntoTwoHalves) {
  // Worked rows: "past the end" gives 10 + 20 = 30; "64-bit backwards" joins high -1 and low -1
  // into -1, so 4 - 1 = 3; "high half set" joins 1 and 0 into 0x100000000; "low half all ones"
  // takes low -1 as 0xFFFFFFFF because the high half is 0; a failed seek leaves the position at 4
  // and the high half as passed.
  const KDWORD kInvalid = K_INVALID_SET_FILE_POINTER;
  const SeekCase cases[] = {
      {"from the start", 3, false, 0, K_FILE_BEGIN, 3, 0, K_ERROR_SUCCESS, 3},
      {"back from here", -2, false, 0, K_FILE_CURRENT, 2, 0, K_ERROR_SUCCESS, 2},
      {"back from the end", -1, false, 0, K_FILE_END, 9, 0, K_ERROR_SUCCESS, 9},
      {"past the end", 20, false, 0, K_FILE_END, 30, 0, K_ERROR_SUCCESS, 30},
      {"before the start", -5, false, 0, K_FILE_CURRENT, kInvalid, 0, K_ERROR_NEGATIVE_SEEK, 4},
      {"64-bit backwards", -1, true, -1, K_FILE_CURRENT, 3, 0, K_ERROR_SUCCESS, 3},
      {"high half set", 0, true, 1, K_FILE_BEGIN, 0, 1, K_ERROR_SUCCESS, 0x100000000ll},
      {"low half all ones", -1, true, 0, K_FILE_BEGIN, 0xFFFFFFFFu, 0, K_ERROR_SUCCESS, 0xFFFFFFFFll},
      {"64-bit before the start", 0, true, -1, K_FILE_BEGIN, kInvalid, -1, K_ERROR_NEGATIVE_SEEK, 4},
      {"no such method", 0, false, 0, 3, kInvalid, 0, K_ERROR_INVALID_PARAMETER, 4},
  };
  for (const SeekCase& c : cases) {
    SCOPED_TRACE(c.name);
    // One path serves every row; rewriting it resets the content to 10 bytes each time.
    const std::string path = folder / "seek";
    WriteTextFile(path, "0123456789");
    KHANDLE file = Open(path, K_GENERIC_READ, K_FILE_SHARE_READ, K_OPEN_EXISTING);
    ASSERT_NE(K_INVALID_HANDLE_VALUE, file);
    // Moves to the common start of 4, so K_FILE_CURRENT rows are relative to it.
    ASSERT_EQ(4u, SetFilePointer(file, 4, nullptr, K_FILE_BEGIN));
    SpoilLastError();
    KLONG high = c.high;
    EXPECT_EQ(c.result, SetFilePointer(file, c.distance, c.withHigh ? &high : nullptr, c.method));
    EXPECT_EQ(c.lastError, GetLastError());
    if (c.withHigh) {
      EXPECT_EQ(c.highAfter, high);
    }
    KLONG hereHigh = 0;
    // A zero move from the current position, with a high pointer, reads the position back as two
    // halves without moving it.
    const KDWORD hereLow = SetFilePointer(file, 0, &hereHigh, K_FILE_CURRENT);
    EXPECT_EQ(c.positionAfter,
              static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(hereHigh)) << 32) | hereLow));
    EXPECT_TRUE(CloseHandle(file));
  }
}

// Files beyond 4 GiB (sparse here): the high halves carry the rest, and a
// position that needs them fails without them.
TEST_F(FileCalls, SizesAndPositionsBeyondThirtyTwoBits) {
  const std::string path = folder / "big";
  KHANDLE file = Open(path, kReadWrite, 0, K_CREATE_NEW);
  ASSERT_NE(K_INVALID_HANDLE_VALUE, file);
  // High 1 and low 1 place the pointer at 0x100000001; the one-byte write then makes the size
  // 0x100000002, which is low 2 and high 1.
  KLONG high = 1;
  ASSERT_EQ(1u, SetFilePointer(file, 1, &high, K_FILE_BEGIN));
  KDWORD written = 0;
  ASSERT_TRUE(WriteFile(file, "z", 1, &written, nullptr));
  KDWORD sizeHigh = 0;
  EXPECT_EQ(2u, GetFileSize(file, &sizeHigh));
  EXPECT_EQ(1u, sizeHigh);
  // The end lies beyond 32 bits, so without a high pointer the seek must fail with
  // K_ERROR_INVALID_PARAMETER.
  EXPECT_EQ(K_INVALID_SET_FILE_POINTER, SetFilePointer(file, 0, nullptr, K_FILE_END));
  EXPECT_EQ(K_ERROR_INVALID_PARAMETER, GetLastError());
  EXPECT_TRUE(CloseHandle(file));
}

TEST_F(FileCalls, StaleAndForeignHandlesAreRefused) {
  const std::string path = folder / "file";
  KHANDLE file = Open(path, kReadWrite, 0, K_CREATE_NEW);
  ASSERT_NE(K_INVALID_HANDLE_VALUE, file);
  K_WIN32_FIND_DATAA data;
  KHANDLE find = FindFirstFileA(path.c_str(), &data);
  ASSERT_NE(K_INVALID_HANDLE_VALUE, find);
  // Each kind of handle is closed by its own call only.
  EXPECT_FALSE(CloseHandle(find));
  EXPECT_EQ(K_ERROR_INVALID_HANDLE, GetLastError());
  EXPECT_FALSE(FindClose(file));
  EXPECT_EQ(K_ERROR_INVALID_HANDLE, GetLastError());
  EXPECT_TRUE(FindClose(find));
  EXPECT_TRUE(CloseHandle(file));

  char buffer[4];
  KDWORD count = 5;
  KDWORD high = 0;
  // Refused handles: the file handle already closed above, K_INVALID_HANDLE_VALUE, null, and a
  // plain integer cast to a handle that no call here produced.
  const KHANDLE refused[] = {file, K_INVALID_HANDLE_VALUE, nullptr,
                             reinterpret_cast<KHANDLE>(static_cast<intptr_t>(0x7ffc))};
  for (KHANDLE handle : refused) {
    EXPECT_FALSE(CloseHandle(handle));
    // The error code is checked only after CloseHandle and SetFilePointer; the other calls are
    // checked for failure alone.
    EXPECT_EQ(K_ERROR_INVALID_HANDLE, GetLastError());
    EXPECT_FALSE(ReadFile(handle, buffer, sizeof buffer, &count, nullptr));
    // count was preset to 5; a refused read must zero it.
    EXPECT_EQ(0u, count);
    EXPECT_FALSE(WriteFile(handle, buffer, sizeof buffer, &count, nullptr));
    EXPECT_EQ(K_INVALID_FILE_SIZE, GetFileSize(handle, &high));
    EXPECT_EQ(K_INVALID_SET_FILE_POINTER, SetFilePointer(handle, 0, nullptr, K_FILE_BEGIN));
    EXPECT_EQ(K_ERROR_INVALID_HANDLE, GetLastError());
  }
  // find was closed above, so a second FindClose on it is refused.
  EXPECT_FALSE(FindClose(find));
  EXPECT_EQ(K_ERROR_INVALID_HANDLE, GetLastError());
}

TEST_F(FileCalls, TransfersWithoutACountAreRefused) {
  KHANDLE file = Open(folder / "file", kReadWrite, 0, K_CREATE_NEW);
  ASSERT_NE(K_INVALID_HANDLE_VALUE, file);
  char buffer[4] = {};
  // A null count pointer is refused even though the buffer and length are valid.
  EXPECT_FALSE(WriteFile(file, buffer, sizeof buffer, nullptr, nullptr));
  EXPECT_EQ(K_ERROR_INVALID_PARAMETER, GetLastError());
  EXPECT_FALSE(ReadFile(file, buffer, sizeof buffer, nullptr, nullptr));
  EXPECT_EQ(K_ERROR_INVALID_PARAMETER, GetLastError());
  KDWORD count = 0;
  // A null buffer with a nonzero length is refused as well.
  EXPECT_FALSE(ReadFile(file, nullptr, 4, &count, nullptr));
  EXPECT_EQ(K_ERROR_INVALID_PARAMETER, GetLastError());
  EXPECT_TRUE(CloseHandle(file));
}

// A second open succeeds only if the first handle shares the access it asks for and it shares the
// access the first already holds.
struct SharingCase {
  const char* name;
  KDWORD firstAccess, firstShare, secondAccess, secondShare;
  bool secondOpens;
};

TEST_F(FileCalls, OpenHandlesShareOnlyWhatTheyAllow) {
  const KDWORD r = K_GENERIC_READ, w = K_GENERIC_WRITE;
  const KDWORD sr = K_FILE_SHARE_READ, sw = K_FILE_SHARE_WRITE;
  // For example, the third row fails because the reader does not share writes while a writer is
  // open; the fourth adds write sharing and opens.
  const SharingCase cases[] = {
      {"two readers sharing reads", r, sr, r, sr, true},
      {"a writer beside a reader that shares only reads", r, sr, w, sr | sw, false},
      {"a reader beside a writer that shares reads, not sharing writes", w, sr, r, sr, false},
      {"a reader sharing writes beside a writer sharing reads", w, sr, r, sr | sw, true},
      {"anything beside an unshared open", r, 0, r, sr | sw, false},
  };
  for (const SharingCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder / "shared";
    WriteTextFile(path, "old");
    KHANDLE first = Open(path, c.firstAccess, c.firstShare, K_OPEN_EXISTING);
    ASSERT_NE(K_INVALID_HANDLE_VALUE, first);
    KHANDLE second = Open(path, c.secondAccess, c.secondShare, K_OPEN_EXISTING);
    if (c.secondOpens) {
      EXPECT_NE(K_INVALID_HANDLE_VALUE, second);
      EXPECT_TRUE(CloseHandle(second));
    } else {
      EXPECT_EQ(K_INVALID_HANDLE_VALUE, second);
      EXPECT_EQ(K_ERROR_SHARING_VIOLATION, GetLastError());
    }
    EXPECT_TRUE(CloseHandle(first));
  }
  // A refused overwrite leaves the text alone.
  const std::string path = folder / "kept";
  WriteTextFile(path, "old");
  KHANDLE reader = Open(path, r, sr, K_OPEN_EXISTING);
  ASSERT_NE(K_INVALID_HANDLE_VALUE, reader);
  // CREATE_ALWAYS needs write access that the reader does not share, so it is refused before
  // truncating anything.
  EXPECT_EQ(K_INVALID_HANDLE_VALUE, Open(path, w, sr, K_CREATE_ALWAYS));
  EXPECT_EQ(K_ERROR_SHARING_VIOLATION, GetLastError());
  EXPECT_EQ("old", ReadTextFile(path));
  EXPECT_TRUE(CloseHandle(reader));
}

TEST_F(FileCalls, OpenFilesAreDeletedOrMovedOnlyWithDeleteSharing) {
  const std::string path = folder / "open";
  const std::string moved = folder / "moved";
  WriteTextFile(path, "text");
  KHANDLE file = Open(path, K_GENERIC_READ, K_FILE_SHARE_READ, K_OPEN_EXISTING);
  ASSERT_NE(K_INVALID_HANDLE_VALUE, file);
  // The reader did not share delete, so both delete and move are refused while it is open.
  EXPECT_FALSE(DeleteFileA(path.c_str()));
  EXPECT_EQ(K_ERROR_SHARING_VIOLATION, GetLastError());
  EXPECT_FALSE(MoveFileA(path.c_str(), moved.c_str()));
  EXPECT_EQ(K_ERROR_SHARING_VIOLATION, GetLastError());
  EXPECT_TRUE(CloseHandle(file));

  file = Open(path, K_GENERIC_READ, K_FILE_SHARE_READ | K_FILE_SHARE_DELETE, K_OPEN_EXISTING);
  ASSERT_NE(K_INVALID_HANDLE_VALUE, file);
  // With K_FILE_SHARE_DELETE the open file can be moved and then deleted, and its handle still
  // closes afterwards.
  EXPECT_TRUE(MoveFileA(path.c_str(), moved.c_str()));
  EXPECT_TRUE(DeleteFileA(moved.c_str()));
  EXPECT_TRUE(CloseHandle(file));
  EXPECT_FALSE(Exists(moved));
}

// The backup of a model file is made by a move that must never replace a
// backup already there.
TEST_F(FileCalls, MoveFileNeverReplacesAnExistingTarget) {
  const std::string model = folder / "model.txt";
  const std::string backup = folder / "model.res";
  WriteTextFile(model, "second");
  WriteTextFile(backup, "first");
  // The existing backup blocks the move, and neither file's text changes.
  EXPECT_FALSE(MoveFileA(model.c_str(), backup.c_str()));
  EXPECT_EQ(K_ERROR_ALREADY_EXISTS, GetLastError());
  EXPECT_EQ("second", ReadTextFile(model));
  EXPECT_EQ("first", ReadTextFile(backup));

  ASSERT_TRUE(DeleteFileA(backup.c_str()));
  EXPECT_FALSE(Exists(backup));
  std::string windowsStyle = model;
  // Rewrites every '/' as '\\' to check that the source path is taken with Windows separators.
  for (char& ch : windowsStyle) ch = ch == '/' ? '\\' : ch;
  SpoilLastError();
  EXPECT_TRUE(MoveFileA(windowsStyle.c_str(), backup.c_str()));
  EXPECT_EQ(K_ERROR_SUCCESS, GetLastError());
  EXPECT_FALSE(Exists(model));
  EXPECT_EQ("second", ReadTextFile(backup));
  // Into a folder that is not there.
  EXPECT_FALSE(MoveFileA(backup.c_str(), (folder / "nodir/model.txt").c_str()));
  EXPECT_EQ(K_ERROR_PATH_NOT_FOUND, GetLastError());
}

// A new model text takes the old file's place in one step.
TEST_F(FileCalls, MoveFileExReplacesAFileButNotAFolderNorAnOpenFile) {
  const std::string model = folder / "model.txt";
  const std::string side = folder / "model.txt.tmp";
  WriteTextFile(model, "old");
  WriteTextFile(side, "new");
  EXPECT_FALSE(MoveFileExA(side.c_str(), model.c_str(), 0));  // as MoveFileA
  EXPECT_EQ(K_ERROR_ALREADY_EXISTS, GetLastError());

  // Held open without delete sharing, the file replaced stays.
  KHANDLE held = Open(model, K_GENERIC_READ, K_FILE_SHARE_READ | K_FILE_SHARE_WRITE, K_OPEN_EXISTING);
  ASSERT_NE(K_INVALID_HANDLE_VALUE, held);
  EXPECT_FALSE(MoveFileExA(side.c_str(), model.c_str(), K_MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(K_ERROR_SHARING_VIOLATION, GetLastError());
  EXPECT_TRUE(CloseHandle(held));
  EXPECT_EQ("old", ReadTextFile(model));

  SpoilLastError();
  EXPECT_TRUE(MoveFileExA(side.c_str(), model.c_str(), K_MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(K_ERROR_SUCCESS, GetLastError());
  EXPECT_EQ("new", ReadTextFile(model));
  EXPECT_FALSE(Exists(side));

  const std::string sub = folder / "sub";
  std::filesystem::create_directory(sub);
  // A folder target is not replaced even with the replace flag; K_ERROR_ACCESS_DENIED is reported
  // and the source stays in place.
  EXPECT_FALSE(MoveFileExA(model.c_str(), sub.c_str(), K_MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(K_ERROR_ACCESS_DENIED, GetLastError());
  EXPECT_EQ("new", ReadTextFile(model));
}

TEST_F(FileCalls, DeleteFileRemovesFilesButNotFolders) {
  const std::string path = folder / "gone";
  WriteTextFile(path, "x");
  SpoilLastError();
  EXPECT_TRUE(DeleteFileA(path.c_str()));
  EXPECT_EQ(K_ERROR_SUCCESS, GetLastError());
  EXPECT_FALSE(Exists(path));
  std::filesystem::create_directory(folder / "sub");
  // A folder is refused with K_ERROR_ACCESS_DENIED and stays in place.
  EXPECT_FALSE(DeleteFileA((folder / "sub").c_str()));
  EXPECT_EQ(K_ERROR_ACCESS_DENIED, GetLastError());
  EXPECT_TRUE(Exists(folder / "sub"));
}

TEST_F(FileCalls, FindFirstFileDescribesTheNamedFile) {
  const std::string path = folder / "W38.ui";
  WriteTextFile(path, "12345");
  K_WIN32_FIND_DATAA data;
  // Filling the record with 0x55 shows any field the call fails to write, such as the short name
  // that must come back empty.
  memset(&data, 0x55, sizeof data);
  KHANDLE find = FindFirstFileA(path.c_str(), &data);
  ASSERT_NE(K_INVALID_HANDLE_VALUE, find);
  EXPECT_STREQ("W38.ui", data.cFileName);
  EXPECT_STREQ("", data.cAlternateFileName);
  EXPECT_EQ(K_FILE_ATTRIBUTE_NORMAL, data.dwFileAttributes);
  EXPECT_EQ(5u, data.nFileSizeLow);
  EXPECT_EQ(0u, data.nFileSizeHigh);
  // Written after 2001 (tick count 0x01C0... in the high half).
  EXPECT_GT(data.ftLastWriteTime.dwHighDateTime, 0x01C00000u);
  EXPECT_TRUE(FindClose(find));

  std::filesystem::create_directory(folder / "Blocks");
  find = FindFirstFileA((folder / "Blocks").c_str(), &data);
  ASSERT_NE(K_INVALID_HANDLE_VALUE, find);
  EXPECT_EQ(K_FILE_ATTRIBUTE_DIRECTORY, data.dwFileAttributes);
  EXPECT_TRUE(FindClose(find));

  // Patterns are not offered, and a name ending in a separator names no file.
  EXPECT_EQ(K_INVALID_HANDLE_VALUE, FindFirstFileA((folder / "*.ui").c_str(), &data));
  EXPECT_EQ(K_ERROR_INVALID_NAME, GetLastError());
  EXPECT_EQ(K_INVALID_HANDLE_VALUE, FindFirstFileA((folder / "Blocks/").c_str(), &data));
  EXPECT_EQ(K_ERROR_FILE_NOT_FOUND, GetLastError());
  // A null record pointer is refused with K_ERROR_INVALID_PARAMETER.
  EXPECT_EQ(K_INVALID_HANDLE_VALUE, FindFirstFileA(path.c_str(), nullptr));
  EXPECT_EQ(K_ERROR_INVALID_PARAMETER, GetLastError());
}

}  // namespace
