#pragma once
// Removing the stand-in's folder tree without allocating: it is removed at
// the end of a run, which may be where memory ran out (the allocating
// removals of the standard library then give up and leave it behind).
namespace testhost {

// Removes the folder and everything in it (links are removed, not
// followed); true when the folder is gone. A path that is no folder is
// left alone (false).
bool removeFolderTree(const char* path);

}  // namespace testhost
