// The runner's process on POSIX systems (tools/process.h).
#include "tools/process.h"

#include <unistd.h>

#include <cstring>
#include <filesystem>

namespace w38run {

std::string runnerFolder() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : exe.parent_path().string();
}

// The system passes the bytes the user gave, which are UTF-8 here.
char** utf8Arguments(int, char** argv) { return argv; }

bool stderrIsTerminal() { return isatty(2) != 0; }

unsigned long processNumber() { return static_cast<unsigned long>(getpid()); }

const char kLibrarySuffix[] = ".so";

void endAtStart(const char* line, int code) {
  (void)!write(2, line, std::strlen(line));
  _exit(code);
}

const char* clockStepUnavailable() { return nullptr; }

}  // namespace w38run
