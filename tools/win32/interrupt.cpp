// The runner's interruptions on Windows (tools/interrupt.h): the console's
// events, which the system delivers on a thread of its own.
#include "tools/interrupt.h"

#include <windows.h>

#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "tools/win32/wide.h"

namespace w38run {

namespace {

// The events as the signals they stand for: their numbers make the same
// exit codes (128 + the number).
constexpr int kHangUp = 1, kInterrupt = 2, kQuit = 3, kTerminate = 15;

std::atomic<int> caught{0};
std::atomic<bool> installed{false};
// Interrupted waits go on from now: the handler no longer breaks the main
// thread's read.
std::atomic<bool> restarted{false};
HANDLE mainThread = nullptr;

// The files a second event removes; the lock (recursive, as HeldSignals
// nests) stands for the held signals. The handler is a thread like any
// other here: it takes the lock before it reads the table, so the table is
// plain strings, an empty one a free slot. They are kept wide, made when
// the name is put in, so that the handler allocates nothing (a lack of
// memory there would end the process without its exit code).
struct Lock {
  Lock() { InitializeCriticalSection(&section); }
  CRITICAL_SECTION section;
};
Lock& lock() {
  static Lock made;
  return made;
}
// Made as the process starts, before the handler can need it.
const bool lockMade = (lock(), true);

std::vector<std::wstring>& removable() {
  static std::vector<std::wstring>* names = new std::vector<std::wstring>();  // outlives every static object
  return *names;
}

// With the lock held.
void removeRemovable() {
  for (const std::wstring& name : removable())
    if (!name.empty()) DeleteFileW(name.c_str());
}

int codeOf(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT: return kInterrupt;
    case CTRL_BREAK_EVENT: return kQuit;
    case CTRL_CLOSE_EVENT: return kHangUp;
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: return kTerminate;
    default: return 0;
  }
}

BOOL WINAPI onEvent(DWORD event) {
  const int code = codeOf(event);
  if (!code) return FALSE;
  int none = 0;
  if (caught.compare_exchange_strong(none, code)) {
    // A wait for an input ends, as a signal breaks it on POSIX.
    if (!restarted && mainThread) CancelSynchronousIo(mainThread);
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
    // The system ends the process once this returns, and after about 5 s
    // in any case: the run has until shortly before to end by itself
    // (which ends this thread too), then what it leaves in the user's
    // folders goes.
    for (int i = 0; i < 80; ++i) Sleep(50);
    EnterCriticalSection(&lock().section);
    removeRemovable();
    // Should the system let the process go on, a file the run still
    // places is found gone, which it reports.
    LeaveCriticalSection(&lock().section);
    return TRUE;
  }
  // The second: the user will not wait. The lock waits for a file being
  // made or placed, so that no name is missed.
  EnterCriticalSection(&lock().section);
  removeRemovable();
  TerminateProcess(GetCurrentProcess(), 128 + caught.load());
  return TRUE;
}

}  // namespace

void catchInterruptions() {
  if (installed.exchange(true)) return;
  DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &mainThread, 0, FALSE,
                  DUPLICATE_SAME_ACCESS);
  // A Ctrl-C the runner's parent turned off stays off: the system then
  // calls no handler for it.
  SetConsoleCtrlHandler(&onEvent, TRUE);
}

void restartInterruptedCalls() {
  HeldSignals held;
  if (!caught) restarted = true;
}

int interruption() { return caught.load(); }

const char* signalName(int signal) {
  switch (signal) {
    case kInterrupt: return "Ctrl-C";
    case kQuit: return "Ctrl-Break";
    case kHangUp: return "the console's closing";
    case kTerminate: return "the end of the session";
    default: return "a signal";
  }
}

HeldSignals::HeldSignals() { EnterCriticalSection(&lock().section); }

HeldSignals::~HeldSignals() { LeaveCriticalSection(&lock().section); }

int keepRemovable(const char* path) {
  std::wstring wide = wideOf(path);
  if (wide.empty()) return -1;  // no UTF-8: no file has the name
  HeldSignals held;
  std::vector<std::wstring>& names = removable();
  size_t slot = 0;
  while (slot < names.size() && !names[slot].empty()) ++slot;
  if (slot == names.size()) names.emplace_back();
  names[slot] = std::move(wide);
  return static_cast<int>(slot);
}

void forgetRemovable(int slot) {
  HeldSignals held;
  std::vector<std::wstring>& names = removable();
  if (slot >= 0 && static_cast<size_t>(slot) < names.size()) names[slot].clear();
}

}  // namespace w38run
