#pragma once
// GoogleTest's Notification for the Windows test programs, put in front of
// every file that uses GoogleTest (CMakeLists.txt). GoogleTest builds its
// own on std::mutex and std::condition_variable, which the compiler's win32
// thread model lacks; the rest of its threading it does on the kernel's own
// primitives. Only GoogleTest's thread helpers wait on one; the tests run on
// one thread.
#include <atomic>

extern "C" __declspec(dllimport) void __stdcall Sleep(unsigned long milliseconds);

namespace testing {
namespace internal {

class Notification {
 public:
  Notification() : notified_(false) {}
  Notification(const Notification&) = delete;
  Notification& operator=(const Notification&) = delete;

  void Notify() { notified_.store(true, std::memory_order_release); }
  void WaitForNotification() {
    while (!notified_.load(std::memory_order_acquire)) Sleep(1);
  }

 private:
  std::atomic<bool> notified_;
};

}  // namespace internal
}  // namespace testing
