#pragma once
// The runner in the test's own process: a folder of its own for scheme
// files and outputs, the command line with stdout and stderr kept, and
// readers of the JSON and CSV it writes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "testhost/gtest/host_test.h"
#include "testhost/paths.h"
#include "tools/runner.h"

namespace runner_test {

using nlohmann::json;
using Rows = std::vector<std::vector<double>>;

class RunnerTest : public testhost::HostTest {
 protected:
  std::string Folder() { return testhost::testRoot() + "/runner"; }
  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = Folder() + "/" + name;
    EXPECT_TRUE(testhost::writeFile(path, text));
    return path;
  }
  // The command line with the given arguments (the deliverables' folder
  // added); stdout and stderr kept.
  int Main(std::vector<std::string> args, bool withLibDir = true) {
    args.insert(args.begin(), "w38-run");
    if (withLibDir) {
      args.push_back("--lib-dir");
      args.push_back(DELIVERABLES_DIR);
    }
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    std::ostringstream o, e;
    const int code = w38run::runnerMain(static_cast<int>(args.size()), argv.data(), o, e);
    out = o.str();
    err = e.str();
    return code;
  }
  // A scheme text run with --json; the parsed file.
  json RunJson(const std::string& scheme, int* code, std::vector<std::string> more = {}) {
    const std::string path = Write("scheme.json", scheme);
    const std::string jsonPath = Folder() + "/out.json";
    std::vector<std::string> args = {path, "--json", jsonPath};
    args.insert(args.end(), more.begin(), more.end());
    *code = Main(args);
    std::string text;
    if (!testhost::readFile(jsonPath, &text)) return json();
    return json::parse(text);
  }
  std::string out, err;
};

// The variables of the named block in a --json document.
inline const json& VarsOf(const json& doc, const std::string& block) {
  for (const json& b : doc["blocks"])
    if (b["name"] == block) return b["variables"];
  static const json none;
  ADD_FAILURE() << "no block " << block;
  return none;
}

inline Rows Values(const json& matrix) {
  Rows rows;
  if (!matrix.is_object()) return rows;
  for (const json& row : matrix["values"]) rows.push_back(row.get<std::vector<double>>());
  return rows;
}

// A CSV file the runner wrote: the header row and the rows of numbers.
inline Rows ReadCsv(const std::string& path, std::string* header = nullptr) {
  std::string text;
  EXPECT_TRUE(testhost::readFile(path, &text)) << path;
  Rows rows;
  std::istringstream lines(text);
  std::string line;
  std::getline(lines, line);
  if (header) *header = line;
  while (std::getline(lines, line)) {
    std::vector<double> row;
    std::istringstream fields(line);
    for (std::string f; std::getline(fields, f, ',');) row.push_back(std::strtod(f.c_str(), nullptr));
    rows.push_back(row);
  }
  return rows;
}

// The objectives of the deliverables, written out here.
// One quick argmax4-model block.
inline constexpr char kTiny[] = R"({"deliverables": ["argmax4-model"], "blocks": [{"name": "agent",
    "model": "argmax4-model", "inputs": {"y_min": 0, "y_max": 1, "y_step": 0.5, "gamma_min": 0,
    "gamma_max": 1, "gamma_step": 0.5, "r": 1}}]})";

inline double Agent(double y, double gamma, double r) { return gamma * y - y * y / (2.0 * r); }
inline double Principal(double y, double gamma, double lambda) { return y * lambda - y * gamma; }

}  // namespace runner_test
