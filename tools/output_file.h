#pragma once
// The runner's output files, whole or not there: the text streams through
// one buffer into a temporary file beside the target (the same folder, a
// name no other run uses), which is flushed, synced and closed with every
// call checked and only then replaces the target by a rename (on Windows
// MoveFileExW, replacing and written through; tools/file_system.h). A failed
// write, a file-size limit or a second run writing the same file at the
// same time never leaves a file cut short or mixed; the earlier file stays
// until the new one is whole. A target that exists and is no regular file
// (a device such as /dev/null, a named pipe) cannot be replaced by a
// rename: it is written directly, and its close checked; a named pipe
// without a reader is a failure, not a wait. The caller names the place
// the target lands, every symbolic link followed (tools/output_paths.h):
// the file a link names is written, the link stays. Every failure names the
// target as the user gave it and the system's reason, and removes the
// temporary file; so does a second signal (tools/interrupt.h). A temporary
// file the system does not let go is noted for the runner to tell
// (takeLeftTemporaries).
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "tools/file_system.h"

namespace w38run {

// One file streamed whole before it takes the target's place; several of
// them are finished first and put in place together (the CSV tables).
// Only a file being written holds a buffer.
class StagedFile {
 public:
  StagedFile() = default;
  StagedFile(StagedFile&& other) noexcept;
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;
  StagedFile& operator=(StagedFile&&) = delete;
  ~StagedFile();  // closes it, and removes the temporary file unless it was put in place

  // Opens the file the text goes to: a temporary file beside landing, or
  // landing itself when it is no regular file. shown is the target as the
  // user named it; false with *error = "<shown>: cannot be written:
  // <reason>".
  bool open(const std::string& shown, const std::string& landing, std::string* error);

  // At least size bytes to format into (a few dozen at most), then
  // commit(end) past the last one written; append and put copy. Only
  // between a successful open and finish. Once a write has failed the
  // bytes are dropped: failed() tells a writer it may stop, finish reports.
  char* room(size_t size) {
    if (kBuffer - used_ < size) flush();
    return buffer_.get() + used_;
  }
  void commit(const char* end) { used_ = static_cast<size_t>(end - buffer_.get()); }
  void append(const char* text, size_t size);
  void append(const std::string& text) { append(text.data(), text.size()); }
  void put(char c) { *room(1) = c, ++used_; }
  bool failed() const { return writeError_ != 0; }

  // Writes what the buffer holds, syncs the temporary file and closes it,
  // every call checked; false with *error as open gives it.
  bool finish(std::string* error);

  // Renames the finished file over the target (nothing to do after a
  // direct write); false with *error as open gives it, and false when the
  // file was not finished whole. It allocates nothing unless it fails, and
  // a lack of memory the system met is left to the caller (placeError),
  // who knows whether other files took their places before.
  bool place(std::string* error);
  // The errno of the rename place failed on (0: none).
  int placeError() const { return placeError_; }
  // The text went to the target itself (a device, a named pipe): it is
  // there once finished, with no place to take.
  bool writtenDirectly() const { return written_ && temporary_.empty(); }

 private:
  static constexpr size_t kBuffer = size_t(1) << 20;

  bool openDirectly(const FileStatus& st, std::string* error);
  void flush();
  void removeTemporary();
  bool fail(const std::string& reason, std::string* message);
  bool fail(int error, std::string* message);

  std::string shown_;      // as the user named it
  std::string final_;      // the path the rename replaces
  std::string temporary_;  // "" when there is none to remove
  int removable_ = -1;     // the temporary's slot among those a second signal removes
  std::string failure_;    // the message of the last failure
  std::unique_ptr<char[]> buffer_;
  size_t used_ = 0;
  FileHandle fd_ = kNoFile;
  int writeError_ = 0;     // errno of the first write that failed
  int placeError_ = 0;     // errno of the rename that failed
  bool written_ = false;   // the text is whole, in the temporary file or the target
};

// The temporary files beside the outputs that could not be removed since
// the last call, each "<temporary>: <reason>", for the runner to tell; the
// list is emptied.
std::vector<std::string> takeLeftTemporaries();

// Makes the folder and its parents ("" is the current folder); false with
// *error = "<dir>: cannot be made a folder: <reason>".
bool makeFolders(const std::string& dir, std::string* error);

}  // namespace w38run
