#pragma once
// Texts between the stand-in's Windows files and the system: names in the
// process's ANSI code page to the wide form the system's W calls take, and
// the system's words for an error code.
#include <string>

namespace testhost {

std::wstring wideName(const std::string& ansi);
std::string ansiName(const std::wstring& wide);
// "<the system's words> (error <code>)".
std::string systemErrorText(unsigned long code);

}  // namespace testhost
