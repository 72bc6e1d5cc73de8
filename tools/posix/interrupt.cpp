// The runner's signals (tools/interrupt.h).
#include "tools/interrupt.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <csignal>
#include <cstring>

namespace w38run {

namespace {

const int kEnding[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kCount = sizeof kEnding / sizeof kEnding[0];

// The first signal; taken by one exchange, so that of two handlers at once
// only one can find it unset.
std::atomic<int> caught{0};
static_assert(std::atomic<int>::is_always_lock_free, "the handler needs a lock-free count");
// The signals the runner handles: those not ignored at its start.
int handled[kCount];
int handledCount = 0;

// The files a second signal removes: slots of whole names, an empty one
// free. They come in chunks that are never freed, so the handler reads only
// memory that stays; a name is written and cleared only while the signals
// are held in the one thread that can take them (every thread the stand-in
// starts blocks them), so the handler never sees a name half written.
constexpr int kChunkSlots = 16;
struct Chunk {
  char names[kChunkSlots][PATH_MAX];
  Chunk* next;
};
Chunk first = {};
int slots = kChunkSlots;

char* slotName(int slot) {
  Chunk* chunk = &first;
  for (; slot >= kChunkSlots; slot -= kChunkSlots) chunk = chunk->next;
  return chunk->names[slot];
}

void removeRemovable() {
  for (const Chunk* chunk = &first; chunk; chunk = chunk->next)
    for (const char* name : chunk->names)
      if (name[0]) ::unlink(name);
}

extern "C" void onSignal(int signal) {
  int none = 0;
  if (caught.compare_exchange_strong(none, signal)) return;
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

int interruption() { return caught.load(); }

const char* signalName(int signal) {
  switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    case SIGQUIT: return "SIGQUIT";
    default: return "a signal";
  }
}

static_assert(sizeof(sigset_t) <= sizeof(HeldSignals) && alignof(sigset_t) <= 16,
              "HeldSignals keeps the mask before in its bytes");

HeldSignals::HeldSignals() {
  sigset_t ending;
  sigemptyset(&ending);
  for (int signal : kEnding) sigaddset(&ending, signal);
  pthread_sigmask(SIG_BLOCK, &ending, reinterpret_cast<sigset_t*>(before_));
}

HeldSignals::~HeldSignals() { pthread_sigmask(SIG_SETMASK, reinterpret_cast<const sigset_t*>(before_), nullptr); }

int keepRemovable(const char* path) {
  const size_t size = std::strlen(path) + 1;
  if (size > PATH_MAX) return -1;
  int slot = 0;
  while (slot < slots && slotName(slot)[0]) ++slot;
  if (slot == slots) {
    Chunk* last = &first;
    while (last->next) last = last->next;
    last->next = new Chunk();
    slots += kChunkSlots;
  }
  std::memcpy(slotName(slot), path, size);
  return slot;
}

void forgetRemovable(int slot) {
  if (slot < 0 || slot >= slots) return;
  slotName(slot)[0] = '\0';
}

}  // namespace w38run
