// The runner as a process whose C allocator fails (failing_alloc.c,
// preloaded into a w38-run child): where the stand-in's knobs cannot reach,
// the process's start and exit and the system's loader. Each run that had
// an allocation fail ends as the runner out of memory (exit 5, the line
// last) or, when what failed was not needed, as the good run; never by a
// signal, never with another code, never with the stand-in's folder left.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/tools/preloaded_runs.h"
#include "tools/runner.h"

namespace runner_test {
namespace {

struct Outcome {
  int code = -1;  // 128 + the signal that ended it
  std::string out, err;
  uint64_t made = 0;  // allocations of the process
  bool folderLeft = false;
};

class CAllocatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/w38-c-alloc-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    std::filesystem::create_directory(dir_ + "/tmp");
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // w38-run with args, its n-th allocation failed (0: none), or every one
  // from the n-th on; bounded in time like every child of the sweep.
  Outcome Run(std::vector<std::string> args, uint64_t n, bool onward) {
    Outcome r;
    RunPreloaded(
        1, 1, kBoundSeconds,
        [&](size_t, size_t) {
          PreloadedRun run;
          run.args = args;
          run.tmp = dir_ + "/tmp";
          run.outPath = dir_ + "/out";
          run.errPath = dir_ + "/err";
          run.countPath = dir_ + "/count";
          run.failAt = n;
          run.onward = onward;
          return run;
        },
        [&](size_t, size_t, const PreloadedEnd& end) {
          if (!end.started) return;
          r.code = end.signal ? 128 + end.signal : end.code;
          r.out = end.out;
          r.err = end.err;
          r.made = end.calls;
        });
    r.folderLeft = !std::filesystem::is_empty(dir_ + "/tmp");
    return r;
  }

  static constexpr double kBoundSeconds = 120;
  std::string dir_;
};

// Exit 5, nothing listed, and last the runner's out-of-memory line or the
// block's own out-of-memory stop (its message ends "Out of memory (code)").
bool EndedOutOfMemory(const Outcome& r) {
  if (r.code != w38run::kExitStopped || !r.out.empty() || r.err.empty() || r.err.back() != '\n') return false;
  const size_t start = r.err.rfind('\n', r.err.size() - 2) + 1;
  const std::string last = r.err.substr(start);
  return last == w38run::kOutOfMemoryLine || last.compare(0, 17, "  Out of memory (") == 0;
}

// Memory gone for good from the n-th allocation on: at the process's start
// (before the runner's first question to the stand-in), before the
// stand-in's folder is made (its removal at exit then has no state), and
// over the rest of a --describe, whose listing is then no listing.
TEST_F(CAllocatorTest, MemoryGoneForGoodEndsTheRunnerOutOfMemoryFromStartToExit) {
  const std::vector<std::string> describe = {"--describe", "argmax4-model"};
  const Outcome good = Run(describe, 0, false);
  ASSERT_EQ(good.code, 0) << good.err;
  ASSERT_GT(good.made, 100u);
  const uint64_t stride = good.made / 60 + 1;
  for (uint64_t n = 1; n <= good.made; n += n < 40 ? 1 : stride) {
    const Outcome r = Run(describe, n, true);
    EXPECT_TRUE(EndedOutOfMemory(r) || (r.code == 0 && r.out == good.out))
        << "from allocation " << n << " of " << good.made << ": exit " << r.code << "\n" << r.err;
    EXPECT_FALSE(r.folderLeft) << "from allocation " << n;
  }
}

// The loader's own allocations, each failed once: the library's file is
// there, so a loader that says it cannot open it had no memory, and the
// message says the file is there. They lie just behind what the runner
// does before it loads, which a file it refuses before loading shows (the
// count of such a run).
TEST_F(CAllocatorTest, ALoaderWithoutMemoryIsTheRunnerOutOfMemory) {
  const std::string libs = dir_ + "/libs", junk = dir_ + "/junk";
  std::filesystem::create_directories(libs);
  std::filesystem::create_directories(junk);
  std::filesystem::copy_file(DELIVERABLES_DIR "/argmax4-model.so", libs + "/argmax4-model.so");
  {
    FILE* f = std::fopen((junk + "/argmax4-model.so").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const std::string text = "not a library\n" + std::string(4096, '#');
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  const Outcome refused = Run({"--describe", "argmax4-model", "--lib-dir", junk}, 0, false);
  ASSERT_EQ(refused.code, w38run::kExitSchemeError) << refused.err;
  const std::vector<std::string> describe = {"--describe", "argmax4-model", "--lib-dir", libs};
  const Outcome good = Run(describe, 0, false);
  ASSERT_EQ(good.code, 0) << good.err;
  bool loaderFailed = false, notOpened = false;
  for (uint64_t n = refused.made > 40 ? refused.made - 40 : 1; n < refused.made + 120; ++n) {
    const Outcome r = Run(describe, n, false);
    EXPECT_TRUE(EndedOutOfMemory(r) || (r.code == 0 && r.out == good.out))
        << "allocation " << n << ": exit " << r.code << "\n" << r.err;
    loaderFailed = loaderFailed || r.err.find("cannot load argmax4-model") != std::string::npos;
    // The loader then says the file is missing: the message says it is not.
    if (r.err.find("No such file or directory") != std::string::npos) {
      notOpened = true;
      EXPECT_NE(r.err.find("No such file or directory, though the file is there)"), std::string::npos)
          << "allocation " << n << ": " << r.err;
    }
  }
  EXPECT_TRUE(loaderFailed) << "no allocation of the loader was among those failed";
  EXPECT_TRUE(notOpened) << "the loader never failed to open the file for lack of memory";
}

}  // namespace
}  // namespace runner_test
