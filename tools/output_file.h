#pragma once
// The runner's output files, whole or not there: the text goes to a
// temporary file beside the target (the same folder, a name no other run
// uses), is flushed and closed with every call checked, and only then
// replaces the target by a rename. A failed write, a file-size limit or a
// second run writing the same file at the same time never leaves a file cut
// short or mixed; the earlier file stays until the new one is whole. A
// target that exists and is no regular file (a device such as /dev/null, a
// named pipe) cannot be replaced by a rename: it is written directly, and
// its close checked; a named pipe without a reader is a failure, not a
// wait. The file goes where its landing, worked out once before the run
// (tools/output_paths.h), says: a symbolic link is followed, also one to a
// file still to be made, and the link stays. Every failure names the
// target as the user gave it and the system's reason and removes the
// temporary file.
#include <sys/stat.h>

#include <string>

namespace w38run {

// One file made whole before it takes the target's place; several of them
// are written first and put in place together (the CSV tables).
class StagedFile {
 public:
  StagedFile() = default;
  StagedFile(StagedFile&& other) noexcept;
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;
  StagedFile& operator=(StagedFile&&) = delete;
  ~StagedFile();  // removes the temporary file unless it was put in place

  // Writes the text whole, to a temporary file beside the landing (where
  // the target lands, tools/output_paths.h) or straight into a landing that
  // is no regular file; false with *error = "<shown>: cannot be written:
  // <reason>", shown being the target as the user named it.
  bool write(const std::string& shown, const std::string& landing, const std::string& text, std::string* error);

  // Renames the written file over the target (nothing to do after a
  // direct write); false with *error as write gives it, and false when
  // write failed or was not called.
  bool place(std::string* error);

 private:
  bool writeDirectly(const struct stat& st, const std::string& text, std::string* error);
  bool fail(const std::string& reason, std::string* message);
  bool fail(int error, std::string* message);

  std::string target_;     // as the user named it
  std::string final_;      // where it lands: the path written or replaced by the rename
  std::string temporary_;  // "" when there is none to remove
  std::string failure_;    // the message of the last failure
  bool written_ = false;   // the text is whole, in the temporary file or the target
};

// Writes and places one file.
bool writeWholeFile(const std::string& shown, const std::string& landing, const std::string& text,
                    std::string* error);

// Makes the folder and its parents ("" is the current folder); false with
// *error = "<dir>: cannot be made a folder: <reason>".
bool makeFolders(const std::string& dir, std::string* error);

}  // namespace w38run
