#pragma once
// What the runner shows once the calculation has ended: the results of
// every block as text; and what the text and the JSON and CSV files
// (tools/result_files.h) share: the blocks, the run's summary, the
// variables of a block and the names of its tables.
#include <iosfwd>
#include <string>
#include <vector>

#include "testhost/testhost.h"

namespace w38run {

struct ReportBlock {
  testhost::Block* block = nullptr;
  std::string name;
  std::string model;
};

// A message box a block showed, as the user saw it.
struct BlockMessage {
  std::string block;    // the block's name, or "the host"
  std::string caption;  // UTF-8
  std::string text;     // UTF-8
};

// A deliverable and the file it was loaded from.
struct LoadedDeliverable {
  std::string name;
  std::string file;
};

// How the run went, for the JSON file.
struct RunSummary {
  std::string schemeFile;
  std::vector<LoadedDeliverable> deliverables;
  int64_t steps = 0;
  std::string end;  // "done", "step-limit", "stopped"
  int exitCode = 0;
  std::vector<BlockMessage> messages;
  std::vector<std::string> warnings;
};

// A number as a person reads it: "none" for the huge double (a missing value).
std::string showNumber(double v);

// The results a user looks for, per block.
void printResults(const std::vector<ReportBlock>& blocks, std::ostream& out);

// A variable of a block, in signature order, and its cell.
struct VarInfo {
  std::string name;
  testhost::VarLayout layout;
};
std::vector<VarInfo> varsOf(const ReportBlock& b);

// A table's file name, "<block>.<variable>.csv" (block and variable names
// are plain: letters, digits, '_', '-').
std::string csvFileName(const std::string& block, const std::string& var);

// The names of the files writeCsv may write for a block of the model:
// one for every matrix variable.
std::vector<std::string> csvFileNames(const std::string& block, const std::string& model);

}  // namespace w38run
