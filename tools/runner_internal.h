#pragma once
// Pieces the run and the command line share (tools/runner.cpp, tools/command.cpp).
#include <cstdint>
#include <string>
#include <vector>

namespace w38run {

// The folders a deliverable is looked for in: the given ones, then the
// runner's own.
std::vector<std::string> deliverableDirs(const std::vector<std::string>& libDirs);

// The first folder that holds "<name>.so"; "" when none does.
std::string findDeliverable(const std::string& name, const std::vector<std::string>& dirs);

// Why a block of the model refused its variable list, from what its
// variable check answered (testhost::Simulation::checkResults).
std::string refusalReason(int32_t answer, const std::string& model);

// The folder of the running executable ("" when unknown).
std::string runnerFolder();

// Reads a language file and checks every line as the stand-in reads it;
// false with *error = "<file>: line N: <why>" or "<file>: ... cannot be read".
bool readLanguage(const std::string& file, std::string* text, std::string* error);

// Makes the language file the host's current language ("" none); false
// with *error when it cannot be read or holds a malformed line.
bool useLanguage(const std::string& file, std::string* error);

}  // namespace w38run
