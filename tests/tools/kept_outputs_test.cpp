// The documents stay the same for their readers: the --json document and
// the --csv tables of every example, and of a scheme of the rarer forms
// (missing values in a table, an integer matrix, empty and absent matrices,
// warnings), are the ones an earlier runner wrote, kept in
// tests/tools/expected/<scheme>/. The JSON must parse to the same document,
// keys in the same order and integers told from doubles, except what
// depends on the run's place, system and time: the scheme's path, the
// folders and suffixes of the deliverables' files and the search times.
// Every table must hold the
// same header and rows, each value the same double.
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/tools/runner_fixture.h"

namespace runner_test {
namespace {

using ordered = nlohmann::ordered_json;

const std::string kKept = SOURCE_DIR "/tests/tools/expected";

struct KeptRun {
  std::string name;    // the folder of the kept files
  std::string scheme;  // the scheme file run
};

std::vector<KeptRun> KeptRuns() {
  std::set<std::string> examples;
  for (const auto& e : std::filesystem::directory_iterator(EXAMPLES_DIR))
    if (e.path().extension() == ".json") examples.insert(e.path().stem().string());
  std::vector<KeptRun> runs;
  for (const std::string& name : examples) runs.push_back({name, EXAMPLES_DIR "/" + name + ".json"});
  runs.push_back({"forms", kKept + "/forms/scheme.json"});
  return runs;
}

// What depends on where and when the run was made, taken out.
ordered Placeless(ordered doc) {
  doc.erase("scheme");
  for (ordered& d : doc["deliverables"])
    d["file"] = std::filesystem::path(d["file"].get<std::string>()).stem().string();  // .so, .dll
  for (ordered& b : doc["blocks"])
    if (b["variables"].contains("SearchTime")) b["variables"]["SearchTime"] = nullptr;
  return doc;
}

std::string Text(const std::string& path) {
  std::string text;
  EXPECT_TRUE(testhost::readFile(path, &text)) << path;
  return text;
}

// The pieces of the text between the separator (the last one "" when the
// text ends with it).
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> pieces(1);
  for (char c : text) {
    if (c == separator)
      pieces.emplace_back();
    else
      pieces.back() += c;
  }
  return pieces;
}

// The same field: the same text, or numbers that read as the same double
// (shortest or 17 digits alike).
bool SameValue(const std::string& kept, const std::string& written) {
  if (kept == written) return true;
  if (kept.empty() || written.empty()) return false;
  char *keptEnd = nullptr, *writtenEnd = nullptr;
  const double a = std::strtod(kept.c_str(), &keptEnd), b = std::strtod(written.c_str(), &writtenEnd);
  return *keptEnd == '\0' && *writtenEnd == '\0' && std::memcmp(&a, &b, sizeof a) == 0;
}

void ExpectSameTable(const std::string& keptPath, const std::string& writtenPath) {
  const std::vector<std::string> kept = Split(Text(keptPath), '\n'), written = Split(Text(writtenPath), '\n');
  ASSERT_EQ(written.size(), kept.size()) << writtenPath << ": another number of lines";
  EXPECT_EQ(written[0], kept[0]) << writtenPath << ": another header";
  for (size_t line = 1; line < kept.size(); ++line) {
    const std::vector<std::string> k = Split(kept[line], ','), w = Split(written[line], ',');
    ASSERT_EQ(w.size(), k.size()) << writtenPath << ":" << line + 1 << ": " << written[line];
    for (size_t f = 0; f < k.size(); ++f)
      EXPECT_TRUE(SameValue(k[f], w[f])) << writtenPath << ":" << line + 1 << ": " << w[f] << " is not "
                                         << k[f];
  }
}

std::set<std::string> NamesIn(const std::string& dir) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) names.insert(e.path().filename().string());
  return names;
}

TEST_F(RunnerTest, TheJsonAndCsvOfEveryExampleAreTheKeptOnes) {
  for (const KeptRun& run : KeptRuns()) {
    SCOPED_TRACE(run.name);
    const std::string kept = kKept + "/" + run.name, out = Folder() + "/" + run.name;
    ASSERT_TRUE(std::filesystem::exists(kept + "/out.json")) << "nothing kept for " << run.scheme;
    Main({run.scheme, "--json", out + "/out.json", "--csv", out + "/tables"});

    const std::string keptText = Text(kept + "/out.json"), text = Text(out + "/out.json");
    ASSERT_GE(text.size(), 2u) << out << "/out.json";
    // A line ends the file, for the tools that read lines.
    EXPECT_EQ(text.substr(text.size() - 2), keptText.substr(keptText.size() - 2));
    const ordered keptDoc = Placeless(ordered::parse(keptText)), doc = Placeless(ordered::parse(text));
    // The dump tells 1 from 1.0 and keeps the order of the keys.
    EXPECT_TRUE(doc.dump() == keptDoc.dump()) << "changes from the kept document: "
                                              << ordered::diff(keptDoc, doc).dump(1);

    const std::set<std::string> tables = NamesIn(kept + "/tables");
    EXPECT_EQ(NamesIn(out + "/tables"), tables);
    for (const std::string& t : tables) ExpectSameTable(kept + "/tables/" + t, out + "/tables/" + t);
  }
}

}  // namespace
}  // namespace runner_test
