#pragma once
// Paths as text, spelled as the system spells them (tools/file_system.h:
// its separators and roots). The runner keeps paths in UTF-8 on every
// system and takes them apart here, not through std::filesystem::path,
// whose narrow strings are the ANSI code page on Windows and would change
// every name that is not ASCII.
#include <string>

namespace w38run {

// The folder a path is in: all before its last separator ("/a" for
// "/a/b"), the root for a part of the root ("/" for "/a"), "" for a name
// alone.
std::string folderOf(const std::string& path);

// A name in a folder, one separator between ("" folder: the name alone).
std::string joinedPath(const std::string& dir, const std::string& name);

}  // namespace w38run
