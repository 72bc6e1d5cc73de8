// w38-run: runs a scheme file of W38 blocks in the stand-in host.
#include <iostream>

#include "tools/interrupt.h"
#include "tools/runner.h"

int main(int argc, char** argv) {
  w38run::catchInterruptions();
  return w38run::runnerMain(argc, argv, std::cout, std::cerr);
}
