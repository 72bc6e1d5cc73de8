// The stand-in's files on POSIX systems (testhost/folders.h). Folder
// removal uses system calls only: the entries are read with getdents64 into
// a buffer on the stack, one level of recursion per level of folders; a
// failed call is noted and the rest of the tree removed.
#include "testhost/folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace testhost {

namespace {

// Deeper than the stand-in's tree ever is; a deeper one is left as it is
// rather than filling the stack.
constexpr int kMaxDepth = 64;

bool isDotEntry(const char* name) {
  return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

// One removal: the path of the entry at hand, kept in a fixed buffer so
// that a failure can be named without allocating, and what stayed.
struct Walk {
  char path[4096];
  size_t length = 0;
  RemovalLeft* left;
};

// Appends "/name" to the walk's path; the old length, to go back to.
size_t enter(Walk& w, const char* name) {
  const size_t before = w.length;
  const size_t room = sizeof w.path - 1 - w.length;
  const size_t n = std::strlen(name);
  if (room > 0) {
    w.path[w.length++] = '/';
    const size_t copied = n < room - 1 ? n : room - 1;
    std::memcpy(w.path + w.length, name, copied);
    w.length += copied;
  }
  w.path[w.length] = 0;
  return before;
}

void leave(Walk& w, size_t before) {
  w.length = before;
  w.path[w.length] = 0;
}

// A call on the entry at hand failed with error: the first is kept.
void note(Walk& w, int error) {
  RemovalLeft& left = *w.left;
  if (left.failures++ > 0) return;
  left.error = error;
  std::memcpy(left.path, w.path, w.length + 1);
  if (w.length + 1 >= sizeof w.path) std::memcpy(left.path + sizeof left.path - 4, "...", 4);
}

// The failures noted since there were `count` are no loss after all.
void forget(Walk& w, int count) {
  RemovalLeft& left = *w.left;
  if (left.failures > count && count == 0) left = RemovalLeft();
  left.failures = count;
}

void removeEntriesOf(Walk& w, int folder, int depth);

// An entry of folder: a folder is emptied first; anything else is unlinked.
void removeEntry(Walk& w, int folder, const char* name, unsigned char type, int depth) {
  const size_t before = enter(w, name);
  if (type != DT_DIR && unlinkat(folder, name, 0) == 0) return leave(w, before);
  if (type != DT_DIR && type != DT_UNKNOWN && errno != EISDIR) {
    note(w, errno);
    return leave(w, before);
  }
  const int sub = openat(folder, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (sub < 0) {
    note(w, errno);
    return leave(w, before);
  }
  const int failedBefore = w.left->failures;
  removeEntriesOf(w, sub, depth + 1);
  close(sub);
  // A folder that still holds what could not be removed cannot go: what
  // it holds is what is told. One that goes left nothing behind, whatever
  // failed in it (a read of an empty folder).
  if (unlinkat(folder, name, AT_REMOVEDIR) == 0)
    forget(w, failedBefore);
  else if (w.left->failures == failedBefore)
    note(w, errno);
  leave(w, before);
}

// Every entry of the folder, read to the end once: removing an entry does
// not hide the others from the reading. Closes nothing.
void removeEntriesOf(Walk& w, int folder, int depth) {
  if (depth > kMaxDepth) {
    note(w, ELOOP);
    return;
  }
  alignas(struct dirent64) char buffer[4096];
  for (;;) {
    const ssize_t n = getdents64(folder, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) note(w, errno);
    if (n <= 0) return;
    for (ssize_t at = 0; at < n;) {
      const struct dirent64* entry = reinterpret_cast<const struct dirent64*>(buffer + at);
      at += entry->d_reclen;
      if (!isDotEntry(entry->d_name)) removeEntry(w, folder, entry->d_name, entry->d_type, depth);
    }
  }
}

}  // namespace

bool makeTemporaryFolder(const char* prefix, std::string* path, std::string* error) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back(0);
  path->reserve(buf.size());
  if (!mkdtemp(buf.data())) {
    *error = pattern + ": " + std::strerror(errno);
    return false;
  }
  path->assign(buf.data());
  return true;
}

bool isFullPath(const std::string& name) { return !name.empty() && name[0] == '/'; }

bool writeWholeFile(const std::string& path, const std::string& bytes, std::string* error) {
  auto fail = [&](int code) {
    *error = path + ": " + std::strerror(code);
    return false;
  };
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return fail(errno);
  const char* at = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = write(fd, at, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int code = n == 0 ? EIO : errno;
      close(fd);
      return fail(code);
    }
    at += n;
    left -= static_cast<size_t>(n);
  }
  if (close(fd) != 0) return fail(errno);
  return true;
}

bool pathExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

bool limitFileSize(uint64_t bytes, FileSizeLimit* limit) {
  struct rlimit saved;
  if (getrlimit(RLIMIT_FSIZE, &saved) != 0) return false;
  struct rlimit small = saved;
  small.rlim_cur = static_cast<rlim_t>(bytes);
  void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
  if (setrlimit(RLIMIT_FSIZE, &small) != 0) {
    std::signal(SIGXFSZ, previous);
    return false;
  }
  limit->set = true;
  limit->savedSoft = static_cast<uint64_t>(saved.rlim_cur);
  limit->savedHard = static_cast<uint64_t>(saved.rlim_max);
  limit->savedSignal = previous;
  return true;
}

void liftFileSizeLimit(FileSizeLimit* limit) {
  if (!limit->set) return;
  struct rlimit saved;
  saved.rlim_cur = static_cast<rlim_t>(limit->savedSoft);
  saved.rlim_max = static_cast<rlim_t>(limit->savedHard);
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, limit->savedSignal);
  limit->set = false;
}

bool removeFolderTree(const char* path, RemovalLeft* left) {
  RemovalLeft unused;
  Walk w;
  w.left = left ? left : &unused;
  *w.left = RemovalLeft();
  const size_t n = std::strlen(path);
  w.length = n < sizeof w.path - 1 ? n : sizeof w.path - 1;
  std::memcpy(w.path, path, w.length);
  w.path[w.length] = 0;
  const int folder = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0) {
    // Nothing there is nothing left; anything else there is not ours.
    if (errno != ENOENT) note(w, errno);
    return false;
  }
  removeEntriesOf(w, folder, 0);
  close(folder);
  if (rmdir(path) == 0) {
    forget(w, 0);
    return true;
  }
  // The folder stays: named when nothing in it was, since it is then what
  // is left and rmdir says why.
  if (w.left->failures == 0) note(w, errno);
  return false;
}

const char* removalReason(int error) { return std::strerror(error); }

void writeAllText(int fd, const char* text) {
  for (size_t left = std::strlen(text); left > 0;) {
    const ssize_t n = write(fd, text, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text += n;
    left -= static_cast<size_t>(n);
  }
}

}  // namespace testhost
