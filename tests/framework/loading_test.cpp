// Loading a model library into the host: binding of the services, the
// huge double, the five registrations, a refused binding, and unloading.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/framework/probe_test.h"

namespace {

const char* const kFunctionNames[5] = {
    "OKV.W38.UserFuncTransfer.IsFuncSource",
    "OKV.W38.UserFuncTransfer.AcceptFunction",
    "OKV.W38.UserFuncTransfer.AcceptParameter",
    "OKV.W38.UserFuncTransfer.IsParameterTransferredWithFunc",
    "OKV.W38.UserFuncTransfer.CheckParamTransfer",
};

// The host events of the binding step, in order.
std::vector<std::string> LoadSteps(const testhost::Host& h) {
  std::vector<std::string> steps;
  for (const testhost::Event& e : h.events()) {
    if (e.what == "zelGetHugeDouble") steps.push_back(e.what);
    if (e.what == "zelRegisterFunction") steps.push_back(e.text);
    if (e.what == "zelIncompatibleDll") steps.push_back(e.what);
  }
  return steps;
}

using LoadingTest = ProbeTest;

TEST_F(LoadingTest, BindsThenFetchesHugeDoubleThenRegistersFiveFunctionsInOrder) {
  h.recordEvents();
  h.setHugeDouble(3.5e250);
  testhost::Library* lib = Load(PROBE_ARGMAX4_PATH);
  ASSERT_NE(lib, nullptr);
  const std::vector<std::string> expected = {
      "zelGetHugeDouble", kFunctionNames[0], kFunctionNames[1],
      kFunctionNames[2], kFunctionNames[3], kFunctionNames[4]};
  EXPECT_EQ(LoadSteps(h), expected);
  EXPECT_EQ(h.totalServiceCalls(), 6u);
  EXPECT_EQ(h.incompatibleDllCalls(), 0);

  // A block copies the process-wide ids and sees the host's huge double.
  Probe4* p = Object<Probe4>(Created(lib, "argmax4-model"));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->hugeAtCreate, 3.5e250);
  const zelbmodFunction* ids[5] = {&p->f0, &p->f1, &p->f2, &p->f3, &p->f4};
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(ids[k]->id, h.functionId(kFunctionNames[k])) << kFunctionNames[k];
    EXPECT_EQ(ids[k]->state, 1);
  }
}

class MissingServiceTest : public LoadingTest,
                           public ::testing::WithParamInterface<const char*> {};

TEST_P(MissingServiceTest, TellsTheHostOnceAndDoesNothingElse) {
  h.recordEvents();
  h.hideService(GetParam());
  EXPECT_EQ(h.loadLibrary(PROBE_ARGMAX4_PATH), nullptr);  // the host refuses it
  EXPECT_EQ(h.incompatibleDllCalls(), 1);
  EXPECT_EQ(LoadSteps(h), std::vector<std::string>{"zelIncompatibleDll"});
  EXPECT_EQ(h.totalServiceCalls(), 1u);
}

INSTANTIATE_TEST_SUITE_P(FirstAndLast, MissingServiceTest,
                         ::testing::Values("zelServiceVersion",
                                           "zelNetGetServerStationConnIndex"));

// With zelIncompatibleDll missing too the host is never told, keeps the
// library and calls it: every call must then leave the host alone (the
// entries of the missing services are null) and answer 0.
TEST_F(LoadingTest, UnboundLibraryMakesNoHostCallAndAnswersZero) {
  h.hideService("zelIncompatibleDll");
  h.hideService("zelFree");
  testhost::Library* lib = Load(PROBE_ARGMAX4_PATH);
  ASSERT_NE(lib, nullptr);
  EXPECT_EQ(h.totalServiceCalls(), 0u);

  testhost::Block* b = h.createBlock(lib, *testhost::builtinBlockType("argmax4-model"));
  std::string sig = testhost::builtinBlockType("argmax4-model")->signature;
  std::string wrong = "{S}";
  std::string saved = "zelbmodsetupparameters begin var count 3 end";
  FunctionCallData call{h.functionId(kFunctionNames[0]), nullptr};
  struct Case {
    int32_t mode;
    void* ext;
  } cases[] = {{0, nullptr},   {4, &sig[0]},   {4, &wrong[0]}, {2, nullptr},
               {15, &call},    {51, &saved[0]}, {53, nullptr}, {18, nullptr},
               {33, nullptr},  {1, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    int32_t result = -1;
    FpWords caller;
    const FpWords after =
        FpAfterCall([&] { result = h.call(b, c.mode, c.ext); }, &caller);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(h.blockData(b)->ModelObject, nullptr);
    ExpectCallerFpBack(caller, after);  // the guard still runs
  }
  EXPECT_EQ(h.totalServiceCalls(), 0u);
  EXPECT_TRUE(h.savedText(b).empty());
}

// Reasons other than process attach, as the loader may send them at any
// time: with a service now hidden, a binding attempt would tell the host.
TEST_F(LoadingTest, ThreadAndDetachReasonsDoNothing) {
  testhost::Library* lib = Load(PROBE_ARGMAX4_PATH);
  ASSERT_NE(lib, nullptr);
  testhost::Block* b = Created(lib, "argmax4-model");
  h.hideService("zelServiceVersion");
  const uint64_t callsBefore = h.totalServiceCalls();
  ProbeEntryCalls calls{{2, 3, 0}, {0, 0, 0}};
  h.call(b, kProbeLibraryEntry, &calls);
  EXPECT_EQ(calls.results[0], 1);
  EXPECT_EQ(calls.results[1], 1);
  EXPECT_EQ(calls.results[2], 1);
  EXPECT_EQ(h.totalServiceCalls(), callsBefore);
  EXPECT_EQ(h.incompatibleDllCalls(), 0);
  // The library still works after them.
  std::string sig = testhost::builtinBlockType("argmax4-model")->signature;
  EXPECT_EQ(h.call(b, 4, &sig[0]), 0);
  EXPECT_EQ(Object<Probe4>(b)->Count(ProbeOp::RegisterParams), 1);
}

TEST_F(LoadingTest, UnloadingCallsNoService) {
  testhost::Library* lib = Load(PROBE_ARGMAX4_PATH);
  ASSERT_NE(lib, nullptr);
  testhost::Block* b = Created(lib, "argmax4-model");
  h.destroyBlock(b);  // its providers held ids: releasing them calls nothing
  EXPECT_EQ(h.serviceCalls("zelUnregisterFuncProvider"), 0u);
  EXPECT_EQ(h.serviceCalls("zelUnsubscribeFromFuncProvider"), 0u);
  const uint64_t callsBefore = h.totalServiceCalls();
  ASSERT_TRUE(h.unloadLibrary(lib));
  EXPECT_EQ(h.totalServiceCalls(), callsBefore);
}

}  // namespace
