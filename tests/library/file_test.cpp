// Files through the host's full-path service.
#include <climits>
#include <cstring>
#include <filesystem>
#include <vector>

#include "library/file.h"
#include "platform/kernel.h"
#include "testhost/faults.h"
#include "testhost/paths.h"
#include "tests/library/library_fixture.h"

namespace library_test {
namespace {

using testhost::fileExists;
using testhost::macroFolder;

class FileTest : public LibraryTest {
 protected:
  std::string Scheme(const std::string& name) {
    return testhost::testRoot() + "/scheme/" + name;
  }
  std::string Disk(const std::string& path) {
    std::string bytes;
    EXPECT_TRUE(testhost::readFile(path, &bytes)) << path;
    return bytes;
  }
  void Sparse(const std::string& path, uint64_t size) {
    ASSERT_TRUE(testhost::writeFile(path, ""));
    std::error_code ec;
    std::filesystem::resize_file(path, size, ec);
    ASSERT_FALSE(ec) << ec.message();
  }
};

TEST_F(FileTest, WholeFileRoundTripInChunks) {
  // Two full chunks and one byte, in a pattern that shows a misplaced chunk.
  const int n = W38_File::kChunk * 2 + 1;
  std::string data(static_cast<size_t>(n), 0);
  for (int k = 0; k < n; ++k) data[k] = static_cast<char>((k * 7 + k / 4093) & 0xFF);
  W38_File f;
  testhost::clearFileCalls();
  ASSERT_TRUE(f.WriteWhole("$ZEL$\\big.bin", data.data(), n));
  EXPECT_EQ(f.handle, K_INVALID_HANDLE_VALUE);
  EXPECT_TRUE(Disk(macroFolder("$ZEL$") + "/big.bin") == data);
  int size = -1;
  char* back = f.ReadWhole("$ZEL$/big.bin", &size, false);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(size, n);
  EXPECT_EQ(std::memcmp(back, data.data(), data.size()), 0);
  EXPECT_EQ(f.handle, K_INVALID_HANDLE_VALUE);
  Services.zelFree(back);
  // Each system call moves at most one chunk.
  const std::vector<uint32_t> chunks = {W38_File::kChunk, W38_File::kChunk, 1};
  for (testhost::FileCall call : {testhost::FileCall::Write, testhost::FileCall::Read}) {
    std::vector<uint32_t> sizes;
    for (const testhost::FileCallRecord& r : testhost::fileCalls(call)) sizes.push_back(r.bytes);
    EXPECT_EQ(sizes, chunks);
  }
}

TEST_F(FileTest, ReadWholeFailures) {
  struct Case {
    const char* what;
    const char* name;
  } cases[] = {
      {"missing file", "missing.mdl"},
      {"unknown macro", "$NOWHERE$\\a.mdl"},
      {"empty name", ""},
      {"folder", "$ZEL$"},
  };
  for (const Case& c : cases) {
    W38_File f;
    int size = 5;
    uint64_t live = h.liveBlockCount();
    EXPECT_EQ(f.ReadWhole(c.name, &size, true), nullptr) << c.what;
    EXPECT_EQ(size, 0) << c.what;
    EXPECT_EQ(h.liveBlockCount(), live) << c.what;
    EXPECT_EQ(f.handle, K_INVALID_HANDLE_VALUE) << c.what;
  }
  // No room for the contents (the full name is the first allocation).
  W38_File f;
  ASSERT_TRUE(f.WriteText("a.mdl", "text", 0));
  int size = 5;
  uint64_t live = h.liveBlockCount();
  h.failNthAllocation(2);
  EXPECT_EQ(f.ReadWhole("a.mdl", &size, false), nullptr);
  EXPECT_EQ(size, 0);
  EXPECT_EQ(h.liveBlockCount(), live);
  EXPECT_EQ(f.handle, K_INVALID_HANDLE_VALUE);
}

TEST_F(FileTest, UnresolvedNameMakesNoFile) {
  h.recordEvents();
  testhost::failFullPath("model.mdl");
  W38_File f;
  EXPECT_FALSE(f.WriteText("model.mdl", "text", 0));
  EXPECT_FALSE(fileExists(Scheme("model.mdl")));
  EXPECT_EQ(h.eventCount("zelGetFullFilePath"), 1u);
}

TEST_F(FileTest, EmptyFile) {
  W38_File f;
  ASSERT_TRUE(f.WriteText("empty.mdl", "", 0));
  EXPECT_TRUE(fileExists(Scheme("empty.mdl")));
  int size = -1;
  char* withNul = f.ReadWhole("empty.mdl", &size, true);
  ASSERT_NE(withNul, nullptr);
  EXPECT_EQ(size, 0);
  EXPECT_EQ(withNul[0], 0);
  Services.zelFree(withNul);
  size = -1;
  char* bare = f.ReadWhole("empty.mdl", &size, false);
  ASSERT_NE(bare, nullptr);  // the allocator's block for zero bytes
  EXPECT_TRUE(h.isLiveBlock(bare));
  EXPECT_EQ(size, 0);
  Services.zelFree(bare);
}

TEST_F(FileTest, WritesAndTruncates) {
  W38_File f;
  ASSERT_TRUE(f.WriteText("t.mdl", "line1\r\nline2\0hidden", 0));
  EXPECT_EQ(Disk(Scheme("t.mdl")), "line1\r\nline2");
  ASSERT_TRUE(f.WriteText("t.mdl", "abcdef", 3));
  EXPECT_EQ(Disk(Scheme("t.mdl")), "abc");
  ASSERT_TRUE(f.WriteWhole("t.mdl", nullptr, 10));
  EXPECT_EQ(Disk(Scheme("t.mdl")), "");
  // Appending goes to the end of what is there.
  ASSERT_TRUE(f.WriteText("t.mdl", "ab", 0));
  ASSERT_TRUE(f.OpenAppend("t.mdl"));
  EXPECT_TRUE(f.WriteExact("cd", 2));
  f.Close();
  EXPECT_EQ(Disk(Scheme("t.mdl")), "abcd");
}

TEST_F(FileTest, WriteIntoAFolderThatCannotBeWritten) {
  // A file where a folder should be: no one, not even root, can write there.
  ASSERT_TRUE(testhost::writeFile(Scheme("plain"), "x"));
  W38_File f;
  EXPECT_FALSE(f.WriteText("plain\\model.mdl", "text", 0));
  EXPECT_FALSE(f.WriteWhole("plain\\model.mdl", nullptr, 0));
  EXPECT_EQ(f.handle, K_INVALID_HANDLE_VALUE);
  EXPECT_FALSE(f.OpenRead("plain\\model.mdl"));
}

TEST_F(FileTest, HandleLevelTransfers) {
  W38_File f;
  int count = 4;
  char buf[8] = {};
  EXPECT_FALSE(f.Read(buf, &count));  // closed
  EXPECT_EQ(count, 4);
  count = 0;
  EXPECT_TRUE(f.Read(buf, &count));  // nothing asked: fine even when closed
  count = -1;
  EXPECT_FALSE(f.Write(buf, &count));
  ASSERT_TRUE(f.WriteText("r.mdl", "xyz", 0));
  ASSERT_TRUE(f.OpenRead("r.mdl"));
  count = 8;
  EXPECT_TRUE(f.Read(buf, &count));  // a short read is a success
  EXPECT_EQ(count, 3);
  EXPECT_STREQ(buf, "xyz");
  EXPECT_FALSE(f.ReadExact(buf, 1));  // at the end
  f.Close();
}

TEST_F(FileTest, GetSizeReportsSizesThatDoNotFitAnInt) {
  W38_File f;
  int size = 123, tooBig = 7;
  EXPECT_FALSE(f.GetSize(&size, &tooBig));  // closed
  EXPECT_EQ(tooBig, 7);
  struct Case {
    const char* what;
    uint64_t bytes;
    bool ok;
  } cases[] = {
      {"5 GiB", 5ull << 30, false},
      {"3 GiB, beyond an int", 3ull << 30, false},
      {"largest int", static_cast<uint64_t>(INT_MAX), true},
      // The low half reads as INVALID_FILE_SIZE: a size, told from a failure
      // only because GetSize clears the stale error before it asks.
      {"4 GiB - 1", 0xFFFFFFFFull, false},
      {"8 GiB - 1", 0x1FFFFFFFFull, false},
  };
  for (const Case& c : cases) {
    Sparse(Scheme("s.bin"), c.bytes);
    ASSERT_TRUE(f.OpenRead("s.bin")) << c.what;
    size = -1;
    tooBig = 7;
    SetLastError(K_ERROR_ACCESS_DENIED);  // left by an earlier call
    EXPECT_EQ(f.GetSize(&size, &tooBig), c.ok) << c.what;
    EXPECT_EQ(tooBig, c.ok ? 0 : 1) << c.what;
    if (c.ok) {
      EXPECT_EQ(size, INT_MAX);
    }
    f.Close();
    // Such files are never read with a wrapped size, nor one that leaves
    // no room for the terminating zero: the full name is all that is
    // allocated.
    uint64_t requests = h.allocationCount();
    EXPECT_EQ(f.ReadWhole("s.bin", &size, true), nullptr) << c.what;
    EXPECT_EQ(h.allocationCount(), requests + 1) << c.what;
  }
}

}  // namespace
}  // namespace library_test
