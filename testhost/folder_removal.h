#pragma once
// Removing the stand-in's folder tree without allocating: it is removed at
// the end of a run, which may be where memory ran out (the allocating
// removals of the standard library then give up and leave it behind). A
// call that fails ends nothing but the part of the tree below it: the rest
// is removed, and what stayed is told (the first entry and the system's
// reason), so that a folder left behind is never a silent one.
namespace testhost {

// What a removal left: the first entry that stayed, as a path under the
// folder, with the errno of the call that failed on it, and how many
// calls failed in all (a folder kept only by what stayed in it is not
// counted). A plain record with room for the path, since the
// removal may come where memory has run out.
struct RemovalLeft {
  int failures = 0;  // 0: everything was removed
  int error = 0;
  char path[4096] = {};  // cut short (and ending in "...") when longer
};

// Removes the folder and everything in it (links are removed, not
// followed); true when the folder is gone. A path that is no folder is
// left alone (false). *left, when given, says what stayed and why.
bool removeFolderTree(const char* path, RemovalLeft* left = nullptr);

// Writes to fd, without allocating, the line that says the folder was
// left behind: "warning: the stand-in's temporary folder <folder> was left
// behind: <entry>: <reason>[ (and N more failures)]; remove it by hand".
void tellFolderLeft(int fd, const char* folder, const RemovalLeft& left);

}  // namespace testhost
