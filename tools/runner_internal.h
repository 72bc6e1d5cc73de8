#pragma once
// Pieces the run and the command line share (tools/runner.cpp, tools/command.cpp).
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace w38run {

// The folders a deliverable is looked for in: the given ones, then the
// runner's own.
std::vector<std::string> deliverableDirs(const std::vector<std::string>& libDirs);

// "<name>.so" (".dll" on Windows, tools/process.h) in the first folder
// that has an entry of that name. The
// entry found is the deliverable or an error: one that is no regular file
// (or link to one) gives an empty path and *problem, e.g.
// "<dir>/argmax4-model.so: is a folder, not a library file; ...", and no
// later folder is looked in (a file the user may not read is the loader's
// to refuse); one that no folder has gives "" and no problem.
struct DeliverableFile {
  std::string path;     // absolute, normalised
  std::string problem;  // why the entry found cannot be loaded
};
DeliverableFile findDeliverableFile(const std::string& name, const std::vector<std::string>& dirs);

// The path findDeliverableFile finds; "" when none or when it is refused.
std::string findDeliverable(const std::string& name, const std::vector<std::string>& dirs);

// Why a block of the model refused its variable list, from what its
// variable check answered (testhost::Simulation::checkResults).
std::string refusalReason(int32_t answer, const std::string& model);

// A language file's bound, the scheme file's.
constexpr size_t kMaxLanguageBytes = size_t{256} << 20;

// Reads a language file once (tools/input_file.h), drops a leading UTF-8
// byte-order mark and checks every line as the stand-in reads it; false
// with *error = "<file>: line N: <why>" or the reader's message.
bool readLanguage(const std::string& file, std::string* text, std::string* error);

// Makes the checked text of a language file the host's current language
// ("" file: none); false with *error = "the language file cannot be put
// where the blocks read it: <file in the stand-in's folder>: <reason>".
bool useLanguage(const std::string& file, const std::string& text, std::string* error);

// Flushes the runner's stdout; false with a message on err when it could
// not be written (a closed pipe, a full disk): the printing stops there,
// the run goes on and ends with kExitOutputError.
bool stdoutWritten(std::ostream& out, std::ostream& err);

}  // namespace w38run
