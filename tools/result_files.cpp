// The JSON and CSV results (tools/result_files.h).
#include "tools/result_files.h"

#include <cerrno>
#include <charconv>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>

#include "tools/folder_access.h"
#include "tools/file_system.h"
#include "tools/json_writer.h"
#include "tools/message_text.h"
#include "tools/models.h"
#include "tools/outcome.h"
#include "tools/output_file.h"
#include "tools/path_text.h"

namespace w38run {

namespace {

using testhost::host;

PlacedOutputs placed;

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

PlacedOutputs& placedOutputs() { return placed; }

void resetPlacedOutputs() { placed = PlacedOutputs(); }

const char ResultFiles::kNoneReplaced[] = "; no output of this run took its place: every earlier output is as it was";

bool ResultFiles::stageJson(const std::vector<ReportBlock>& blocks, const RunSummary& run, const std::string& path,
                            const std::string& landing, std::string* error) {
  json_.reset();
  // The folders are made where the file lands (a link may name a file in
  // a folder still to be made).
  auto file = std::make_unique<StagedFile>();
  if (!makeFolders(folderOf(landing), error) ||
      !file->open(path, landing, error))
    return false;
  JsonWriter json(*file);
  jsonDocument(json, blocks, run, *file);
  file->put('\n');
  if (!file->finish(error)) return false;
  json_ = std::move(file);
  jsonShown_ = escaped(path);
  jsonExitCode_ = run.exitCode;
  staged_ = true;
  return true;
}

bool ResultFiles::stageCsv(const std::vector<ReportBlock>& blocks, const std::string& dir, const std::string& landing,
                           const std::map<std::string, std::string>& tableLandings, std::string* error) {
  tables_.clear();
  tableShown_.clear();
  stale_.clear();
  others_.clear();
  csvShown_ = escaped(dir);
  if (!makeFolders(landing, error)) return false;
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
          planned != tableLandings.end() ? planned->second : joinedPath(landing, name);
      const std::string shown = joinedPath(dir, name);
      tables_.emplace_back();
      if (!tables_.back().open(shown, at, error)) break;
      csvTable(tables_.back(), b, v.name, m);
      if (!tables_.back().finish(error)) break;
      written.insert(name);
      tableShown_.push_back(escaped(name));
    }
    if (written.size() != tables_.size()) {
      tables_.clear();
      tableShown_.clear();
      return false;
    }
  }
  // A table this run leaves out goes once the new ones are in place, so
  // that it does not pass for one of its results: the names are made now,
  // for the placing makes none.
  std::set<std::string> removing;
  for (const ReportBlock& b : blocks)
    for (const std::string& name : csvFileNames(b.name, b.model))
      if (!written.count(name) && removing.insert(name).second)
        stale_.push_back(Stale{joinedPath(landing, name), escaped(joinedPath(dir, name)), escaped(name)});
  removed_.assign(stale_.size(), false);
  // Any other table stays (it may be another scheme's, or no run's at
  // all); the runner names it.
  std::vector<std::string> files;
  filesIn(landing, &files);
  for (const std::string& name : files) {
    if (name.size() <= 4 || name[0] == '.' || name.compare(name.size() - 4, 4, ".csv") != 0 ||
        written.count(name) || removing.count(name))
      continue;
    others_.push_back(name);
  }
  std::sort(others_.begin(), others_.end());
  staged_ = true;
  return true;
}

bool ResultFiles::stopPlacing(size_t tablesPlaced, size_t staleDone, std::string* error) {
  PlacedOutputs& record = placedOutputs();
  // A document written directly to a device or a pipe is there already.
  const bool jsonDirect = json_ && json_->writtenDirectly();
  bool changed = tablesPlaced > 0 || jsonDirect;
  for (size_t i = 0; i < staleDone; ++i) changed = changed || removed_[i];
  // The document failed after every table took its place: the folder is
  // this run's whole.
  const bool folderDone = tablesPlaced == tables_.size() && staleDone == stale_.size();
  record.mixed = changed && !folderDone;
  if (folderDone) record.placed = record.placed || staged_;
  // Memory gone is the runner's to say (runnerMain), from the record.
  if (!outOfMemory_) {
    if (!changed) {
      *error += kNoneReplaced;
    } else {
      // Each output by name: the tables in their folder, then the document.
      std::string now, removed, before;
      const auto add = [](std::string* list, const std::string& name) {
        *list += (list->empty() ? "" : ", ") + name;
      };
      for (size_t i = 0; i < tableShown_.size(); ++i) add(i < tablesPlaced ? &now : &before, tableShown_[i]);
      FileStatus st;
      for (size_t i = 0; i < stale_.size(); ++i) {
        if (removed_[i])
          add(&removed, stale_[i].name);
        else if (i >= staleDone && statusOf(stale_[i].path, &st))
          add(&before, stale_[i].name);
      }
      *error += "; now in place: --csv " + csvShown_ + ": this run's " + (now.empty() ? "none" : now);
      if (!removed.empty()) *error += " (an earlier run's " + removed + " removed)";
      if (!before.empty()) *error += "; as before the run: " + before;
      if (json_) *error += "; --json " + jsonShown_ + (jsonDirect ? ": this run's (written directly)" : ": as before the run");
    }
  }
  tables_.clear();
  stale_.clear();
  json_.reset();
  return false;
}

bool ResultFiles::place(std::string* error) {
  // Nothing here allocates until a call fails: each step is a system call
  // on a name made at staging, and the record is plain numbers.
  PlacedOutputs& record = placedOutputs();
  outOfMemory_ = false;
  // Each rename and removal is whole; only one failing among them (or the
  // process killed between them) leaves a mix, and the message says so,
  // as does the runner's word should memory run out while it is made.
  bool changed = false;
  for (size_t i = 0; i < tables_.size(); ++i) {
    record.mixed = changed;
    if (!tables_[i].place(error)) {
      outOfMemory_ = tables_[i].placeError() == ENOMEM;
      return stopPlacing(i, 0, error);
    }
    changed = true;
  }
  for (size_t i = 0; i < stale_.size(); ++i) {
    const Stale& old = stale_[i];
    // Only a file (or a link to one) can be a table of an earlier run;
    // whatever else holds the name is not this run's to remove.
    FileStatus st;
    if (!statusOf(old.path, &st) || st.kind != FileKind::Regular) continue;
    record.mixed = changed;
    if (!removeFile(old.path)) {
      const int why = errno;
      if (why == ENOENT) continue;
      outOfMemory_ = why == ENOMEM;
      if (!outOfMemory_) *error = old.shown + ": the table of an earlier run cannot be removed: " + std::strerror(why);
      return stopPlacing(tables_.size(), i, error);
    }
    removed_[i] = true;
    changed = true;
  }
  record.mixed = false;
  if (json_ && !json_->place(error)) {
    outOfMemory_ = json_->placeError() == ENOMEM;
    return stopPlacing(tables_.size(), stale_.size(), error);
  }
  record.jsonExitCode = json_ ? jsonExitCode_ : -1;
  record.placed = record.placed || staged_;
  tables_.clear();
  stale_.clear();
  json_.reset();
  return true;
}

}  // namespace w38run
