// The runner's results as text for a person (tools/report.h).
#include "tools/report.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <ostream>

#include "tools/models.h"
#include "tools/outcome.h"

namespace w38run {

namespace {

using testhost::host;

// Column labels come from the block's model and the variable name, not from the block instance.
std::vector<std::string> labelsOf(const ReportBlock& b, const std::string& var, int32_t cols) {
  return columnLabels(b.model, var, cols);
}

// A negative index means the block's type has no such variable, so callers check this before
// reading it with var or viewMatrix.
bool has(const ReportBlock& b, const std::string& var) {
  return host().varIndex(b.block, var) >= 0;
}

double var(const ReportBlock& b, const std::string& name) { return host().getVar(b.block, name); }

// Each column is as wide as its longest text, whether label or number, and every cell is
// right-aligned with two spaces before it.
void printTable(std::ostream& out, const std::string& title, const testhost::MatrixView& m,
                const std::vector<std::string>& labels) {
  out << "  " << title << " (" << m.rows << (m.rows == 1 ? " row" : " rows") << "):\n";
  if (m.rows == 0 || m.cols == 0) {
    out << "    (empty)\n";
    return;
  }
  std::vector<std::vector<std::string>> cells;
  cells.push_back(labels);
  // Long tables show their beginning and end; the CSV holds every row.
  const int32_t kAll = 60, kHead = 25, kTail = 5;
  // Example: with 100 rows, this keeps rows 0 to 24 and 95 to 99, so 30 rows are printed; with 60
  // rows or fewer, every row is kept.
  std::vector<int32_t> rows;
  for (int32_t r = 0; r < m.rows; ++r)
    if (m.rows <= kAll || r < kHead || r >= m.rows - kTail) rows.push_back(r);
  for (int32_t r : rows) {
    std::vector<std::string> line;
    for (int32_t c = 0; c < m.cols; ++c)
      line.push_back(showNumber(m.number(static_cast<size_t>(r) * m.cols + c)));
    cells.push_back(line);
  }
  std::vector<size_t> width(static_cast<size_t>(m.cols), 0);
  for (const auto& line : cells)
    for (size_t c = 0; c < line.size(); ++c) width[c] = std::max(width[c], line[c].size());
  for (size_t i = 0; i < cells.size(); ++i) {
    // cells[0] is the label row, so cells[i] holds rows[i - 1]. For 100 rows, rows[25] is 95, the
    // first tail row, so the gap line comes just before it and says 100 - 25 - 5 = 70 more rows.
    if (i > 0 && m.rows > kAll && rows[i - 1] == m.rows - kTail)
      out << "    ... " << (m.rows - kHead - kTail) << " more rows (--csv writes them all)\n";
    out << "   ";
    for (size_t c = 0; c < cells[i].size(); ++c)
      out << std::string(width[c] + 2 - cells[i][c].size(), ' ') << cells[i][c];
    out << '\n';
  }
}

// Prints the search's result, any progress and search time, the maxima, the first maximum, and
// then every matrix whose name ends in "Table".
void printArgMax(const ReportBlock& b, std::ostream& out) {
  out << "  search: " << resultText(resultOf(b)) << '\n';
  if (has(b, "Progress")) out << "  progress: " << showNumber(var(b, "Progress") * 100.0) << " %\n";
  if (has(b, "SearchTime")) out << "  search time: " << showNumber(var(b, "SearchTime")) << " s\n";
  const testhost::MatrixView maxima = host().viewMatrix(b.block, "MaximaMatrix");
  printTable(out, "maxima: MaximaMatrix", maxima, labelsOf(b, "MaximaMatrix", maxima.cols));
  // The first maximum: FirstMaxY, FirstMaxGamma, ..., FirstMaxValue.
  std::string first;
  for (const VarInfo& v : varsOf(b)) {
    // A name that is exactly "FirstMax" is skipped, so label always has a first letter to
    // lowercase. For example, "FirstMaxGamma" is printed as "gamma".
    if (v.name.compare(0, 8, "FirstMax") != 0 || v.name.size() == 8) continue;
    std::string label = v.name.substr(8);
    label[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(label[0])));
    first += (first.empty() ? "" : ", ") + label + " = " + showNumber(var(b, v.name));
  }
  if (!first.empty()) out << "  first maximum: " << first << '\n';
  for (const VarInfo& v : varsOf(b)) {
    if (v.layout.letter != 'M' || v.name.size() < 5 ||
        v.name.compare(v.name.size() - 5, 5, "Table") != 0)
      continue;
    const testhost::MatrixView m = host().viewMatrix(b.block, v.name);
    printTable(out, "table: " + v.name, m, labelsOf(b, v.name, m.cols));
  }
}

}  // namespace

// Names and signature layouts are paired by position, and the list stops at the shorter of the
// two.
std::vector<VarInfo> varsOf(const ReportBlock& b) {
  const testhost::BlockTypeInfo& t = host().blockType(b.block);
  std::vector<testhost::VarLayout> layout;
  testhost::parseSignature(t.signature, &layout, nullptr);
  std::vector<VarInfo> out;
  for (size_t i = 0; i < layout.size() && i < t.varNames.size(); ++i)
    out.push_back({t.varNames[i], layout[i]});
  return out;
}

std::string showNumber(double v) {
  // The huge double marks a missing value, so it is tested before the NaN and infinity checks.
  // Finite values get ten significant digits, and "-0" is shown as "0".
  if (v == host().hugeDouble()) return "none";
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.10g", v);
  return std::string(buf) == "-0" ? "0" : buf;
}

// A block with neither MaximaMatrix nor FuncValue prints only its name and model.
void printResults(const std::vector<ReportBlock>& blocks, std::ostream& out) {
  for (const ReportBlock& b : blocks) {
    out << '\n' << b.name << " (" << b.model << ")\n";
    if (has(b, "MaximaMatrix")) printArgMax(b, out);
    if (has(b, "FuncValue")) out << "  value: " << showNumber(var(b, "FuncValue")) << '\n';
  }
}

std::string csvFileName(const std::string& block, const std::string& var) {
  return block + "." + var + ".csv";
}

// Uses the model's built-in type rather than a live block, so an unknown model yields no names. As
// in stageCsv, matrix variables with empty names are skipped.
std::vector<std::string> csvFileNames(const std::string& block, const std::string& model) {
  std::vector<std::string> out;
  const testhost::BlockTypeInfo* type = testhost::builtinBlockType(model);
  if (!type) return out;
  std::vector<testhost::VarLayout> layout;
  testhost::parseSignature(type->signature, &layout, nullptr);
  for (size_t i = 0; i < layout.size() && i < type->varNames.size(); ++i)
    if (layout[i].letter == 'M' && !type->varNames[i].empty())
      out.push_back(csvFileName(block, type->varNames[i]));
  return out;
}

}  // namespace w38run
