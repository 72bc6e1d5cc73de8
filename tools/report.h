#pragma once
// What the runner shows and writes once the calculation has ended: the
// results of every block as text, every variable as JSON, every matrix
// output as CSV.
#include <iosfwd>
#include <map>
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

// Every variable of every block, the run's end, messages and warnings,
// written whole and then put in the file's place (tools/output_file.h) at
// its landing, worked out before the run (RunOptions), its folders made
// first; false with *error naming the file as path gives it and the
// reason, the earlier file then untouched. A missing value (the huge double) is null, a
// NaN "nan", the infinities "inf" and "-inf".
bool writeJson(const std::vector<ReportBlock>& blocks, const RunSummary& run, const std::string& path,
               const std::string& landing, std::string* error);

// The names of the files writeCsv may write for a block of the model:
// "<block>.<variable>.csv" for every matrix variable.
std::vector<std::string> csvFileNames(const std::string& block, const std::string& model);

// One file "<block>.<variable>.csv" per matrix variable that holds rows
// (outputs, inputs and connection destinations alike): a header row of
// column labels, then one line per row, the huge double as an empty field.
// They go into the folder's landing (RunOptions), made when missing, each
// onto its own landing from tableLandings (a link there is written
// through); messages name them in dir as given. Every table is written
// whole before any takes its place; then every such file of the blocks
// that an earlier run left and this one does not write is removed, so that
// the folder holds only this run's tables; other files stay. A failed write leaves the
// folder as it was; false with *error naming the file and the reason.
bool writeCsv(const std::vector<ReportBlock>& blocks, const std::string& dir, const std::string& landing,
              const std::map<std::string, std::string>& tableLandings, std::string* error);

}  // namespace w38run
