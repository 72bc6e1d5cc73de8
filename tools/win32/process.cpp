// The runner's process on Windows (tools/process.h).
#include "tools/process.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/win32/wide.h"

// msvcrt.dll's reading of the command line into wide arguments; declared
// by no public header.
struct StartupInfo {
  int newMode;
};
extern "C" int __cdecl __wgetmainargs(int* argc, wchar_t*** argv, wchar_t*** environment, int expandWildcards,
                                      StartupInfo* info);

namespace w38run {

std::string runnerFolder() {
  std::vector<wchar_t> buf(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return std::string();
    if (n < buf.size()) {
      std::wstring exe(buf.data(), n);
      const size_t cut = exe.find_last_of(L"\\/");
      return cut == std::wstring::npos ? std::string() : utf8Of(exe.substr(0, cut));
    }
    buf.resize(buf.size() * 2);
  }
}

char** utf8Arguments(int argc, char** argv) {
  // The C runtime's own reading of the wide command line (the rules its
  // argv follows), no wildcards expanded, as for argv.
  int n = 0;
  wchar_t** wide = nullptr;
  wchar_t** environment = nullptr;
  StartupInfo info = {0};
  if (__wgetmainargs(&n, &wide, &environment, 0, &info) != 0 || !wide || n != argc) return argv;
  // Kept for the life of the process, as argv is.
  static std::vector<std::string> texts;
  static std::vector<char*> pointers;
  texts.clear();
  for (int i = 0; i < n; ++i) texts.push_back(utf8Of(wide[i], std::wcslen(wide[i])));
  pointers.clear();
  for (std::string& t : texts) pointers.push_back(&t[0]);
  pointers.push_back(nullptr);
  return pointers.data();
}

bool stderrIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

unsigned long processNumber() { return GetCurrentProcessId(); }

const char kLibrarySuffix[] = ".dll";

void endAtStart(const char* line, int code) {
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), line, static_cast<DWORD>(std::strlen(line)), &written, nullptr);
  _exit(code);
}

const char* clockStepUnavailable() {
  return "the test clock cannot be used on Windows: the libraries read the kernel's GetTickCount, which the "
         "runner cannot step";
}

}  // namespace w38run
