#pragma once
// A --json document with its search times, which the real clock makes
// differ from run to run, blanked: still a document, equal between two runs
// that differ in nothing else.
#include <string>

namespace runner_test {

inline std::string WithoutSearchTimes(std::string text) {
  const std::string key = "\"SearchTime\": ";
  for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + key.size())) {
    const size_t from = at + key.size(), to = text.find_first_of(",\n", from);
    text.replace(from, to - from, "\"-\"");
  }
  return text;
}

}  // namespace runner_test
