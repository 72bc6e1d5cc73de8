// The command line as a new user meets it: --version, an option given
// twice, and the function --describe shows with the rest of a
// deliverable's listing.
#include <regex>
#include <string>
#include <vector>

#include "tests/tools/runner_fixture.h"

namespace runner_test {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// The version CMake gave the project, and the build this test runs in
// (native or win32), which the runner names.
TEST_F(RunnerTest, VersionTellsTheProjectsVersionAndTheBuild) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--version"}, {"--version", "no-such-scheme.json", "--json", "x.json"}}) {
    EXPECT_EQ(Main(args, false), w38run::kExitOk) << err;
    EXPECT_EQ(err, "");
    EXPECT_TRUE(std::regex_match(out, std::regex("w38-run " W38_PROJECT_VERSION " \\(" W38_TESTED_KIND " build, [^\n]+\\)\n")))
        << out;
  }
  EXPECT_FALSE(testhost::fileExists("x.json"));
}

// An option that takes one value, given twice, is named in the runner's
// words (exit 2, nothing read or written); --lib-dir may be repeated.
TEST_F(RunnerTest, AnOptionGivenTwiceIsNamed) {
  const std::string scheme = Write("s.json", R"({"deliverables": ["argmax4-model"], "blocks": [{"name": "agent",
      "model": "argmax4-model", "inputs": {"y_min": 0, "y_max": 1, "y_step": 0.5, "gamma_min": 0,
      "gamma_max": 1, "gamma_step": 0.5, "r": 1}}]})");
  const std::string a = Folder() + "/a.json", b = Folder() + "/b.json";
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{scheme, "--json", a, "--json=" + b}, "--json is given 2 times; it takes one value (give it once)\n"},
      {{scheme, "--csv", a, "--csv", b, "--csv", a}, "--csv is given 3 times; it takes one value (give it once)\n"},
      {{scheme, "--language", "none", "--language", "none"},
       "--language is given 2 times; it takes one value (give it once)\n"},
      {{"--describe", "argmax4-model", "--describe", "argmax2-model"},
       "--describe is given 2 times; it takes one value (give it once)\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Main(c.args), w38run::kExitUsage) << c.message;
    EXPECT_EQ(err, c.message);
    EXPECT_EQ(out, "");
    EXPECT_FALSE(testhost::fileExists(a));
    EXPECT_FALSE(testhost::fileExists(b));
  }
  EXPECT_EQ(Main({scheme, "--lib-dir", DELIVERABLES_DIR}), w38run::kExitOk) << err;
}

// The function the block computes, as the block sends it: the title of its
// main function and its whole text, before the variables; every
// deliverable has one, and the SimpleCalc of the same function shows the
// same text.
TEST_F(RunnerTest, DescribeShowsTheFunctionTheBlockHolds) {
  const struct {
    const char* model;
    const char* title;  // UTF-8 (the test is compiled to cp1251, as the libraries are)
    const char* line;  // a line of its text
  } cases[] = {
      {"argmax4-model", u8"Целевая функция агента", "  |return y*y/(2.0*r);\n"},
      {"simplecalc4-model", u8"Целевая функция агента", "  |return y*y/(2.0*r);\n"},
      {"argmax5-model", u8"Целевая функция центра", "  V yz 1\n"},
      {"argmax2-model", u8"Целевая функция агента", "  |return y*gamma;\n"},
      {"simplecalc5-model", u8"Целевая функция центра", "  #ORDER#\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Main({"--describe", c.model}), w38run::kExitOk) << err;
    const std::string head = std::string(c.model) + ": the function it computes, '" + c.title +
                             "' (the title the block gives it; its text as the block holds it and sends "
                             "it over FuncOut):\n  V gamma V 0\n";
    EXPECT_THAT(out, StartsWith(head)) << c.model;
    EXPECT_THAT(out, HasSubstr(c.line)) << c.model;
    EXPECT_THAT(out, HasSubstr("  T" + std::string(c.title) + "\n")) << c.model;
    EXPECT_THAT(out, HasSubstr("\n" + std::string(c.model) + ": variables (")) << c.model;
  }
}

}  // namespace
}  // namespace runner_test
