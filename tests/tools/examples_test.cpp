// The documentation as a user follows it: every example scheme runs from
// its line in examples/README.md and prints what the README says it does;
// the pictures tools/plot.py draws from its CSV folder are PNG files; the
// scheme in the README of the project runs as written.
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/tools/runner_fixture.h"

namespace runner_test {
namespace {

using ::testing::HasSubstr;

std::string ReadText(const std::string& path) {
  std::string text;
  EXPECT_TRUE(testhost::readFile(path, &text)) << path;
  return text;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// One "### <scheme>" section of examples/README.md: its command line and
// the lines it says the output holds.
struct Example {
  std::string scheme;
  std::vector<std::string> args;
  std::vector<std::string> expected;
};

std::vector<Example> ExamplesOfTheReadme() {
  const std::string kCommand = "    build/native-release/tools/w38-run ";
  std::vector<Example> out;
  bool expecting = false;
  for (const std::string& line : Lines(ReadText(EXAMPLES_DIR "/README.md"))) {
    if (line.compare(0, 4, "### ") == 0) {
      out.push_back({line.substr(4), {}, {}});
      expecting = false;
    } else if (out.empty()) {
      continue;
    } else if (line.compare(0, kCommand.size(), kCommand) == 0) {
      std::istringstream words(line.substr(kCommand.size()));
      for (std::string w; words >> w;) out.back().args.push_back(w);
    } else if (line == "You should see:") {
      expecting = true;
    } else if (expecting && line.compare(0, 4, "    ") == 0) {
      out.back().expected.push_back(line.substr(4));
    } else if (expecting && !line.empty()) {
      expecting = false;
    }
  }
  return out;
}

bool IsPng(const std::string& path) {
  std::string bytes;
  if (!testhost::readFile(path, &bytes) || bytes.size() < 33) return false;
  const std::string signature = "\x89PNG\r\n\x1a\n";
  return bytes.compare(0, 8, signature) == 0 && bytes.compare(12, 4, "IHDR") == 0 &&
         bytes.compare(bytes.size() - 8, 4, "IEND") == 0;
}

TEST_F(RunnerTest, EveryExampleRunsFromItsReadmeLineAndShowsItsAnswer) {
  const std::vector<Example> examples = ExamplesOfTheReadme();
  std::set<std::string> documented;
  for (const Example& e : examples) {
    documented.insert(e.scheme);
    ASSERT_FALSE(e.args.empty()) << e.scheme << ": no command line";
    EXPECT_EQ(e.args[0], "examples/" + e.scheme);
    EXPECT_FALSE(e.expected.empty()) << e.scheme << ": no answer given";
    // The line as written, the paths taken to the test's folders.
    std::vector<std::string> args;
    for (size_t i = 0; i < e.args.size(); ++i) {
      if (i == 0)
        args.push_back(EXAMPLES_DIR "/" + e.scheme);
      else if (i > 1 && (e.args[i - 1] == "--json" || e.args[i - 1] == "--csv"))
        args.push_back(Folder() + "/" + e.args[i]);
      else
        args.push_back(e.args[i]);
    }
    EXPECT_EQ(Main(args), w38run::kExitOk) << e.scheme << "\n" << err;
    for (const std::string& line : e.expected)
      EXPECT_THAT(out, HasSubstr(line + "\n")) << e.scheme;
  }
  // Every scheme of the folder is one of them.
  for (const auto& entry : std::filesystem::directory_iterator(EXAMPLES_DIR)) {
    if (entry.path().extension() == ".json") {
      EXPECT_EQ(documented.count(entry.path().filename().string()), 1u) << entry.path();
    }
  }

  // The pictures the README names for the chain, drawn from its CSV folder.
  const std::string csv = Folder() + "/build/out/agent-principal";
  ASSERT_TRUE(testhost::fileExists(csv + "/principal.yz.csv"));
  const std::string plots = Folder() + "/plots";
  const std::string command = "/usr/bin/python3 " SOURCE_DIR "/tools/plot.py " + csv + " --out " +
                              plots + " > " + Folder() + "/plot.txt 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << ReadText(Folder() + "/plot.txt");
  const std::string readme = ReadText(EXAMPLES_DIR "/README.md");
  size_t named = 0;
  // Every quoted name of a picture: `<block>.<variable>.png`.
  for (size_t at = readme.find('`'); at != std::string::npos; at = readme.find('`', at + 1)) {
    const size_t end = readme.find('`', at + 1);
    if (end == std::string::npos) break;
    const std::string file = readme.substr(at + 1, end - at - 1);
    at = end;
    if (file.size() < 4 || file.compare(file.size() - 4, 4, ".png") != 0) continue;
    EXPECT_TRUE(IsPng(plots + "/" + file)) << file;
    ++named;
  }
  EXPECT_EQ(named, 6u);
  // One picture per table and per maxima: nothing else is drawn.
  size_t drawn = 0;
  for (const auto& entry : std::filesystem::directory_iterator(plots)) drawn += IsPng(entry.path());
  EXPECT_EQ(drawn, named);
}

TEST_F(RunnerTest, TheSchemeOfTheReadmeRunsAsWritten) {
  const std::string readme = ReadText(SOURCE_DIR "/README.md");
  // The scheme is the indented text after the paragraph that names chain.json.
  const std::string marker = "\n\n";
  const size_t named = readme.find("/w38-run chain.json`");
  ASSERT_NE(named, std::string::npos);
  const size_t at = readme.find(marker, named);
  ASSERT_NE(at, std::string::npos);
  std::string scheme;
  for (const std::string& line : Lines(readme.substr(at + marker.size()))) {
    if (line.compare(0, 4, "    ") != 0 && !line.empty()) break;
    scheme += (line.empty() ? "" : line.substr(4)) + "\n";
  }
  EXPECT_EQ(Main({Write("chain.json", scheme)}), w38run::kExitOk) << err;
  EXPECT_THAT(out, HasSubstr("other (argmax2-model)"));
  EXPECT_THAT(out, HasSubstr("first maximum: y = 0.75, value = 0.5625\n"));
}

}  // namespace
}  // namespace runner_test
