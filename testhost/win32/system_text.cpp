// Names and error texts for the stand-in's Windows files (system_text.h).
#include "testhost/win32/system_text.h"

#include <windows.h>

namespace testhost {

// Two passes over the same input: the first asks only for the length and the second fills a buffer
// of that size. Passing the size keeps any terminating null out, and empty or unconvertible input
// gives an empty name.
std::wstring wideName(const std::string& ansi) {
  if (ansi.empty()) return std::wstring();
  const int n = MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), nullptr, 0);
  if (n <= 0) return std::wstring();
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), &out[0], n);
  return out;
}

// Mirrors wideName in the other direction, with the same two passes and the same empty result on
// empty or failed input.
std::string ansiName(const std::wstring& wide) {
  if (wide.empty()) return std::string();
  const int n = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                    nullptr, nullptr);
  if (n <= 0) return std::string();
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), &out[0], n, nullptr, nullptr);
  return out;
}

std::string systemErrorText(unsigned long code) {
  char* text = nullptr;
  // The system allocates the words itself and hands the pointer back through text, so it is freed
  // with LocalFree below.
  const DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                                 reinterpret_cast<char*>(&text), 0, nullptr);
  std::string out;
  if (n && text) out.assign(text, n);
  if (text) LocalFree(text);
  // The system ends its words with a full stop and a line end.
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.'))
    out.pop_back();
  // A code the system has no words for still reads, for example, "system error (error 87)".
  if (out.empty()) out = "system error";
  return out + " (error " + std::to_string(code) + ")";
}

}  // namespace testhost
