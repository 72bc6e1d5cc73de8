// A model library loaded into the stand-in host binds every service by
// name; two copies live side by side with state of their own; with a
// service hidden the binding fails and the host refuses the library.

#include <fstream>

#include "hostapi/services.h"
#include "testhost/folders.h"
#include "testhost/gtest/host_test.h"

namespace testhost {
namespace {

const char* const kFunctionNames[5] = {
    "OKV.W38.UserFuncTransfer.IsFuncSource", "OKV.W38.UserFuncTransfer.AcceptFunction",
    "OKV.W38.UserFuncTransfer.AcceptParameter",
    "OKV.W38.UserFuncTransfer.IsParameterTransferredWithFunc",
    "OKV.W38.UserFuncTransfer.CheckParamTransfer"};

// Private modes of the probe library.
enum : int32_t { kBoundEntries = 1000, kCount, kHugeDouble, kFunctionIds, kBound, kCopyText };

class LibraryTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    std::string why;
    ASSERT_TRUE(makeTemporaryFolder("w38-testhost-", &dir, &why)) << why;
  }
  void TearDown() override {
    HostTest::TearDown();
    removeFolderTree(dir.c_str());
  }
  // A copy of the probe library under its own name: a library of its own to
  // the loader, as two deliverables are.
  std::string Copy(const std::string& name) {
    std::string path = dir + "/" + name;
    std::ifstream in(W38_PROBE_LIBRARY, std::ios::binary);
    std::ofstream out(path, std::ios::binary);
    out << in.rdbuf();
    files.push_back(path);
    return path;
  }
  int32_t Call(Library* lib, int32_t mode, void* ext = nullptr) {
    return h.entryPoint(lib)(mode, nullptr, ext);
  }
  std::string dir;
  std::vector<std::string> files;
};

TEST_F(LibraryTest, BindsEveryServiceAndRegistersTheFiveFunctions) {
  h.recordEvents();
  h.setHugeDouble(3.25e300);
  Library* lib = h.loadLibrary(Copy("one.so"));
  ASSERT_NE(lib, nullptr) << h.lastLoadError();
  EXPECT_EQ(Call(lib, kBoundEntries), kZelServiceCount);
  EXPECT_EQ(Call(lib, kBound), 1);
  double huge = 0;
  Call(lib, kHugeDouble, &huge);
  EXPECT_EQ(huge, 3.25e300);
  int32_t ids[5] = {};
  Call(lib, kFunctionIds, ids);
  // The host saw one zelGetHugeDouble, then the five names in order.
  std::vector<std::string> seen;
  for (const Event& e : h.events())
    if (e.what == "zelGetHugeDouble" || e.what == "zelRegisterFunction")
      seen.push_back(e.what == "zelGetHugeDouble" ? "huge" : e.text);
  ASSERT_EQ(seen.size(), 6u);
  EXPECT_EQ(seen[0], "huge");
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(seen[k + 1], kFunctionNames[k]);
    EXPECT_EQ(ids[k], h.functionId(kFunctionNames[k]));
  }
  EXPECT_EQ(Call(lib, kCopyText, const_cast<char*>("\xcf\xf0\xe8 text")), 1);
  EXPECT_EQ(h.totalServiceCalls(), 8u);  // huge, five names, copy, free
  EXPECT_TRUE(h.unloadLibrary(lib));
  EXPECT_EQ(h.totalServiceCalls(), 8u);  // unloading calls no service
}

TEST_F(LibraryTest, TwoCopiesLiveSideBySideWithStateOfTheirOwn) {
  h.recordEvents();
  Library* a = h.loadLibrary(Copy("a.so"));
  Library* b = h.loadLibrary(Copy("b.so"));
  ASSERT_TRUE(a && b);
  EXPECT_NE(h.entryPoint(a), h.entryPoint(b));
  EXPECT_EQ(Call(a, kCount), 1);
  EXPECT_EQ(Call(a, kCount), 2);
  EXPECT_EQ(Call(b, kCount), 1);  // b's counter is its own
  int32_t idsA[5], idsB[5];
  Call(a, kFunctionIds, idsA);
  Call(b, kFunctionIds, idsB);
  for (int k = 0; k < 5; ++k) EXPECT_EQ(idsA[k], idsB[k]);  // one name, one id
  EXPECT_TRUE(h.unloadLibrary(a));
  EXPECT_EQ(Call(b, kCount), 2);  // b goes on after a is gone
  Library* again = h.loadLibrary(Copy("a2.so"));
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(Call(again, kCount), 1);  // a fresh load starts from scratch
  EXPECT_TRUE(h.unloadLibrary(b));
  EXPECT_TRUE(h.unloadLibrary(again));
  EXPECT_EQ(h.eventCount("load"), 3u);
  EXPECT_EQ(h.eventCount("unload"), 3u);
}

TEST_F(LibraryTest, AHiddenServiceMakesTheHostRefuseTheLibrary) {
  for (const char* hidden : {"zelServiceVersion", "zelNetGetServerStationConnIndex"}) {
    SCOPED_TRACE(hidden);
    h.reset();
    h.recordEvents();
    h.hideService(hidden);
    EXPECT_EQ(h.loadLibrary(Copy(std::string("hidden-") + hidden + ".so")), nullptr);
    EXPECT_EQ(h.incompatibleDllCalls(), 1);
    EXPECT_EQ(h.serviceCalls("zelGetHugeDouble"), 0u);
    EXPECT_EQ(h.serviceCalls("zelRegisterFunction"), 0u);
    EXPECT_EQ(h.eventCount("load-refused"), 1u);
    EXPECT_NE(h.lastLoadError().find("zelIncompatibleDll"), std::string::npos);
  }
  // With zelIncompatibleDll hidden too the library cannot tell the host:
  // no service is called at all.
  h.reset();
  h.hideService("zelAllocate");
  h.hideService("zelIncompatibleDll");
  Library* silent = h.loadLibrary(Copy("silent.so"));
  ASSERT_NE(silent, nullptr);
  EXPECT_EQ(h.totalServiceCalls(), 0u);
  EXPECT_EQ(Call(silent, kBound), 0);
  EXPECT_TRUE(h.unloadLibrary(silent));
}

TEST_F(LibraryTest, AFileThatIsNoLibraryIsRefused) {
  std::string path = dir + "/not-a-library.so";
  std::ofstream(path) << "text";
  files.push_back(path);
  EXPECT_EQ(h.loadLibrary(path), nullptr);
  EXPECT_FALSE(h.lastLoadError().empty());
  EXPECT_EQ(h.loadLibrary(dir + "/missing.so"), nullptr);
}

}  // namespace
}  // namespace testhost
