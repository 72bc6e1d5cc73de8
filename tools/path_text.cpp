// Paths as text (tools/path_text.h).
#include "tools/path_text.h"

#include "tools/file_system.h"

namespace w38run {

// Trace for "/a/b": the first loop stops cut at 2, past "b", and the second steps back over "/" to
// 1, so the result is "/a". A doubled separator is dropped whole.
std::string folderOf(const std::string& path) {
  const size_t root = rootLength(path);
  size_t cut = path.size();
  while (cut > root && !isSeparator(path[cut - 1])) --cut;
  // "a//b" is in "a".
  while (cut > root && isSeparator(path[cut - 1])) --cut;
  // When only the root or less is left, the root is kept: "/a" gives "/" and "a" gives "".
  return path.substr(0, cut <= root ? root : cut);
}

std::string joinedPath(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  // A folder that already ends in a separator, such as the root, gets no second one: "/" and "b"
  // give "/b".
  return isSeparator(dir.back()) ? dir + name : dir + kSeparator + name;
}

}  // namespace w38run
