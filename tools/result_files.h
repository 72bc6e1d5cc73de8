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
// together, all or none: when one cannot be staged whole, none is placed.
// Staging writes a file whole beside its target (written, flushed, synced
// and closed, tools/output_file.h); placing renames what is staged over
// the targets and removes the earlier run's tables of the scheme's blocks
// that this run does not write, and allocates nothing until a call fails:
// memory running out leaves every earlier output as it was (before place)
// or every output of the run whole (after it). What is staged and not
// placed is removed with the object.
class ResultFiles {
 public:
  // What a message adds when no output of the run took its place.
  static const char kNoneReplaced[];

  // One file csvFileName(block, variable) per matrix variable that holds
  // rows (outputs, inputs and connection destinations alike): a header row
  // of column labels, then one line per row, the huge double as an empty
  // field. They go into the folder's landing (RunOptions), made when
  // missing, each onto its own landing from tableLandings (a link there is
  // written through); messages name them in dir as given. Every table is
  // staged whole, and the files of the blocks' tables this one does not
  // write are listed for removal, so that no table of the scheme's blocks
  // passes for this run's; other files stay, and those of them that end in
  // ".csv" are listed in otherTables(). false with *error naming the file
  // and the reason; nothing of the folder is staged then.
  bool stageCsv(const std::vector<ReportBlock>& blocks, const std::string& dir, const std::string& landing,
                const std::map<std::string, std::string>& tableLandings, std::string* error);
  // The ".csv" files (or links to files) in the --csv folder that this run
  // neither writes nor removes, by name, sorted: a program reading the
  // folder would take them for tables of the run.
  const std::vector<std::string>& otherTables() const { return others_; }

  // Every variable of every block, the run's end, messages, warnings and
  // exit code, for the file's landing, worked out before the run
  // (RunOptions), its folders made first; false with *error naming the
  // file as path gives it and the reason. A missing value (the huge
  // double) is null, a NaN "nan", the infinities "inf" and "-inf"; a
  // matrix is {"rows", "cols", "values"}, each row of values on one line.
  bool stageJson(const std::vector<ReportBlock>& blocks, const RunSummary& run, const std::string& path,
                 const std::string& landing, std::string* error);

  // Puts the staged tables in place one rename after another, removes the
  // listed ones of an earlier run, then puts the document in place. The
  // first call that fails ends the placing: false with *error naming the
  // file and the reason, followed by kNoneReplaced when nothing had changed
  // yet, else by which outputs are now this run's and which are as they
  // were before it. Records what it did in placedOutputs().
  bool place(std::string* error);
  // The last failure of place was the system's lack of memory.
  bool outOfMemory() const { return outOfMemory_; }

 private:
  // A table of an earlier run to remove: where it is, and as messages name it.
  struct Stale {
    std::string path;
    std::string shown;
    std::string name;  // its file name, escaped
  };

  // Ends the placing after a failure: the record, the message; false.
  bool stopPlacing(size_t tablesPlaced, size_t staleDone, std::string* error);

  std::vector<StagedFile> tables_;
  std::string csvShown_;                 // the --csv folder as messages name it
  std::vector<std::string> tableShown_;  // each table's file name, as messages name it
  std::vector<Stale> stale_;
  std::vector<bool> removed_;  // per stale table: it was there, and is gone
  std::vector<std::string> others_;
  std::unique_ptr<StagedFile> json_;
  std::string jsonShown_;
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
