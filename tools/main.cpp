// w38-run: runs a scheme file of W38 blocks in the stand-in host.
#include <iostream>

#include "tools/runner.h"

int main(int argc, char** argv) { return w38run::runnerMain(argc, argv, std::cout, std::cerr); }
