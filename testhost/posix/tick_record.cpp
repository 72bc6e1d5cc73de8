// The stand-in's tick record and its ticker thread. The thread is test
// equipment of the host process (the libraries start none); it starts with
// the first request for the record, updates the ticks about every
// millisecond while the real clock is in use, sleeps while a fake clock is
// on, and is stopped and joined at process exit. Writers (the ticker and
// the clock switches of the test thread) take one mutex, so a stale reading
// of the ticker never overwrites a newer value or a mode change. The
// ticker holds SIGHUP, SIGINT, SIGQUIT and SIGTERM blocked from its first
// instruction: a host's handler of them (the runner's, tools/interrupt.h)
// then runs only on the host's own thread, never beside it.
#include "testhost/tick_record.h"

#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <chrono>
#include <condition_variable>
#include <initializer_list>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "platform/host_hooks.h"
#include "testhost/posix/hook_exports.h"
#include "testhost/process_state.h"

namespace testhost {
namespace {

// Plain static storage with no destructor: a library unloaded late in the
// process exit may still read it.
PlatformTickRecord record{{0}, {kPlatformTickAskHook}};

uint32_t MonotonicMilliseconds() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000u +
                               static_cast<uint64_t>(now.tv_nsec) / 1000000u);
}

// The signals blocked in the calling thread while it lives, so that a
// thread started meanwhile starts with them blocked.
class EndingSignalsBlocked {
 public:
  EndingSignalsBlocked() {
    sigset_t ending;
    sigemptyset(&ending);
    for (int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) sigaddset(&ending, signal);
    pthread_sigmask(SIG_BLOCK, &ending, &before_);
  }
  ~EndingSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
  EndingSignalsBlocked(const EndingSignalsBlocked&) = delete;
  EndingSignalsBlocked& operator=(const EndingSignalsBlocked&) = delete;

 private:
  sigset_t before_;
};

class Ticker {
 public:
  // Starts the thread once; false when the system cannot start it.
  bool Start() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (thread_.joinable()) return true;
    if (stopped_) return false;
    // Called by a library's platform layer: nothing may pass out of it.
    try {
      EndingSignalsBlocked blocked;
      thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
      return false;
    } catch (const std::bad_alloc&) {
      return false;
    }
    if (real_) Publish();
    return true;
  }

  void UseFake() {
    std::lock_guard<std::mutex> lock(mutex_);
    real_ = false;
    record.mode.store(kPlatformTickAskHook, std::memory_order_relaxed);
  }

  void UseReal() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      real_ = true;
      if (thread_.joinable()) Publish();
    }
    wake_.notify_one();
  }

  // At process exit. Readers fall back to the tick hook, which hands back to
  // the platform's own clock while no fake clock is on.
  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopped_ = true;
      record.mode.store(kPlatformTickAskHook, std::memory_order_relaxed);
    }
    wake_.notify_one();
    if (thread_.joinable()) thread_.join();
  }

 private:
  // Under the mutex: the record holds the clock as of now.
  void Publish() {
    record.ticks.store(MonotonicMilliseconds(), std::memory_order_relaxed);
    record.mode.store(kPlatformTickPlain, std::memory_order_relaxed);
  }

  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopped_) {
      if (real_) {
        record.ticks.store(MonotonicMilliseconds(), std::memory_order_relaxed);
        wake_.wait_for(lock, std::chrono::milliseconds(1));
      } else {
        wake_.wait(lock);
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::thread thread_;
  bool real_ = true;
  bool stopped_ = false;
};

// Never destroyed, so that a late caller finds a stopped ticker rather than
// a destroyed one; the thread itself is stopped at exit.
struct TickerStop {
  Ticker* ticker;
  ~TickerStop() { ticker->Stop(); }
};

Ticker& ticker() {
  static TickerStop stop{&processState<Ticker>()};
  return *stop.ticker;
}

}  // namespace

void tickRecordUseFakeClock() { ticker().UseFake(); }
void tickRecordUseRealClock() { ticker().UseReal(); }

}  // namespace testhost

// Without memory for the ticker the readers ask the tick hook instead.
extern "C" const PlatformTickRecord* PlatformHostTickRecord(void) {
  try {
    return testhost::ticker().Start() ? &testhost::record : nullptr;
  } catch (...) {
    return nullptr;
  }
}
