// One load of a library by the stand-in, in a process of its own for
// library_file_test.cpp: a process that starts fresh holds no lock another
// thread held, as a forked copy of the test could.
//   w38_load_child <library> [<bytes>]
// With bytes, the address space is first limited to what the process has
// plus that many bytes. Prints three flags, '1' or '0' (loaded, out of
// memory, the limit did not hold: a 64 MB mapping still succeeded, as
// under qemu-user), then the loader's reason; exit 0, 2 when the limit
// cannot be set, 3 when stdout cannot be written.
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "testhost/testhost.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  char flags[4] = {'0', '0', '0', '\0'};
  if (argc > 2) {
    long pages = 0;
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm || std::fscanf(statm, "%ld", &pages) != 1) return 2;
    std::fclose(statm);
    const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) +
                         static_cast<rlim_t>(std::strtoull(argv[2], nullptr, 10));
    const struct rlimit as = {limit, limit};
    if (setrlimit(RLIMIT_AS, &as) != 0) return 2;
    if (mmap(nullptr, 64 << 20, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0) != MAP_FAILED)
      flags[2] = '1';
  }
  if (flags[2] == '0') {
    testhost::Library* library = testhost::host().loadLibrary(argv[1]);
    flags[0] = library ? '1' : '0';
    flags[1] = testhost::host().lastLoadOutOfMemory() ? '1' : '0';
    if (library) testhost::host().unloadLibrary(library);
  }
  std::fputs(flags, stdout);
  std::fputs(testhost::host().lastLoadError().c_str(), stdout);
  const int code = std::fflush(stdout) == 0 ? 0 : 3;
  // Limited, the process ends without the checks at exit (a sanitizer's
  // leak check needs address space the limit leaves none of).
  if (argc > 2) _exit(code);
  return code;
}
