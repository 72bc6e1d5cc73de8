#pragma once
// The results for programs, written once the run has ended: every variable
// of every block as JSON, every matrix as CSV. Each file streams through
// one buffer into a temporary file beside it as it is formatted, each
// matrix read where the host holds it, and takes its place only once whole
// (tools/output_file.h), so that memory stays bounded whatever the size of
// the tables. Numbers are written in the shortest form that reads back as
// the same double.
#include <string>
#include <vector>

#include "tools/report.h"

namespace w38run {

// Every variable of every block, the run's end, messages and warnings, in
// the file's place, its folders made first; false with *error naming the
// file and the reason, the earlier file then untouched. A missing value
// (the huge double) is null, a NaN "nan", the infinities "inf" and "-inf";
// a matrix is {"rows", "cols", "values"}, each row of values on one line.
bool writeJson(const std::vector<ReportBlock>& blocks, const RunSummary& run,
               const std::string& path, std::string* error);

// One file csvFileName(block, variable) per matrix variable that holds rows
// (outputs, inputs and connection destinations alike): a header row of
// column labels, then one line per row, the huge double as an empty field.
// The folder is made when missing. Every table is written whole before any
// takes its place; then every such file of the blocks that an earlier run
// left and this one does not write is removed, so that the folder holds
// only this run's tables; other files stay. A failed write leaves the
// folder as it was; false with *error naming the file and the reason.
bool writeCsv(const std::vector<ReportBlock>& blocks, const std::string& dir, std::string* error);

}  // namespace w38run
