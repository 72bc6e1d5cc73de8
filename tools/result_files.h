#pragma once
// The results for programs, written once the run has ended: every variable
// of every block as JSON, every matrix as CSV. Each file streams through
// one buffer into a temporary file beside it as it is formatted, each
// matrix read where the host holds it, and takes its place only once it
// and every other output of the run are whole (tools/output_file.h), so
// that memory stays bounded whatever the size of the tables. Numbers are
// written in the shortest form that reads back as the same double.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tools/output_file.h"
#include "tools/report.h"

namespace w38run {

// The run's outputs, staged one after the other and then put in place
// together. Staging writes a file whole beside its target (written,
// flushed, synced and closed, tools/output_file.h); placing renames what
// is staged over the targets and removes the earlier run's tables this run
// does not write, and allocates nothing until a call fails: memory running
// out leaves every earlier output as it was (before place) or every output
// of the run whole (after it). What is staged and not placed is removed
// with the object.
class ResultFiles {
 public:
  // One file csvFileName(block, variable) per matrix variable that holds
  // rows (outputs, inputs and connection destinations alike): a header row
  // of column labels, then one line per row, the huge double as an empty
  // field. They go into the folder's landing (RunOptions), made when
  // missing, each onto its own landing from tableLandings (a link there is
  // written through); messages name them in dir as given. Every table is
  // staged whole, and the files of the blocks' tables this one does not
  // write are listed for removal, so that the folder comes to hold only
  // this run's tables; other files stay. false with *error naming the file
  // and the reason; nothing of the folder is staged then.
  bool stageCsv(const std::vector<ReportBlock>& blocks, const std::string& dir, const std::string& landing,
                const std::map<std::string, std::string>& tableLandings, std::string* error);

  // Every variable of every block, the run's end, messages, warnings and
  // exit code, for the file's landing, worked out before the run
  // (RunOptions), its folders made first; false with *error naming the
  // file as path gives it and the reason. A missing value (the huge
  // double) is null, a NaN "nan", the infinities "inf" and "-inf"; a
  // matrix is {"rows", "cols", "values"}, each row of values on one line.
  // Staged again, the document takes the place of the one staged before.
  bool stageJson(const std::vector<ReportBlock>& blocks, const RunSummary& run, const std::string& path,
                 const std::string& landing, std::string* error);

  // Puts the staged tables in place one rename after another, removes the
  // listed ones of an earlier run, then puts the document in place. false
  // with *error naming the file and the reason when a call fails: a table
  // or a removal ends the folder's placing (the rest of it dropped; after
  // a first change the message says the folder holds tables of both runs)
  // and leaves the document staged, not placed (jsonStaged()), so that
  // it can be staged again with the exit code of that failure and placed
  // by a further call. Records what it did in placedOutputs().
  bool place(std::string* error);
  bool jsonStaged() const { return json_ != nullptr; }
  // The last failure of place was the system's lack of memory.
  bool outOfMemory() const { return outOfMemory_; }

 private:
  // A table of an earlier run to remove: where it is, and as messages name it.
  struct Stale {
    std::string path;
    std::string shown;
  };

  // Drops what is left of the folder's staging after a failure; false.
  bool dropFolder(bool changed, std::string* error);

  std::vector<StagedFile> tables_;
  std::vector<Stale> stale_;
  std::string mixed_;  // "; <dir> now holds tables of this run and of an earlier one"
  std::unique_ptr<StagedFile> json_;
  int jsonExitCode_ = -1;
  bool staged_ = false;  // an output was staged: placing puts the run's results in place
  bool outOfMemory_ = false;
};

// What the outputs of the runner's last run came to, for the word it gives
// when memory runs out at its end (runnerMain): set by ResultFiles::place
// and the run, never allocating; cleared by resetPlacedOutputs.
struct PlacedOutputs {
  bool placed = false;     // the staged outputs were put in place (some were)
  bool allWritten = true;  // no output file failed (every failure was told)
  bool mixed = false;      // a --csv folder holds tables of this run and an earlier one
  int jsonExitCode = -1;   // the exit code of the placed --json document (-1: none)
};
PlacedOutputs& placedOutputs();
void resetPlacedOutputs();

}  // namespace w38run
