// The stand-in's files on the system (testhost/folders.h), the same on
// every system: a temporary folder of its own, its whole tree removed (a
// read-only file and nested folders included, a file left alone), names
// told full or relative as the system takes them.
#include <filesystem>
#include <string>

#include "testhost/folders.h"
#include "testhost/gtest/host_test.h"
#include "testhost/paths.h"

namespace testhost {
namespace {

TEST(FoldersTest, ATemporaryFolderIsNewAndItsWholeTreeGoes) {
  std::string first, second, why;
  ASSERT_TRUE(makeTemporaryFolder("w38-folders-", &first, &why)) << why;
  ASSERT_TRUE(makeTemporaryFolder("w38-folders-", &second, &why)) << why;
  EXPECT_NE(first, second);
  EXPECT_TRUE(isFullPath(first)) << first;
  EXPECT_NE(first.find("w38-folders-"), std::string::npos);
  ASSERT_TRUE(writeFile(first + "/a/b/c/deep.txt", "deep"));
  ASSERT_TRUE(writeFile(first + "/a/kept.bin", std::string("\0\r\n\x1a", 4)));
  std::string back;
  ASSERT_TRUE(readFile(first + "/a/kept.bin", &back));
  EXPECT_EQ(back, std::string("\0\r\n\x1a", 4));  // byte for byte: no text mode
  ASSERT_TRUE(writeFile(first + "/readonly.txt", "r"));
  std::error_code ec;
  std::filesystem::permissions(first + "/readonly.txt", std::filesystem::perms::owner_read, ec);
  ASSERT_FALSE(ec) << ec.message();
  // A file is no folder: left alone.
  EXPECT_FALSE(removeFolderTree((first + "/readonly.txt").c_str()));
  EXPECT_TRUE(pathExists(first + "/readonly.txt"));
  EXPECT_TRUE(removeFolderTree(first.c_str()));
  EXPECT_FALSE(pathExists(first));
  EXPECT_TRUE(removeFolderTree(second.c_str()));
  EXPECT_FALSE(removeFolderTree(second.c_str()));  // gone already
}

TEST(FoldersTest, AWholeFileWriteReplacesAndNamesWhatFailed) {
  std::string folder, why;
  ASSERT_TRUE(makeTemporaryFolder("w38-folders-", &folder, &why)) << why;
  const std::string file = folder + "/f.txt";
  ASSERT_TRUE(writeWholeFile(file, "a longer first text", &why)) << why;
  ASSERT_TRUE(writeWholeFile(file, "short", &why)) << why;
  std::string back;
  ASSERT_TRUE(readFile(file, &back));
  EXPECT_EQ(back, "short");
  const std::string missing = folder + "/no/such/folder/f.txt";
  EXPECT_FALSE(writeWholeFile(missing, "x", &why));
  EXPECT_EQ(why.rfind(missing + ": ", 0), 0u) << why;
  EXPECT_TRUE(removeFolderTree(folder.c_str()));
}

TEST(FoldersTest, FullPathsAreTheSystemsOwn) {
  std::string root, why;
  ASSERT_TRUE(makeTemporaryFolder("w38-folders-", &root, &why)) << why;
  EXPECT_TRUE(isFullPath(root));
  EXPECT_TRUE(isFullPath("/"));
  for (const char* relative : {"", "a/b", "./a", "../a", "a:b"}) EXPECT_FALSE(isFullPath(relative)) << relative;
  // A name the way the system writes a full one is one on that system only:
  // "C:/..." on Windows, "/..." on POSIX; both start the folder tree's name.
  EXPECT_EQ(isFullPath("C:/data"), root[0] != '/');
  EXPECT_TRUE(removeFolderTree(root.c_str()));
}

}  // namespace
}  // namespace testhost
