// The runner's SIGINT and SIGTERM (tools/interrupt.h).
#include "tools/interrupt.h"

#include <csignal>

namespace w38run {

namespace {

volatile std::sig_atomic_t caught = 0;

extern "C" void onSignal(int signal) { caught = signal; }

}  // namespace

void catchInterruptions() {
  struct sigaction action = {};
  action.sa_handler = &onSignal;
  sigemptyset(&action.sa_mask);
  // Interrupted reads and writes go on; a second signal gets the default.
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  signal(SIGXFSZ, SIG_IGN);  // a file-size limit fails the write (EFBIG), and is reported
}

int interruption() { return caught; }

}  // namespace w38run
