#include "library/file.h"

#include <climits>
#include <cstring>

#include "framework/services.h"
#include "library/alloc.h"

namespace {

// The host's full name of name, opened with the given access; the full name
// is freed again. Invalid handle when the name does not resolve.
KHANDLE OpenResolved(const char* name, KDWORD access, KDWORD share,
                     KDWORD disposition) {
  char* full = Services.zelGetFullFilePath(name, nullptr, 0);
  if (!full) return K_INVALID_HANDLE_VALUE;
  KHANDLE h = CreateFileA(full, access, share, nullptr, disposition,
                          K_FILE_ATTRIBUTE_NORMAL, nullptr);
  Services.zelFree(full);
  return h;
}

// The loop both directions share: *count bytes in chunks of at most kChunk
// through op (ReadFile or WriteFile), up to a failure or a chunk that moves
// nothing; *count takes what moved. A done count above the chunk is not
// believed.
template <class Op>
bool MoveChunks(KHANDLE handle, void* buffer, int* count, Op op) {
  if (!count || *count < 0) return false;
  int n = *count;
  if (n == 0) return true;
  if (handle == K_INVALID_HANDLE_VALUE || !buffer) return false;
  *count = 0;
  char* p = static_cast<char*>(buffer);
  for (;;) {
    const int most = W38_File::kChunk;
    KDWORD chunk = static_cast<KDWORD>(n < most ? n : most);
    KDWORD done = 0;
    KBOOL ok = op(handle, p, chunk, &done);
    if (done > chunk) done = chunk;
    p += done;
    n -= static_cast<int>(done);
    *count += static_cast<int>(done);
    if (!ok) return false;
    if (done == 0 || n <= 0) return true;
  }
}

}  // namespace

W38_File::~W38_File() { Close(); }

bool W38_File::OpenWrite(const char* name) {
  Close();
  handle = OpenResolved(name, K_GENERIC_WRITE, K_FILE_SHARE_READ,
                        K_CREATE_ALWAYS);
  return handle != K_INVALID_HANDLE_VALUE;
}

bool W38_File::OpenAppend(const char* name) {
  Close();
  handle = OpenResolved(name, K_GENERIC_WRITE, 0, K_OPEN_ALWAYS);
  if (handle == K_INVALID_HANDLE_VALUE) return false;
  return SetFilePointer(handle, 0, nullptr, K_FILE_END) !=
         K_INVALID_SET_FILE_POINTER;
}

bool W38_File::OpenRead(const char* name) {
  Close();
  handle = OpenResolved(name, K_GENERIC_READ, K_FILE_SHARE_READ,
                        K_OPEN_EXISTING);
  return handle != K_INVALID_HANDLE_VALUE;
}

void W38_File::Close() {
  if (handle == K_INVALID_HANDLE_VALUE) return;
  CloseHandle(handle);
  handle = K_INVALID_HANDLE_VALUE;
}

bool W38_File::Write(const void* buffer, int* count) {
  return MoveChunks(handle, const_cast<void*>(buffer), count,
                    [](KHANDLE h, char* p, KDWORD chunk, KDWORD* done) {
                      return WriteFile(h, p, chunk, done, nullptr);
                    });
}

bool W38_File::Read(void* buffer, int* count) {
  return MoveChunks(handle, buffer, count, [](KHANDLE h, char* p, KDWORD chunk, KDWORD* done) {
    return ReadFile(h, p, chunk, done, nullptr);
  });
}

bool W38_File::WriteExact(const void* buffer, int count) {
  int n = count;
  return Write(buffer, &n) && n == count;
}

bool W38_File::ReadExact(void* buffer, int count) {
  int n = count;
  return Read(buffer, &n) && n == count;
}

bool W38_File::GetSize(int* size, int* tooBig) {
  if (handle == K_INVALID_HANDLE_VALUE) return false;
  KDWORD high = 0;
  // A size whose low half is INVALID_FILE_SIZE is told from a failure by the
  // last error, so a stale one from an earlier call must not count.
  SetLastError(K_ERROR_SUCCESS);
  KDWORD low = GetFileSize(handle, &high);
  if (tooBig) *tooBig = 0;
  if (low == K_INVALID_FILE_SIZE && GetLastError() != 0) return false;
  // A size that does not fit an int would reach the callers as a negative
  // count: report it as too big like one that needs more than 32 bits.
  if (high != 0 || low > static_cast<KDWORD>(INT_MAX)) {
    if (tooBig) *tooBig = 1;
    return false;
  }
  if (size) *size = static_cast<int>(low);
  return true;
}

char* W38_File::ReadWhole(const char* name, int* size, bool addNul) {
  Close();
  if (size) *size = 0;
  if (!OpenRead(name)) return nullptr;
  int len = 0;
  // The terminating zero must still fit the allocator's int size.
  if (!GetSize(&len, nullptr) || (addNul && len == INT_MAX)) {
    Close();
    return nullptr;
  }
  char* buffer =
      static_cast<char*>(W38_AllocBytes(addNul ? int64_t(len) + 1 : len));
  if (!buffer) {
    Close();
    return nullptr;
  }
  int n = len;
  bool ok = Read(buffer, &n);
  Close();
  if (!ok || n != len) {
    Services.zelFree(buffer);
    return nullptr;
  }
  if (size) *size = len;
  if (addNul) buffer[len] = 0;
  return buffer;
}

bool W38_File::WriteWhole(const char* name, const void* data, int count) {
  Close();
  if (!OpenWrite(name)) return false;
  bool ok = !data || count == 0 || WriteExact(data, count);
  Close();
  return ok;
}

bool W38_File::WriteText(const char* name, const char* text, int length) {
  if (length == 0 && text) length = static_cast<int>(strlen(text));
  return WriteWhole(name, text, length);
}
