#pragma once
// The stand-in's files on the system, one file per system:
// testhost/posix/folders.cpp, testhost/win32/folders.cpp. Names use '/'
// between folders (Windows takes either separator); on Windows they are in
// the process's ANSI code page, the one the libraries' file calls take.
#include <cstdint>
#include <string>

namespace testhost {

// Makes a new folder of a unique name starting with prefix in the system's
// folder for temporary files (TMPDIR, else /tmp; Windows: GetTempPathW):
// true with *path = its full name; false with *error = "<where>: <reason>".
// Room for the name is made before the folder, so that a folder is never
// made whose name could not be handed back.
bool makeTemporaryFolder(const char* prefix, std::string* path, std::string* error);

// What a removal left: the first entry that stayed, as a path under the
// folder, with the system's code for the call that failed on it (errno on
// POSIX, GetLastError() on Windows), and how many calls failed in all (a
// folder kept only by what stayed in it is not counted). A plain record
// with room for the path, since the removal may come where memory has run
// out.
struct RemovalLeft {
  int failures = 0;  // 0: everything was removed
  int error = 0;
  char path[4096] = {};  // cut short (and ending in "...") when longer
};

// Removes the folder and everything in it (links are removed, not
// followed); true when the folder is gone. A path that is no folder is
// left alone (false). Allocates nothing: it runs at the end of a run, which
// may be where memory ran out (the allocating removals of the standard
// library then give up and leave the tree behind). A call that fails ends
// nothing but the part of the tree below it: the rest is removed, and
// *left, when given, says what stayed and why, so that a folder left behind
// is never a silent one.
bool removeFolderTree(const char* path, RemovalLeft* left = nullptr);

// Writes to the file descriptor fd, without allocating, the line that says
// the folder was left behind: "warning: the stand-in's temporary folder
// <folder> was left behind: <entry>: <reason>[ (and N more failures)];
// remove it by hand". Nothing when nothing was left.
void tellFolderLeft(int fd, const char* folder, const RemovalLeft& left);

// For tellFolderLeft, from the system's file: the system's words for a
// RemovalLeft's error (a text that stays, made without allocating), and
// the whole text written to fd.
const char* removalReason(int error);
void writeAllText(int fd, const char* text);

// Whether a name (with '/' as its separator) is a full path, not one
// relative to a folder: "/..." on POSIX; "X:/...", "//server/..." or
// "/..." (the current drive's root) on Windows.
bool isFullPath(const std::string& name);

// Writes the bytes as the whole file (made or emptied first), in binary;
// false with *error = "<file>: <reason>".
bool writeWholeFile(const std::string& path, const std::string& bytes, std::string* error);

// Whether anything (a file, a folder) has this name.
bool pathExists(const std::string& path);

// A limit on the size of the files the process writes, for a test of a full
// disk: a write past it fails as on a full disk. POSIX: RLIMIT_FSIZE, with
// SIGXFSZ ignored while it holds. Windows has no such limit: false.
struct FileSizeLimit {
  bool set = false;
  uint64_t savedSoft = 0;
  uint64_t savedHard = 0;
  void (*savedSignal)(int) = nullptr;
};
bool limitFileSize(uint64_t bytes, FileSizeLimit* limit);
void liftFileSizeLimit(FileSizeLimit* limit);

}  // namespace testhost
