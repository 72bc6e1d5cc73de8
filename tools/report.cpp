// The runner's results: text for a person, JSON and CSV for programs.
#include "tools/report.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <ostream>
#include <set>

#include <nlohmann/json.hpp>

#include "tools/message_text.h"
#include "tools/models.h"
#include "tools/outcome.h"
#include "tools/output_file.h"

namespace w38run {

namespace {

using testhost::host;

std::vector<std::string> labelsOf(const ReportBlock& b, const std::string& var, int32_t cols) {
  return columnLabels(b.model, var, cols);
}

struct VarInfo {
  std::string name;
  testhost::VarLayout layout;
};

std::vector<VarInfo> varsOf(const ReportBlock& b) {
  const testhost::BlockTypeInfo& t = host().blockType(b.block);
  std::vector<testhost::VarLayout> layout;
  testhost::parseSignature(t.signature, &layout, nullptr);
  std::vector<VarInfo> out;
  for (size_t i = 0; i < layout.size() && i < t.varNames.size(); ++i)
    out.push_back({t.varNames[i], layout[i]});
  return out;
}

bool has(const ReportBlock& b, const std::string& var) {
  return host().varIndex(b.block, var) >= 0;
}

double var(const ReportBlock& b, const std::string& name) { return host().getVar(b.block, name); }

// One element of a matrix as a double (integers widened).
double elementAt(const testhost::MatrixValue& m, size_t i) {
  const uint8_t* p = m.bytes.data() + i * static_cast<size_t>(m.elemSize);
  switch (m.elemType) {
    case 'D': {
      double d;
      std::memcpy(&d, p, 8);
      return d;
    }
    default: return testhost::cellInt(p, m.elemType);
  }
}

void printTable(std::ostream& out, const std::string& title, const testhost::MatrixValue& m,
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
  std::vector<int32_t> rows;
  for (int32_t r = 0; r < m.rows; ++r)
    if (m.rows <= kAll || r < kHead || r >= m.rows - kTail) rows.push_back(r);
  for (int32_t r : rows) {
    std::vector<std::string> line;
    for (int32_t c = 0; c < m.cols; ++c)
      line.push_back(showNumber(elementAt(m, static_cast<size_t>(r) * m.cols + c)));
    cells.push_back(line);
  }
  std::vector<size_t> width(static_cast<size_t>(m.cols), 0);
  for (const auto& line : cells)
    for (size_t c = 0; c < line.size(); ++c) width[c] = std::max(width[c], line[c].size());
  for (size_t i = 0; i < cells.size(); ++i) {
    if (i > 0 && m.rows > kAll && rows[i - 1] == m.rows - kTail)
      out << "    ... " << (m.rows - kHead - kTail) << " more rows (--csv writes them all)\n";
    out << "   ";
    for (size_t c = 0; c < cells[i].size(); ++c)
      out << std::string(width[c] + 2 - cells[i][c].size(), ' ') << cells[i][c];
    out << '\n';
  }
}

void printArgMax(const ReportBlock& b, std::ostream& out) {
  out << "  search: " << resultText(resultOf(b)) << '\n';
  if (has(b, "Progress")) out << "  progress: " << showNumber(var(b, "Progress") * 100.0) << " %\n";
  if (has(b, "SearchTime")) out << "  search time: " << showNumber(var(b, "SearchTime")) << " s\n";
  const testhost::MatrixValue maxima = host().getMatrix(b.block, "MaximaMatrix");
  printTable(out, "maxima: MaximaMatrix", maxima, labelsOf(b, "MaximaMatrix", maxima.cols));
  // The first maximum: FirstMaxY, FirstMaxGamma, ..., FirstMaxValue.
  std::string first;
  for (const VarInfo& v : varsOf(b)) {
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
    const testhost::MatrixValue m = host().getMatrix(b.block, v.name);
    printTable(out, "table: " + v.name, m, labelsOf(b, v.name, m.cols));
  }
}

nlohmann::ordered_json jsonNumber(double v) {
  if (v == host().hugeDouble()) return nullptr;
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  return v;
}

std::string csvNumber(double v, char elemType) {
  if (elemType != 'D') return std::to_string(static_cast<long long>(v));
  if (v == host().hugeDouble()) return "";
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

}  // namespace

std::string showNumber(double v) {
  if (v == host().hugeDouble()) return "none";
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.10g", v);
  return std::string(buf) == "-0" ? "0" : buf;
}

void printResults(const std::vector<ReportBlock>& blocks, std::ostream& out) {
  for (const ReportBlock& b : blocks) {
    out << '\n' << b.name << " (" << b.model << ")\n";
    if (has(b, "MaximaMatrix")) printArgMax(b, out);
    if (has(b, "FuncValue")) out << "  value: " << showNumber(var(b, "FuncValue")) << '\n';
  }
}

bool writeJson(const std::vector<ReportBlock>& blocks, const RunSummary& run, const std::string& path,
               const std::string& landing, std::string* error) {
  nlohmann::ordered_json doc;
  doc["scheme"] = run.schemeFile;
  doc["deliverables"] = nlohmann::ordered_json::array();
  for (const LoadedDeliverable& d : run.deliverables)
    doc["deliverables"].push_back({{"name", d.name}, {"file", d.file}});
  doc["steps"] = run.steps;
  doc["end"] = run.end;
  doc["exit_code"] = run.exitCode;
  doc["messages"] = nlohmann::ordered_json::array();
  for (const BlockMessage& m : run.messages)
    doc["messages"].push_back({{"block", m.block}, {"caption", m.caption}, {"text", m.text}});
  doc["warnings"] = run.warnings;
  doc["blocks"] = nlohmann::ordered_json::array();
  for (const ReportBlock& b : blocks) {
    nlohmann::ordered_json vars = nlohmann::ordered_json::object();
    for (const VarInfo& v : varsOf(b)) {
      if (v.name.empty()) continue;
      if (v.layout.letter != 'M') {
        const double d = var(b, v.name);
        vars[v.name] = v.layout.letter == 'D' ? jsonNumber(d)
                                              : nlohmann::ordered_json(static_cast<int64_t>(d));
        continue;
      }
      const testhost::MatrixValue m = host().getMatrix(b.block, v.name);
      if (!m.present) {
        vars[v.name] = nullptr;
        continue;
      }
      nlohmann::ordered_json rows = nlohmann::ordered_json::array();
      for (int32_t r = 0; r < m.rows; ++r) {
        nlohmann::ordered_json row = nlohmann::ordered_json::array();
        for (int32_t c = 0; c < m.cols; ++c) {
          const double d = elementAt(m, static_cast<size_t>(r) * m.cols + c);
          row.push_back(m.elemType == 'D' ? jsonNumber(d)
                                          : nlohmann::ordered_json(static_cast<int64_t>(d)));
        }
        rows.push_back(row);
      }
      vars[v.name] = {{"rows", m.rows}, {"cols", m.cols}, {"values", rows}};
    }
    doc["blocks"].push_back({{"name", b.name},
                             {"model", b.model},
                             {"result", resultText(resultOf(b))},
                             {"variables", vars}});
  }
  // The folders are made where the file lands (a link may name a file in
  // a folder still to be made).
  return makeFolders(std::filesystem::path(landing).parent_path().string(), error) &&
         writeWholeFile(path, landing,
                        doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + '\n', error);
}

namespace {
// Block and variable names are plain (letters, digits, '_', '-').
std::string csvFileName(const std::string& block, const std::string& var) {
  return block + "." + var + ".csv";
}

// A header row of column labels, then one line per row.
std::string csvText(const ReportBlock& b, const std::string& var, const testhost::MatrixValue& m) {
  std::string text;
  const std::vector<std::string> labels = labelsOf(b, var, m.cols);
  for (size_t c = 0; c < labels.size(); ++c) text += (c ? "," : "") + labels[c];
  text += '\n';
  for (int32_t r = 0; r < m.rows; ++r) {
    for (int32_t c = 0; c < m.cols; ++c)
      text += (c ? "," : "") + csvNumber(elementAt(m, static_cast<size_t>(r) * m.cols + c), m.elemType);
    text += '\n';
  }
  return text;
}
}  // namespace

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

bool writeCsv(const std::vector<ReportBlock>& blocks, const std::string& dir, const std::string& landing,
              const std::map<std::string, std::string>& tableLandings, std::string* error) {
  if (!makeFolders(landing, error)) return false;
  // Every table is written whole before any earlier one is touched: a
  // failure leaves the folder as the earlier run left it.
  std::vector<StagedFile> tables;
  std::set<std::string> written;
  for (const ReportBlock& b : blocks) {
    for (const VarInfo& v : varsOf(b)) {
      if (v.layout.letter != 'M' || v.name.empty()) continue;
      const testhost::MatrixValue m = host().getMatrix(b.block, v.name);
      if (!m.present || m.rows == 0 || m.cols == 0) continue;
      const std::string name = csvFileName(b.name, v.name);
      // Where it lands: in the folder, or on the file a link there names.
      const auto planned = tableLandings.find(name);
      const std::string at =
          planned != tableLandings.end() ? planned->second : (std::filesystem::path(landing) / name).string();
      tables.emplace_back();
      if (!tables.back().write((std::filesystem::path(dir) / name).string(), at, csvText(b, v.name, m), error))
        return false;
      written.insert(name);
    }
  }
  // Then each takes its place, and a table this run leaves out goes, so
  // that it does not pass for one of its results. Each rename and removal
  // is whole; only one failing among them (or the process killed between
  // them) leaves a mix, and the message says so.
  const std::string mixed = "; " + escaped(dir) + " now holds tables of this run and of an earlier one";
  bool changed = false;
  for (StagedFile& table : tables) {
    if (!table.place(error)) {
      if (changed) *error += mixed;
      return false;
    }
    changed = true;
  }
  for (const ReportBlock& b : blocks) {
    for (const std::string& name : csvFileNames(b.name, b.model)) {
      if (written.count(name)) continue;
      const std::filesystem::path old = std::filesystem::path(landing) / name;
      // Only a file (or a link to one) can be a table of an earlier run;
      // whatever else holds the name is not this run's to remove.
      std::error_code ec;
      if (!std::filesystem::is_regular_file(old, ec)) continue;
      const bool removed = std::filesystem::remove(old, ec);
      if (ec) {
        *error = escaped((std::filesystem::path(dir) / name).string()) + ": the table of an earlier run cannot be removed: " + ec.message() +
                 (changed ? mixed : std::string());
        return false;
      }
      changed = changed || removed;
    }
  }
  return true;
}

}  // namespace w38run
