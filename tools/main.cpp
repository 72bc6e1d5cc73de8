// w38-run: runs a scheme file of W38 blocks in the stand-in host.
#include <exception>
#include <iostream>

#include "tools/interrupt.h"
#include "tools/process.h"
#include "tools/runner.h"

namespace {

// Before main nothing of the runner can catch what is thrown: the stand-in
// registers its parts as the process starts, and a lack of memory there
// ends in std::terminate, without an exception at all when not even the
// exception could be made. Until main runs, that is the runner out of
// memory, reported as everywhere else; nothing has been made or written.
[[noreturn]] void outOfMemoryAtStart() { w38run::endAtStart(w38run::kOutOfMemoryLine, w38run::kExitStopped); }

struct StartGuard {
  StartGuard() : before(std::set_terminate(&outOfMemoryAtStart)) {}
  std::terminate_handler before;
};

// Made before the stand-in's own static objects.
__attribute__((init_priority(101))) StartGuard startGuard;

}  // namespace

int main(int argc, char** argv) {
  std::set_terminate(startGuard.before);
  w38run::catchInterruptions();
  return w38run::runnerMain(argc, w38run::utf8Arguments(argc, argv), std::cout, std::cerr);
}
