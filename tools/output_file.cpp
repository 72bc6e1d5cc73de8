// Output files streamed whole, then put in place (tools/output_file.h).
#include "tools/output_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

#include "tools/file_system.h"
#include "tools/interrupt.h"
#include "tools/message_text.h"
#include "tools/process.h"

namespace w38run {

namespace {

// Every byte, through interrupted and partial writes; false with errno.
bool writeAll(FileHandle fd, const char* p, size_t left) {
  while (left > 0) {
    const long n = writeTo(fd, p, left);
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
FileHandle openTemporary(const std::string& final, std::string* name, int* slot) {
  static unsigned long count = 0;
  // final is absolute (a landing): its folder ends at its last separator.
  size_t cut = final.size();
  while (cut > 0 && !isSeparator(final[cut - 1])) --cut;
  const std::string folder = final.substr(0, cut);
  // Short enough that the name stays within a file name's limit.
  const std::string base = final.substr(cut, 100);
  for (int attempt = 0; attempt < 100; ++attempt) {
    *name = folder + "." + base + ".w38-" + std::to_string(processNumber()) + "-" + std::to_string(++count) + ".tmp";
    HeldSignals held;
    *slot = keepRemovable(name->c_str());
    if (*slot < 0) {
      errno = ENAMETOOLONG;
      return kNoFile;
    }
    const FileHandle fd = createNew(*name);
    if (fd != kNoFile) return fd;
    const int error = errno;
    forgetRemovable(*slot);
    *slot = -1;
    errno = error;
    if (errno != EEXIST) return kNoFile;
  }
  return kNoFile;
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
  other.fd_ = kNoFile;
}

StagedFile::~StagedFile() {
  if (fd_ != kNoFile) closeFile(fd_);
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
  if (!removeFile(temporary_) && errno != ENOENT) {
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
  if (fd_ != kNoFile) closeFile(fd_);
  fd_ = kNoFile;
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

bool StagedFile::openDirectly(const FileStatus& st, std::string* error) {
  // A named pipe is opened without waiting for a reader, which may never
  // come; once open, the writes wait for the reader as on a pipe.
  const bool pipe = st.kind == FileKind::Pipe;
  fd_ = openToWrite(final_, st.kind);
  if (fd_ == kNoFile) return pipe && errno == ENXIO ? fail("a named pipe with no reader", error) : fail(errno, error);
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
  FileStatus st;
  const bool exists = statusOf(landing, &st);
  // A device or a pipe takes the text as it comes; a folder refuses to be
  // opened for writing, which names the reason.
  if (exists && st.kind != FileKind::Regular) return openDirectly(st, error);
  fd_ = openTemporary(final_, &temporary_, &removable_);
  if (fd_ == kNoFile) {
    temporary_.clear();
    return fail(errno, error);
  }
  // The new file keeps the permissions of the one it replaces.
  if (exists && !setPermissions(fd_, st.permissions)) return fail(errno, error);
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
  if (fd_ == kNoFile) {
    *error = failure_.empty() ? escaped(shown_) + ": cannot be written: it was not opened" : failure_;
    return false;
  }
  flush();
  buffer_.reset();
  if (writeError_) return fail(writeError_, error);
  // A device or a pipe has nothing to sync; a temporary file is on the disk
  // before it takes the target's place.
  if (!temporary_.empty() && !syncFile(fd_)) return fail(errno, error);
  const FileHandle fd = fd_;
  fd_ = kNoFile;
  if (!closeFile(fd)) return fail(errno, error);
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
  if (!replaceFile(temporary_, final_)) {
    placeError_ = errno;
    return fail(std::strerror(placeError_), error);
  }
  forgetRemovable(removable_);
  removable_ = -1;
  temporary_.clear();
  return true;
}

// Each folder from the root down: one there is passed, a missing one made
// (one that another program makes meanwhile is as good), anything else
// there is no folder.
bool makeFolders(const std::string& dir, std::string* error) {
  int why = 0;
  for (size_t end = rootLength(dir); why == 0 && end <= dir.size() && !dir.empty(); ++end) {
    if (end < dir.size() && !isSeparator(dir[end])) continue;
    const std::string part = dir.substr(0, end);
    if (part.empty() || isSeparator(part.back())) continue;
    FileStatus st;
    if (statusOf(part, &st) || (errno == ENOENT && (makeFolder(part) || errno == EEXIST) && statusOf(part, &st)))
      why = st.kind == FileKind::Folder ? 0 : ENOTDIR;
    else
      why = errno;
  }
  if (why == 0) return true;
  *error = escaped(dir) + ": cannot be made a folder: " + std::strerror(why);
  return false;
}

}  // namespace w38run
