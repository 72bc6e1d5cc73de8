// Reading an input file once and bounded (tools/input_file.h).
#include "tools/input_file.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "tools/file_system.h"
#include "tools/interrupt.h"
#include "tools/message_text.h"

namespace w38run {

namespace {

// "256 MiB", or the bytes of a bound that is no whole number of MiB.
std::string sizeText(size_t bytes) {
  const size_t mib = size_t{1} << 20;
  if (bytes >= mib && bytes % mib == 0) return std::to_string(bytes / mib) + " MiB";
  return std::to_string(bytes) + " bytes";
}

class OpenFile {
 public:
  explicit OpenFile(FileHandle file) : file_(file) {}
  ~OpenFile() {
    if (file_ != kNoFile) closeFile(file_);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

 private:
  FileHandle file_;
};

bool interrupted(const std::string& path, std::string* error) {
  *error = escaped(path) + ": interrupted by " + signalName(interruption()) +
           " while it was read; nothing was run";
  return false;
}

// A call that fails with EINTR (the handlers do not restart calls while
// the inputs are read) is made again unless a signal asked the run to end.
bool readAll(const std::string& path, const std::string& kind, size_t maxBytes, std::string* text,
             std::string* error) {
  FileHandle fd = kNoFile;
  int openError = 0;
  while (!interruption()) {
    fd = openToRead(path);
    openError = errno;
    if (fd != kNoFile || openError != EINTR) break;
  }
  const OpenFile file(fd);
  if (interruption()) return interrupted(path, error);
  if (fd == kNoFile) {
    *error = escaped(path) + ": cannot be opened: " + std::strerror(openError);
    return false;
  }
  FileStatus st;
  if (!handleStatus(fd, &st)) {
    *error = escaped(path) + ": cannot be read: " + std::strerror(errno);
    return false;
  }
  if (st.kind == FileKind::Folder) {
    *error = escaped(path) + ": is a folder, not a " + kind;
    return false;
  }
  const std::string tooLarge =
      escaped(path) + ": too large: a " + kind + " holds at most " + sizeText(maxBytes);
  // A file known to be larger is refused unread.
  if (st.kind == FileKind::Regular && st.size > maxBytes) {
    *error = tooLarge;
    return false;
  }
  char piece[1 << 16];
  for (;;) {
    if (interruption()) return interrupted(path, error);
    const long n = readFrom(fd, piece, sizeof piece);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = escaped(path) + ": cannot be read: " + std::strerror(errno);
      return false;
    }
    if (n == 0) return true;
    if (static_cast<size_t>(n) > maxBytes - text->size()) {
      *error = tooLarge;
      return false;
    }
    text->append(piece, static_cast<size_t>(n));
  }
}

}  // namespace

bool readInputFile(const std::string& path, const std::string& kind, size_t maxBytes,
                   std::string* text, std::string* error) {
  text->clear();
  return readAll(path, kind, maxBytes, text, error);
}

}  // namespace w38run
