#pragma once
// UTF-8 and the kernel's UTF-16 (the tools/win32/ files): the runner keeps
// every path and text in UTF-8, as on POSIX, and turns them wide only at a
// call. A text that is no UTF-8 cannot name a file: an empty result, which
// the kernel finds nowhere (a path that does not exist).
#include <string>

namespace w38run {

std::wstring wideOf(const std::string& text);
std::string utf8Of(const wchar_t* text, size_t size);
inline std::string utf8Of(const std::wstring& text) { return utf8Of(text.data(), text.size()); }

// The errno value of a kernel's error code (GetLastError), for the
// messages the runner shares with POSIX.
int errnoOf(unsigned long error);
// errno set from GetLastError; returns false, for `return failed();`.
bool failed();

}  // namespace w38run
