// Output files written whole, then put in place (tools/output_file.h).
#include "tools/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "tools/message_text.h"

namespace w38run {

namespace {

// Every byte, through interrupted and partial writes; false with errno.
bool writeAll(int fd, const std::string& text) {
  const char* p = text.data();
  size_t left = text.size();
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
// file some other program left under the name. -1 with errno when none
// can be made.
int openTemporary(const std::string& final, std::string* name) {
  static unsigned long count = 0;
  const std::filesystem::path target(final);
  // Short enough that the name stays within a file name's limit.
  const std::string base = target.filename().string().substr(0, 100);
  for (int attempt = 0; attempt < 100; ++attempt) {
    *name = (target.parent_path() / ("." + base + ".w38-" + std::to_string(getpid()) + "-" +
                                     std::to_string(++count) + ".tmp"))
                .string();
    const int fd = ::open(name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

}  // namespace

StagedFile::StagedFile(StagedFile&& other) noexcept
    : target_(std::move(other.target_)),
      final_(std::move(other.final_)),
      temporary_(std::move(other.temporary_)),
      failure_(std::move(other.failure_)),
      written_(other.written_) {
  other.temporary_.clear();
}

StagedFile::~StagedFile() {
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

bool StagedFile::fail(const std::string& reason, std::string* message) {
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
  written_ = false;
  failure_ = escaped(target_) + ": cannot be written: " + reason;
  *message = failure_;
  return false;
}

bool StagedFile::fail(int error, std::string* message) { return fail(std::strerror(error), message); }

bool StagedFile::writeDirectly(const struct stat& st, const std::string& text, std::string* error) {
  // A named pipe is opened without waiting for a reader, which may never
  // come; once open, the writes wait for the reader as on a pipe.
  const bool pipe = S_ISFIFO(st.st_mode);
  const int fd = ::open(final_.c_str(), O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC | (pipe ? O_NONBLOCK : 0));
  if (fd < 0) return pipe && errno == ENXIO ? fail("a named pipe with no reader", error) : fail(errno, error);
  const int flags = pipe ? ::fcntl(fd, F_GETFL) : 0;
  bool written = flags >= 0 && (!pipe || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0);
  written = written && writeAll(fd, text);
  const int writeError = errno;
  if (::close(fd) != 0 && written) return fail(errno, error);
  written_ = written;
  return written || fail(writeError, error);
}

bool StagedFile::write(const std::string& shown, const std::string& landing, const std::string& text,
                       std::string* error) {
  target_ = shown;
  final_ = landing;
  written_ = false;
  if (landing.empty()) return fail("no place was worked out for it before the run", error);
  struct stat st;
  // A device or a pipe takes the text as it comes; a folder refuses to be
  // opened for writing, which names the reason.
  if (::stat(landing.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return writeDirectly(st, text, error);
  const bool exists = ::stat(final_.c_str(), &st) == 0;
  const int fd = openTemporary(final_, &temporary_);
  if (fd < 0) {
    temporary_.clear();
    return fail(errno, error);
  }
  // The new file keeps the permissions of the one it replaces.
  bool ok = !exists || ::fchmod(fd, st.st_mode & 0777) == 0;
  ok = ok && writeAll(fd, text) && ::fsync(fd) == 0;
  const int writeError = errno;
  if (::close(fd) != 0 && ok) return fail(errno, error);
  written_ = ok;
  return ok || fail(writeError, error);
}

bool StagedFile::place(std::string* error) {
  // Nothing written is nothing to put in place: never a success.
  if (!written_) {
    *error = failure_.empty() ? escaped(target_) + ": cannot be written: it was not written" : failure_;
    return false;
  }
  if (temporary_.empty()) return true;
  if (::rename(temporary_.c_str(), final_.c_str()) != 0) return fail(errno, error);
  temporary_.clear();
  return true;
}

bool writeWholeFile(const std::string& shown, const std::string& landing, const std::string& text,
                    std::string* error) {
  StagedFile file;
  return file.write(shown, landing, text, error) && file.place(error);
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
