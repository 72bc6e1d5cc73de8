#pragma once
// What the runner shows and writes once the calculation has ended: the
// results of every block as text, every variable as JSON, every matrix
// output as CSV.
#include <iosfwd>
#include <set>
#include <string>
#include <vector>

#include "testhost/testhost.h"

namespace w38run {

struct ReportBlock {
  testhost::Block* block = nullptr;
  std::string name;
  std::string model;
  std::set<std::string> inputs;  // variables the scheme sets or a connection feeds
};

// A number as a person reads it: "none" for the huge double (a missing value).
std::string showNumber(double v);

// The results a user looks for, per block.
void printResults(const std::vector<ReportBlock>& blocks, std::ostream& out);

// Every variable of every block; false with *error when the file cannot be written.
bool writeJson(const std::vector<ReportBlock>& blocks, const std::string& path,
               const std::string& schemeFile, int64_t steps, const std::string& end,
               std::string* error);

// One file "<block>.<variable>.csv" per matrix output that holds data: one
// line per row, no header, the huge double as an empty field.
bool writeCsv(const std::vector<ReportBlock>& blocks, const std::string& dir, std::string* error);

}  // namespace w38run
