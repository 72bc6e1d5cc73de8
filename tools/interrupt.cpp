// The runner's signals (tools/interrupt.h).
#include "tools/interrupt.h"

#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

namespace w38run {

namespace {

const int kEnding[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kCount = sizeof kEnding / sizeof kEnding[0];

volatile std::sig_atomic_t caught = 0;
// The signals the runner handles: those not ignored at its start.
int handled[kCount];
int handledCount = 0;

// The files a second signal removes: each slot a name made with new[] or
// null. Changed only while the signals are held, so the handler never sees
// it half changed.
char** removable = nullptr;
int removableSlots = 0;

void removeRemovable() {
  for (int i = 0; i < removableSlots; ++i)
    if (removable[i]) ::unlink(removable[i]);
}

extern "C" void onSignal(int signal) {
  if (!caught) {
    caught = signal;
    return;
  }
  // The second: the user will not wait. What the run leaves in the user's
  // folders goes, then the signal ends the process as it would have
  // without the runner's handler.
  removeRemovable();
  struct sigaction fallback = {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  raise(signal);
}

void install(int flags) {
  struct sigaction action = {};
  action.sa_handler = &onSignal;
  sigemptyset(&action.sa_mask);
  for (int i = 0; i < handledCount; ++i) sigaddset(&action.sa_mask, handled[i]);
  action.sa_flags = flags;
  for (int i = 0; i < handledCount; ++i) sigaction(handled[i], &action, nullptr);
}

}  // namespace

void catchInterruptions() {
  handledCount = 0;
  for (int signal : kEnding) {
    struct sigaction now = {};
    sigaction(signal, nullptr, &now);
    if (now.sa_handler != SIG_IGN) handled[handledCount++] = signal;
  }
  // No SA_RESTART yet: a wait for an input ends with EINTR.
  install(0);
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
}

void restartInterruptedCalls() {
  if (!handledCount) return;
  // The signals are held meanwhile: a wait that a signal that came first
  // broke stays broken, and none slips in between the look and the change.
  HeldSignals held;
  if (!caught) install(SA_RESTART);
}

int interruption() { return caught; }

const char* signalName(int signal) {
  switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    case SIGQUIT: return "SIGQUIT";
    default: return "a signal";
  }
}

HeldSignals::HeldSignals() {
  sigset_t ending;
  sigemptyset(&ending);
  for (int signal : kEnding) sigaddset(&ending, signal);
  pthread_sigmask(SIG_BLOCK, &ending, &before_);
}

HeldSignals::~HeldSignals() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }

int keepRemovable(const char* path) {
  int slot = 0;
  while (slot < removableSlots && removable[slot]) ++slot;
  if (slot == removableSlots) {
    const int slots = removableSlots ? 2 * removableSlots : 16;
    char** grown = new char*[slots]();
    if (removableSlots) std::memcpy(grown, removable, sizeof(char*) * static_cast<size_t>(removableSlots));
    delete[] removable;
    removable = grown;
    removableSlots = slots;
  }
  const size_t size = std::strlen(path) + 1;
  removable[slot] = new char[size];
  std::memcpy(removable[slot], path, size);
  return slot;
}

void forgetRemovable(int slot) {
  if (slot < 0 || slot >= removableSlots) return;
  delete[] removable[slot];
  removable[slot] = nullptr;
}

}  // namespace w38run
