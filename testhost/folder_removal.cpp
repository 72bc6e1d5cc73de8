// Folder removal with system calls only (testhost/folder_removal.h): the
// entries are read with getdents64 into a buffer on the stack, one level of
// recursion per level of folders.
#include "testhost/folder_removal.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace testhost {

namespace {

// Deeper than the stand-in's tree ever is; a deeper one is left as it is
// rather than filling the stack.
constexpr int kMaxDepth = 64;

bool isDotEntry(const char* name) {
  return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

void removeEntriesOf(int folder, int depth);

// An entry of folder: a folder is emptied first; anything else is unlinked.
void removeEntry(int folder, const char* name, unsigned char type, int depth) {
  if (type != DT_DIR && unlinkat(folder, name, 0) == 0) return;
  if (type != DT_DIR && type != DT_UNKNOWN && errno != EISDIR) return;
  const int sub = openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (sub < 0) return;
  removeEntriesOf(sub, depth + 1);
  close(sub);
  unlinkat(folder, name, AT_REMOVEDIR);
}

// Every entry of the folder, read to the end once: removing an entry does
// not hide the others from the reading. Closes nothing.
void removeEntriesOf(int folder, int depth) {
  if (depth > kMaxDepth) return;
  alignas(struct dirent64) char buffer[4096];
  for (;;) {
    const ssize_t n = getdents64(folder, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    for (ssize_t at = 0; at < n;) {
      const struct dirent64* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
      at += entry->d_reclen;
      if (!isDotEntry(entry->d_name)) removeEntry(folder, entry->d_name, entry->d_type, depth);
    }
  }
}

}  // namespace

bool removeFolderTree(const char* path) {
  const int folder = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0) return false;
  removeEntriesOf(folder, 0);
  close(folder);
  return rmdir(path) == 0;
}

}  // namespace testhost
