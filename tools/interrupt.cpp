// The runner's signals (tools/interrupt.h).
#include "tools/interrupt.h"

#include <csignal>

namespace w38run {

namespace {

const int kEnding[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kCount = sizeof kEnding / sizeof kEnding[0];

volatile std::sig_atomic_t caught = 0;
// The signals the runner handles: those not ignored at its start.
int handled[kCount];
int handledCount = 0;

extern "C" void onSignal(int signal) {
  caught = signal;
  // Every one of them is held while this runs, so none comes in between.
  struct sigaction fallback = {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  for (int i = 0; i < handledCount; ++i) sigaction(handled[i], &fallback, nullptr);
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
  // The signals are held meanwhile: one that came first keeps its default
  // action, and none slips in between the look and the change.
  sigset_t ending, before;
  sigemptyset(&ending);
  for (int i = 0; i < handledCount; ++i) sigaddset(&ending, handled[i]);
  sigprocmask(SIG_BLOCK, &ending, &before);
  if (!caught) install(SA_RESTART);
  sigprocmask(SIG_SETMASK, &before, nullptr);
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

}  // namespace w38run
