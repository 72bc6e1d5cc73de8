// The JSON and CSV results (tools/result_files.h).
#include "tools/result_files.h"

#include <charconv>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>

#include "tools/json_writer.h"
#include "tools/message_text.h"
#include "tools/models.h"
#include "tools/outcome.h"
#include "tools/output_file.h"

namespace w38run {

namespace {

using testhost::host;

bool finishAndPlace(StagedFile& file, std::string* error) { return file.finish(error) && file.place(error); }

// A double as JSON: null for a missing value (the huge double), texts for
// what JSON has no number for.
void jsonValue(JsonWriter& json, double v) {
  if (v == host().hugeDouble())
    json.null();
  else if (std::isnan(v))
    json.text("nan");
  else if (std::isinf(v))
    json.text(v > 0 ? "inf" : "-inf");
  else
    json.number(v);
}

// {"rows": r, "cols": c, "values": [[...], ...]}, a row to a line.
void jsonMatrix(JsonWriter& json, const testhost::MatrixView& m, const StagedFile& file) {
  json.beginObject();
  json.member("rows", m.rows);
  json.member("cols", m.cols);
  json.key("values");
  json.beginArray();
  const bool doubles = m.elemType == 'D';
  // A failed write ends the formatting; finishing the file reports it.
  for (int32_t r = 0; r < m.rows && !file.failed(); ++r) {
    json.beginLine();
    for (size_t i = static_cast<size_t>(r) * m.cols, end = i + m.cols; i < end; ++i) {
      if (doubles)
        jsonValue(json, m.number(i));
      else
        json.integer(static_cast<int64_t>(m.number(i)));
    }
    json.endArray();
  }
  json.endArray();
  json.endObject();
}

void jsonVariables(JsonWriter& json, const ReportBlock& b, const StagedFile& file) {
  json.beginObject();
  for (const VarInfo& v : varsOf(b)) {
    if (v.name.empty()) continue;
    json.key(v.name);
    if (v.layout.letter != 'M') {
      const double d = host().getVar(b.block, v.name);
      if (v.layout.letter == 'D')
        jsonValue(json, d);
      else
        json.integer(static_cast<int64_t>(d));
      continue;
    }
    const testhost::MatrixView m = host().viewMatrix(b.block, v.name);
    if (m.present)
      jsonMatrix(json, m, file);
    else
      json.null();
  }
  json.endObject();
}

void jsonDocument(JsonWriter& json, const std::vector<ReportBlock>& blocks, const RunSummary& run,
                  const StagedFile& file) {
  json.beginObject();
  json.member("scheme", run.schemeFile);
  json.key("deliverables");
  json.beginArray();
  for (const LoadedDeliverable& d : run.deliverables) {
    json.beginObject();
    json.member("name", d.name);
    json.member("file", d.file);
    json.endObject();
  }
  json.endArray();
  json.member("steps", run.steps);
  json.member("end", run.end);
  json.member("exit_code", run.exitCode);
  json.key("messages");
  json.beginArray();
  for (const BlockMessage& m : run.messages) {
    json.beginObject();
    json.member("block", m.block);
    json.member("caption", m.caption);
    json.member("text", m.text);
    json.endObject();
  }
  json.endArray();
  json.key("warnings");
  json.beginArray();
  for (const std::string& w : run.warnings) json.text(w);
  json.endArray();
  json.key("blocks");
  json.beginArray();
  for (const ReportBlock& b : blocks) {
    json.beginObject();
    json.member("name", b.name);
    json.member("model", b.model);
    json.member("result", resultText(resultOf(b)));
    json.key("variables");
    jsonVariables(json, b, file);
    json.endObject();
  }
  json.endArray();
  json.endObject();
}

// One field of a table: the huge double as an empty field.
void csvField(StagedFile& out, const testhost::MatrixView& m, size_t i) {
  const double v = m.number(i);
  if (m.elemType != 'D') {
    char* const start = out.room(24);
    out.commit(std::to_chars(start, start + 24, static_cast<int64_t>(v)).ptr);
  } else if (std::isnan(v)) {
    out.append("nan", 3);
  } else if (std::isinf(v)) {
    out.append(v > 0 ? "inf" : "-inf", v > 0 ? 3 : 4);
  } else if (v != host().hugeDouble()) {
    out.commit(shortestNumber(out.room(32), v));
  }
}

// A header row of column labels, then one line per row.
void csvTable(StagedFile& out, const ReportBlock& b, const std::string& var, const testhost::MatrixView& m) {
  // The runner names the columns only of tables of a few; a row of the
  // maxima may have a column per maximum, labelled as it is written
  // rather than all at once.
  const int32_t kNamed = 16;
  const std::vector<std::string> labels = columnLabels(b.model, var, std::min(m.cols, kNamed));
  for (int32_t c = 0; c < m.cols; ++c) {
    if (c) out.put(',');
    if (m.cols <= kNamed) {
      out.append(labels[static_cast<size_t>(c)]);
    } else {
      out.append("column ", 7);
      char* const start = out.room(12);
      out.commit(std::to_chars(start, start + 12, c).ptr);
    }
  }
  out.put('\n');
  for (int32_t r = 0; r < m.rows && !out.failed(); ++r) {
    for (int32_t c = 0; c < m.cols; ++c) {
      if (c) out.put(',');
      csvField(out, m, static_cast<size_t>(r) * m.cols + c);
    }
    out.put('\n');
  }
}

}  // namespace

bool writeJson(const std::vector<ReportBlock>& blocks, const RunSummary& run, const std::string& path,
               const std::string& landing, std::string* error) {
  // The folders are made where the file lands (a link may name a file in
  // a folder still to be made).
  StagedFile file;
  if (!makeFolders(std::filesystem::path(landing).parent_path().string(), error) ||
      !file.open(path, landing, error))
    return false;
  JsonWriter json(file);
  jsonDocument(json, blocks, run, file);
  file.put('\n');
  return finishAndPlace(file, error);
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
      const testhost::MatrixView m = host().viewMatrix(b.block, v.name);
      if (!m.present || m.rows == 0 || m.cols == 0) continue;
      const std::string name = csvFileName(b.name, v.name);
      // Where it lands: in the folder, or on the file a link there names.
      const auto planned = tableLandings.find(name);
      const std::string at =
          planned != tableLandings.end() ? planned->second : (std::filesystem::path(landing) / name).string();
      tables.emplace_back();
      if (!tables.back().open((std::filesystem::path(dir) / name).string(), at, error)) return false;
      csvTable(tables.back(), b, v.name, m);
      if (!tables.back().finish(error)) return false;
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
        *error = escaped((std::filesystem::path(dir) / name).string()) +
                 ": the table of an earlier run cannot be removed: " + ec.message() +
                 (changed ? mixed : std::string());
        return false;
      }
      changed = changed || removed;
    }
  }
  return true;
}

}  // namespace w38run
