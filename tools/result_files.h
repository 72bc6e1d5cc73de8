#pragma once
// The results for programs, written once the run has ended: every variable
// of every block as JSON, every matrix as CSV. Each file streams through
// one buffer into a temporary file beside it as it is formatted, each
// matrix read where the host holds it, and takes its place only once whole
// (tools/output_file.h), so that memory stays bounded whatever the size of
// the tables. Numbers are written in the shortest form that reads back as
// the same double.
#include <map>
#include <string>
#include <vector>

#include "tools/report.h"

namespace w38run {

// Every variable of every block, the run's end, messages and warnings, in
// the file's place: its landing, worked out before the run (RunOptions),
// its folders made first; false with *error naming the file as path gives
// it and the reason, the earlier file then untouched. A missing value
// (the huge double) is null, a NaN "nan", the infinities "inf" and "-inf";
// a matrix is {"rows", "cols", "values"}, each row of values on one line.
bool writeJson(const std::vector<ReportBlock>& blocks, const RunSummary& run,
               const std::string& path, const std::string& landing, std::string* error);

// One file csvFileName(block, variable) per matrix variable that holds rows
// (outputs, inputs and connection destinations alike): a header row of
// column labels, then one line per row, the huge double as an empty field.
// They go into the folder's landing (RunOptions), made when missing, each
// onto its own landing from tableLandings (a link there is written
// through); messages name them in dir as given. Every table is written whole before any
// takes its place; then every such file of the blocks that an earlier run
// left and this one does not write is removed, so that the folder holds
// only this run's tables; other files stay. A failed write leaves the
// folder as it was; false with *error naming the file and the reason.
bool writeCsv(const std::vector<ReportBlock>& blocks, const std::string& dir, const std::string& landing,
              const std::map<std::string, std::string>& tableLandings, std::string* error);

}  // namespace w38run
