// Test programs on Windows write their standard output and error in binary
// mode: the C runtime's text mode would end every line with "\r\n", which
// the test discovery (gtest_discover_tests) and every comparison with the
// native output would take as part of the text.
#include <fcntl.h>
#include <io.h>

#include <cstdio>

namespace {

struct BinaryStreams {
  BinaryStreams() {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
  }
} binaryStreams;

}  // namespace
