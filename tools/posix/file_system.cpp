// The runner's file calls on POSIX systems (tools/file_system.h).
#include "tools/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace w38run {

namespace {

// Link can only come from lstat's answer (linkStatusOf). stat follows links, so statusOf never
// reports one.
FileKind kindOf(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::Regular;
  if (S_ISDIR(mode)) return FileKind::Folder;
  if (S_ISFIFO(mode)) return FileKind::Pipe;
  if (S_ISCHR(mode) || S_ISBLK(mode)) return FileKind::Device;
  if (S_ISSOCK(mode)) return FileKind::Socket;
  if (S_ISLNK(mode)) return FileKind::Link;
  return FileKind::Other;
}

void fill(const struct stat& st, FileStatus* status) {
  status->kind = kindOf(st.st_mode);
  status->volume = static_cast<uint64_t>(st.st_dev);
  status->index = static_cast<uint64_t>(st.st_ino);
  // A negative st_size is read as 0, so size stays unsigned.
  status->size = st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
  // Only the owner, group and other rwx bits are kept. Setuid, setgid and sticky bits are dropped.
  status->permissions = st.st_mode & 0777;
}

// On POSIX a FileHandle holds the descriptor itself.
int fd(FileHandle file) { return static_cast<int>(file); }

}  // namespace

bool statusOf(const std::string& path, FileStatus* status) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  fill(st, status);
  return true;
}

bool linkStatusOf(const std::string& path, FileStatus* status) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return false;
  fill(st, status);
  return true;
}

// readlink neither adds a NUL nor reports truncation. An answer that fills the whole buffer may be
// cut short, so the buffer doubles (256, 512, …) until the text fits with room left over.
bool linkText(const std::string& link, std::string* text) {
  std::vector<char> buf(256);
  for (;;) {
    const ssize_t n = ::readlink(link.c_str(), buf.data(), buf.size());
    if (n < 0) return false;
    if (static_cast<size_t>(n) < buf.size()) {
      text->assign(buf.data(), static_cast<size_t>(n));
      return true;
    }
    buf.resize(buf.size() * 2);
  }
}

bool streamStatus(int stream, FileStatus* status) {
  struct stat st;
  if (::fstat(stream, &st) != 0) return false;
  fill(st, status);
  return true;
}

bool currentFolder(std::string* path) {
  // With a null buffer and size 0, getcwd allocates one as large as needed, which the caller frees
  // with free.
  char* cwd = ::getcwd(nullptr, 0);
  if (!cwd) return false;
  path->assign(cwd);
  std::free(cwd);
  return true;
}

std::string absolutePath(const std::string& path) {
  std::error_code ec;
  // The current folder is prefixed, then "." and ".." are removed as text alone, following no
  // link: "a/../b" in "/w" gives "/w/b". The result is "" on failure.
  const std::string made = std::filesystem::absolute(path, ec).lexically_normal().string();
  return ec ? std::string() : made;
}

bool isSeparator(char c) { return c == '/'; }
const char kSeparator = '/';
// Only a leading "/" is a root. Any other path is relative and has length 0.
size_t rootLength(const std::string& path) { return !path.empty() && path[0] == '/' ? 1 : 0; }
bool samePathText(const std::string& a, const std::string& b) { return a == b; }

// A name in a folder is a file's (a device lives under its own path).
std::string deviceName(const std::string&) { return std::string(); }

// Every byte but '/' and NUL, which no part holds.
std::string nameProblem(const std::string&) { return std::string(); }

FileHandle openToRead(const std::string& path) {
  // O_NOCTTY keeps a terminal from becoming the controlling one. O_CLOEXEC keeps the descriptor
  // out of programs started by exec.
  const int f = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
  return f < 0 ? kNoFile : f;
}

long readFrom(FileHandle file, char* buffer, size_t size) { return static_cast<long>(::read(fd(file), buffer, size)); }

bool handleStatus(FileHandle file, FileStatus* status) {
  struct stat st;
  if (::fstat(fd(file), &st) != 0) return false;
  fill(st, status);
  return true;
}

FileHandle createNew(const std::string& path) {
  // O_EXCL makes open fail when anything already sits at the path, a dangling link too, so only a
  // new file is made. 0666 is narrowed by the umask.
  const int f = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  return f < 0 ? kNoFile : f;
}

FileHandle openToWrite(const std::string& path, FileKind kind) {
  const bool pipe = kind == FileKind::Pipe;
  // Opening a pipe to write blocks while it has no reader. O_NONBLOCK makes open fail at once
  // instead, and the flag is then cleared so that writes block as usual.
  const int f = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC | (pipe ? O_NONBLOCK : 0));
  if (f < 0 || !pipe) return f < 0 ? kNoFile : f;
  const int flags = ::fcntl(f, F_GETFL);
  if (flags < 0 || ::fcntl(f, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    // errno is saved across close so the caller sees fcntl's error.
    const int error = errno;
    ::close(f);
    errno = error;
    return kNoFile;
  }
  return f;
}

long writeTo(FileHandle file, const char* data, size_t size) {
  return static_cast<long>(::write(fd(file), data, size));
}

bool syncFile(FileHandle file) { return ::fsync(fd(file)) == 0; }
bool closeFile(FileHandle file) { return ::close(fd(file)) == 0; }
bool setPermissions(FileHandle file, unsigned permissions) { return ::fchmod(fd(file), permissions) == 0; }

// rename replaces any file at "to" in one step, within one file system.
bool replaceFile(const std::string& from, const std::string& to) { return ::rename(from.c_str(), to.c_str()) == 0; }
bool removeFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }
bool makeFolder(const std::string& path) { return ::mkdir(path.c_str(), 0777) == 0; }

}  // namespace w38run
