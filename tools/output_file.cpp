// Output files streamed whole, then put in place (tools/output_file.h).
#include "tools/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <filesystem>
#include <vector>

#include "tools/interrupt.h"
#include "tools/message_text.h"

namespace w38run {

namespace {

// Every byte, through interrupted and partial writes; false with errno.
bool writeAll(int fd, const char* p, size_t left) {
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

// A file beside final that no other run or output of this run uses: the
// process id and a count tell the runs and the files apart, O_EXCL keeps a
// file some other program left under the name. Its name is among those a
// second signal removes from the moment the file is there (*slot). -1
// with errno when none can be made.
int openTemporary(const std::string& final, std::string* name, int* slot) {
  static unsigned long count = 0;
  const std::filesystem::path target(final);
  // Short enough that the name stays within a file name's limit.
  const std::string base = target.filename().string().substr(0, 100);
  for (int attempt = 0; attempt < 100; ++attempt) {
    *name = (target.parent_path() / ("." + base + ".w38-" + std::to_string(getpid()) + "-" +
                                     std::to_string(++count) + ".tmp"))
                .string();
    HeldSignals held;
    *slot = keepRemovable(name->c_str());
    if (*slot < 0) {
      errno = ENAMETOOLONG;
      return -1;
    }
    const int fd = ::open(name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return fd;
    const int error = errno;
    forgetRemovable(*slot);
    *slot = -1;
    errno = error;
    if (errno != EEXIST) return -1;
  }
  return -1;
}

}  // namespace

StagedFile::StagedFile(StagedFile&& other) noexcept
    : shown_(std::move(other.shown_)),
      final_(std::move(other.final_)),
      temporary_(std::move(other.temporary_)),
      removable_(other.removable_),
      failure_(std::move(other.failure_)),
      buffer_(std::move(other.buffer_)),
      used_(other.used_),
      fd_(other.fd_),
      writeError_(other.writeError_),
      placeError_(other.placeError_),
      written_(other.written_) {
  other.temporary_.clear();
  other.removable_ = -1;
  other.fd_ = -1;
}

StagedFile::~StagedFile() {
  if (fd_ >= 0) ::close(fd_);
  removeTemporary();
}

// The temporary files that could not be removed, with why, until the
// runner tells them (takeLeftTemporaries).
std::vector<std::string>& leftTemporaries() {
  static std::vector<std::string> left;
  return left;
}

std::vector<std::string> takeLeftTemporaries() {
  std::vector<std::string> left;
  left.swap(leftTemporaries());
  return left;
}

void StagedFile::removeTemporary() {
  if (temporary_.empty()) return;
  HeldSignals held;
  if (::unlink(temporary_.c_str()) != 0 && errno != ENOENT) {
    const int why = errno;
    // Told later, with the run's other words; a note that cannot be kept
    // for memory is the one thing dropped (the runner is then out of
    // memory and says so).
    try {
      leftTemporaries().push_back(escaped(temporary_) + ": " + std::strerror(why));
    } catch (const std::bad_alloc&) {
    }
  }
  forgetRemovable(removable_);
  removable_ = -1;
  temporary_.clear();
}

bool StagedFile::fail(const std::string& reason, std::string* message) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  buffer_.reset();
  removeTemporary();
  written_ = false;
  failure_ = escaped(shown_) + ": cannot be written: " + reason;
  *message = failure_;
  return false;
}

bool StagedFile::fail(int error, std::string* message) {
  fail(std::strerror(error), message);
  // The system had no memory for the call: the runner is out of memory
  // (exit 5, runnerMain), with the temporary file gone and the earlier
  // file untouched.
  if (error == ENOMEM) throw std::bad_alloc();
  return false;
}

bool StagedFile::openDirectly(const struct stat& st, std::string* error) {
  // A named pipe is opened without waiting for a reader, which may never
  // come; once open, the writes wait for the reader as on a pipe.
  const bool pipe = S_ISFIFO(st.st_mode);
  fd_ = ::open(final_.c_str(), O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC | (pipe ? O_NONBLOCK : 0));
  if (fd_ < 0) return pipe && errno == ENXIO ? fail("a named pipe with no reader", error) : fail(errno, error);
  const int flags = pipe ? ::fcntl(fd_, F_GETFL) : 0;
  if (flags < 0 || (pipe && ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0)) return fail(errno, error);
  return true;
}

bool StagedFile::open(const std::string& shown, const std::string& landing, std::string* error) {
  shown_ = shown;
  final_ = landing;
  written_ = false;
  writeError_ = 0;
  used_ = 0;
  failure_.clear();
  buffer_.reset(new char[kBuffer]);
  if (landing.empty()) return fail("no place was worked out for it before the run", error);
  struct stat st;
  const bool exists = ::stat(landing.c_str(), &st) == 0;
  // A device or a pipe takes the text as it comes; a folder refuses to be
  // opened for writing, which names the reason.
  if (exists && !S_ISREG(st.st_mode)) return openDirectly(st, error);
  fd_ = openTemporary(final_, &temporary_, &removable_);
  if (fd_ < 0) {
    temporary_.clear();
    return fail(errno, error);
  }
  // The new file keeps the permissions of the one it replaces.
  if (exists && ::fchmod(fd_, st.st_mode & 0777) != 0) return fail(errno, error);
  return true;
}

void StagedFile::flush() {
  if (!writeError_ && used_ > 0 && !writeAll(fd_, buffer_.get(), used_)) writeError_ = errno;
  used_ = 0;
}

void StagedFile::append(const char* text, size_t size) {
  while (size > 0) {
    if (used_ == kBuffer) flush();
    const size_t n = std::min(size, kBuffer - used_);
    std::memcpy(buffer_.get() + used_, text, n);
    used_ += n;
    text += n;
    size -= n;
  }
}

bool StagedFile::finish(std::string* error) {
  if (fd_ < 0) {
    *error = failure_.empty() ? escaped(shown_) + ": cannot be written: it was not opened" : failure_;
    return false;
  }
  flush();
  buffer_.reset();
  if (writeError_) return fail(writeError_, error);
  // A device or a pipe has nothing to sync; a temporary file is on the disk
  // before it takes the target's place.
  if (!temporary_.empty() && ::fsync(fd_) != 0) return fail(errno, error);
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) return fail(errno, error);
  written_ = true;
  return true;
}

bool StagedFile::place(std::string* error) {
  // Nothing written is nothing to put in place: never a success.
  if (!written_) {
    *error = failure_.empty() ? escaped(shown_) + ": cannot be written: it was not written" : failure_;
    return false;
  }
  if (temporary_.empty()) return true;
  HeldSignals held;
  if (::rename(temporary_.c_str(), final_.c_str()) != 0) {
    placeError_ = errno;
    return fail(std::strerror(placeError_), error);
  }
  forgetRemovable(removable_);
  removable_ = -1;
  temporary_.clear();
  return true;
}

bool makeFolders(const std::string& dir, std::string* error) {
  if (dir.empty()) return true;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (!ec && !std::filesystem::is_directory(dir, ec) && !ec)
    ec = std::make_error_code(std::errc::not_a_directory);
  if (!ec) return true;
  *error = escaped(dir) + ": cannot be made a folder: " + ec.message();
  return false;
}

}  // namespace w38run
