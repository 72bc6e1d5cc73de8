// The line that tells of a stand-in's folder left behind
// (testhost/folders.h), put together without allocating: it is said at the
// end of a run, which may be where memory ran out.
#include "testhost/folders.h"

namespace testhost {

void tellFolderLeft(int fd, const char* folder, const RemovalLeft& left) {
  if (left.failures == 0) return;
  writeAllText(fd, "warning: the stand-in's temporary folder ");
  writeAllText(fd, folder);
  writeAllText(fd, " was left behind: ");
  writeAllText(fd, left.path);
  writeAllText(fd, ": ");
  writeAllText(fd, removalReason(left.error));
  if (left.failures > 1) {
    char count[32];
    size_t at = sizeof count;
    count[--at] = 0;
    for (int n = left.failures - 1; n > 0 || at == sizeof count - 1; n /= 10) count[--at] = static_cast<char>('0' + n % 10);
    writeAllText(fd, " (and ");
    writeAllText(fd, count + at);
    writeAllText(fd, left.failures == 2 ? " more failure)" : " more failures)");
  }
  writeAllText(fd, "; remove it by hand\n");
}

}  // namespace testhost
