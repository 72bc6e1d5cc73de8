// The documentation as a user follows it: every example scheme runs from
// its line in examples/README.md and prints what the README says it does;
// the pictures tools/plot.py draws from its CSV folder are PNG files, also
// of tables that hold values that are no finite numbers, with a mark
// where each maximum with a place is (tests/tools/drawn_points.py); the
// scheme in the README of the project runs as written.
#include <sys/wait.h>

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
using ::testing::Not;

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

// A table of values that are no finite numbers (a target function over
// r = 0 gives -inf), alone or mixed with a few finite ones: what can be
// drawn is drawn (a maximum with a place is marked whatever its value, the
// best one ringed), with a note of the rows left out; a table with nothing
// to draw is drawn as a note of what it holds; stderr repeats the note
// after the table's name, and the exit is 0.
TEST_F(RunnerTest, PicturesAreDrawnOfTablesWhoseValuesAreNoFiniteNumbers) {
  const std::string run = Folder() + "/run", made = Folder() + "/made";
  ASSERT_EQ(Main({Write("zero-r.json", R"({"deliverables": ["argmax4-model"], "blocks": [{"name": "agent",
      "model": "argmax4-model", "inputs": {"y_min": 0, "y_max": 1, "y_step": 0.5, "gamma_min": 0,
      "gamma_max": 1, "gamma_step": 0.5, "r": 0}}]})"),
                  "--csv", run}),
            w38run::kExitOk)
      << err;
  ASSERT_EQ(ReadText(run + "/agent.MaxValueTable.csv"), "gamma,value\n0,-inf\n0.5,-inf\n1,-inf\n");
  const struct {
    const char* name;
    const char* text;
    const char* note;  // after "<path>: " on stderr; "" when the table is drawn
  } tables[] = {
      {"a.MaxValueTable", "gamma,value\n0,-inf\n1,-inf\n", "no row of MaxValueTable can be drawn: each holds -inf (2 rows)"},
      // A picture that leaves rows out says how many, and what they hold.
      {"a.ArgMaxTable", "gamma,y\n0,inf\n0.5,nan\n1,0.5\n1.5,-inf\n2,1\n",
       "3 of 5 rows left out: they hold inf, -inf or nan"},
      {"c.ArgMaxTable", "gamma,y\n0,1\n1,\n2,2\n", "1 of 3 rows left out: it holds a missing value"},
      {"b.ArgMaxTable", "gamma,y\n0,\n1,\n", "every value of ArgMaxTable is missing (2 rows)"},
      {"b.MaxValueTable", "gamma,value\ninf,1\nnan,\n0,-inf\n",
       "no row of MaxValueTable can be drawn: each holds a missing value, inf, -inf or nan (3 rows)"},
      // Only the third maximum has a place; its value no colour.
      {"a.MaximaMatrix", "y,gamma,value\nnan,1,2\ninf,0,-inf\n0.5,0.5,nan\n",
       "2 of 3 rows left out: they hold inf, -inf or nan"},
      {"b.MaximaMatrix", "y,value\ninf,-inf\n-inf,nan\n",
       "no maximum of MaximaMatrix can be drawn: each holds inf, -inf or nan (2 rows)"},
      // Every maximum has its place; those of no value are drawn apart.
      {"c.MaximaMatrix", "y,gamma,value\n1,1,-inf\n0.5,1,inf\n0,0,3\n", ""},
      // The best has a place but no value: ringed and named all the same.
      {"d.MaximaMatrix", "y,gamma,value\n0.5,1,\n0,0,3\n", ""},
  };
  // Where the maxima's pictures have marks: every maximum with a place,
  // its value a colour or a grey cross, and a ring around the best.
  const std::multiset<std::string> madePoints = {
      "a.MaximaMatrix.png 0.5 0.5",
      "c.MaximaMatrix.png 0 0", "c.MaximaMatrix.png 1 1", "c.MaximaMatrix.png 0.5 1", "c.MaximaMatrix.png 1 1",
      "d.MaximaMatrix.png 0 0", "d.MaximaMatrix.png 0.5 1", "d.MaximaMatrix.png 0.5 1",
  };
  std::set<std::string> madePictures, madeNotes;
  for (const auto& t : tables) {
    Write(std::string("made/") + t.name + ".csv", t.text);
    madePictures.insert(std::string(t.name) + ".png");
    if (*t.note) madeNotes.insert(made + "/" + t.name + ".csv: " + t.note);
  }
  const struct {
    std::string dir;
    std::set<std::string> pictures, notes;
    const std::multiset<std::string>* points;  // nullptr: not looked at
  } folders[] = {
      {run,
       {"agent.ArgMaxTable.png", "agent.MaxValueTable.png", "agent.MaximaMatrix.png"},
       {run + "/agent.MaxValueTable.csv: no row of MaxValueTable can be drawn: each holds -inf (3 rows)"},
       nullptr},
      {made, madePictures, madeNotes, &madePoints},
  };
  for (const auto& f : folders) {
    const std::string plots = f.dir + "-plots", log = f.dir + "-plot";
    // plot.py as its command line runs it, the marks of each picture noted.
    const std::string command = "/usr/bin/python3 " SOURCE_DIR "/tests/tools/drawn_points.py " + log +
                                ".points " SOURCE_DIR "/tools/plot.py " + f.dir + " --out " + plots + " > " + log +
                                ".out 2> " + log + ".err";
    EXPECT_EQ(std::system(command.c_str()), 0) << ReadText(log + ".err");
    std::set<std::string> pictures;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(plots, ec))
      if (IsPng(entry.path())) pictures.insert(entry.path().filename().string());
    EXPECT_EQ(pictures, f.pictures) << f.dir;
    const std::vector<std::string> said = Lines(ReadText(log + ".err"));
    EXPECT_EQ(std::set<std::string>(said.begin(), said.end()), f.notes) << f.dir;
    if (f.points) {
      const std::vector<std::string> marks = Lines(ReadText(log + ".points"));
      EXPECT_EQ(std::multiset<std::string>(marks.begin(), marks.end()), *f.points) << f.dir;
    }
  }
}

// A --csv folder keeps files the runner did not write: a CSV file there
// that is no table of numbers (text, a ragged row, bytes that are no
// UTF-8, a folder of such a name) is named on stderr and passed over, the
// tables beside it are drawn, and the exit is 1.
TEST_F(RunnerTest, PlotPassesOverCsvFilesThatAreNoTablesAndDrawsTheRest) {
  const std::string dir = Folder() + "/mixed", plots = Folder() + "/mixed-plots", log = Folder() + "/mixed-plot";
  Write("mixed/agent.ArgMaxTable.csv", "gamma,y\n0,1\n1,2\n");
  Write("mixed/z.MaxValueTable.csv", "gamma,value\n0,1\n1,2\n");
  const struct {
    const char* name;
    const char* text;  // nullptr: a folder
    const char* why;
  } others[] = {
      {"notes.words.csv", "name,value\nfirst,1\nsecond,2\n", "could not convert string to float: 'first'"},
      {"b.ragged.csv", "x,y\n1,2,3\n4,5\n", "a row of 3 fields under 2 column labels"},
      {"c.bytes.csv", "x,y\n\xff,1\n2,3\n", "codec can't decode byte 0xff"},
      {"d.folder.csv", nullptr, "Is a directory"},
  };
  std::set<std::string> named;
  for (const auto& o : others) {
    if (o.text)
      Write(std::string("mixed/") + o.name, o.text);
    else
      std::filesystem::create_directories(dir + "/" + o.name);
    named.insert(dir + "/" + o.name);
  }
  const std::string command = "/usr/bin/python3 " SOURCE_DIR "/tools/plot.py " + dir + " --out " + plots + " > " +
                              log + ".out 2> " + log + ".err";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 1) << ReadText(log + ".err");
  EXPECT_TRUE(IsPng(plots + "/agent.ArgMaxTable.png"));
  EXPECT_TRUE(IsPng(plots + "/z.MaxValueTable.png"));
  const std::string said = ReadText(log + ".err");
  EXPECT_THAT(said, Not(HasSubstr("Traceback")));
  std::set<std::string> passedOver;
  for (const std::string& line : Lines(said)) {
    const size_t colon = line.find(": left out: no table of numbers as w38-run writes (");
    if (colon != std::string::npos) passedOver.insert(line.substr(0, colon));
  }
  EXPECT_EQ(passedOver, named) << said;
  for (const auto& o : others) EXPECT_THAT(said, HasSubstr(o.why)) << o.name;
}

// A pictures' folder that cannot take them is named with the reason (exit
// 1), not a traceback: a file, a path through a file, a picture's name
// held by a folder.
TEST_F(RunnerTest, PlotNamesAPicturesFolderThatCannotTakeThem) {
  const std::string dir = Folder() + "/tables", file = Write("afile", "text"), taken = Folder() + "/taken";
  Write("tables/agent.ArgMaxTable.csv", "gamma,y\n0,1\n1,2\n");
  std::filesystem::create_directories(taken + "/agent.ArgMaxTable.png");
  const struct {
    std::string out;
    std::string message;
  } cases[] = {
      {file, file + ": not a folder (name the pictures' folder)\n"},
      {file + "/x", file + "/x: the pictures' folder cannot be made: Not a directory\n"},
      {taken, taken + "/agent.ArgMaxTable.png: cannot be written: Is a directory\n"},
  };
  for (const auto& c : cases) {
    const std::string log = Folder() + "/plot.err";
    const std::string command =
        "/usr/bin/python3 " SOURCE_DIR "/tools/plot.py " + dir + " --out " + c.out + " > /dev/null 2> " + log;
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 1) << c.out;
    EXPECT_EQ(ReadText(log), c.message);
  }
}

// A picture's title names the table and says what it shows, in the words
// of its columns.
TEST_F(RunnerTest, PictureTitlesSayWhatEachTableShows) {
  const struct {
    const char* var;
    const char* header;  // Python list
    int rows;
    const char* shows;   // the title's second line
  } cases[] = {
      {"ArgMaxTable", "['gamma', 'y']", 41, "the best y for each gamma of the grid"},
      {"MaxValueTable", "['gamma', 'value']", 41, "the largest value of the function for each gamma of the grid"},
      {"DirectTable", "['y', 'value']", 31, "the function's value at each y of the grid"},
      {"yz", "['gamma', 'yz']", 41, "the function input yz(gamma) the block was given"},
      {"MaximaMatrix", "['y', 'gamma', 'value']", 11, "11 maxima found, each within EqualMaxDelta_setup of the best"},
      {"MaximaMatrix", "['y', 'value']", 1, "1 maximum found"},
      {"Other", "['x', 'a', 'b']", 3, "a, b against x"},
  };
  std::string script = "import sys; sys.path.insert(0, '" SOURCE_DIR "/tools'); import plot\n";
  for (const auto& c : cases)
    script += std::string("print(plot.table_title('agent', '") + c.var + "', " + c.header + ", [[0]] * " +
              std::to_string(c.rows) + ").replace('\\n', ' / '))\n";
  const std::string file = Write("titles.py", script), said = Folder() + "/titles.txt";
  ASSERT_EQ(std::system(("/usr/bin/python3 " + file + " > " + said + " 2>&1").c_str()), 0) << ReadText(said);
  std::string expected;
  for (const auto& c : cases) expected += std::string("agent: ") + c.var + " / " + c.shows + "\n";
  EXPECT_EQ(ReadText(said), expected);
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
