// The stand-in's files on Windows (testhost/folders.h). Folder removal
// allocates nothing: one wide name buffer on the stack, grown and cut back
// as the removal walks down and up the tree; a failed call is noted and
// the rest of the tree removed.
#include "testhost/folders.h"

#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>

#include "testhost/win32/system_text.h"

namespace testhost {

namespace {

// The longest name the W calls take with the "\\?\" form; the stand-in's
// tree is far shorter, and a deeper entry is left as it is.
constexpr size_t kNameRoom = 32768;
constexpr int kMaxDepth = 64;

bool isDotEntry(const wchar_t* name) {
  return name[0] == L'.' && (name[1] == 0 || (name[1] == L'.' && name[2] == 0));
}

// A call on the entry name failed with the system's code: the first is
// kept, its name in the ANSI code page with '/' between folders, as the
// stand-in's names are.
void note(RemovalLeft& left, const wchar_t* name, DWORD code) {
  if (left.failures++ > 0) return;
  left.error = static_cast<int>(code);
  const int n = WideCharToMultiByte(CP_ACP, 0, name, -1, left.path, static_cast<int>(sizeof left.path), nullptr,
                                    nullptr);
  if (n <= 0) {
    // Longer than the record holds: as much as fits, marked cut.
    WideCharToMultiByte(CP_ACP, 0, name, static_cast<int>(sizeof left.path / 2), left.path,
                        static_cast<int>(sizeof left.path - 4), nullptr, nullptr);
    left.path[sizeof left.path - 4] = 0;
    std::strcat(left.path, "...");
  }
  for (char* c = left.path; *c; ++c)
    if (*c == '\\') *c = '/';
}

// The failures noted since there were `count` are no loss after all.
void forget(RemovalLeft& left, int count) {
  if (left.failures > count && count == 0) left = RemovalLeft();
  left.failures = count;
}

// Empties the folder whose name fills name[0..length) (no trailing '\').
void removeEntriesOf(wchar_t* name, size_t length, int depth, RemovalLeft& left) {
  if (depth > kMaxDepth || length + 3 >= kNameRoom) {
    note(left, name, ERROR_FILENAME_EXCED_RANGE);
    return;
  }
  name[length] = L'\\';
  name[length + 1] = L'*';
  name[length + 2] = 0;
  WIN32_FIND_DATAW entry;
  HANDLE find = FindFirstFileW(name, &entry);
  if (find == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    name[length] = 0;
    if (code != ERROR_FILE_NOT_FOUND) note(left, name, code);
    return;
  }
  do {
    if (isDotEntry(entry.cFileName)) continue;
    const size_t part = std::wcslen(entry.cFileName);
    if (length + 1 + part + 3 >= kNameRoom) {
      name[length] = 0;
      note(left, name, ERROR_FILENAME_EXCED_RANGE);
      continue;
    }
    std::wmemcpy(name + length + 1, entry.cFileName, part + 1);
    const size_t sub = length + 1 + part;
    const DWORD attributes = entry.dwFileAttributes;
    if (attributes & FILE_ATTRIBUTE_READONLY)
      SetFileAttributesW(name, attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
      const int failedBefore = left.failures;
      // A link to a folder is removed itself, never followed.
      if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) removeEntriesOf(name, sub, depth + 1, left);
      // A folder that still holds what could not be removed cannot go:
      // what it holds is what is told. One that goes left nothing behind.
      if (RemoveDirectoryW(name))
        forget(left, failedBefore);
      else if (left.failures == failedBefore)
        note(left, name, GetLastError());
    } else if (!DeleteFileW(name)) {
      note(left, name, GetLastError());
    }
  } while (FindNextFileW(find, &entry));
  const DWORD ended = GetLastError();
  FindClose(find);
  name[length] = 0;
  if (ended != ERROR_NO_MORE_FILES) note(left, name, ended);
}

}  // namespace

bool makeTemporaryFolder(const char* prefix, std::string* path, std::string* error) {
  wchar_t folder[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, folder);
  if (n == 0 || n > MAX_PATH) {
    *error = std::string("the folder for temporary files: ") + systemErrorText(GetLastError());
    return false;
  }
  std::string base = ansiName(folder);
  for (char& c : base)
    if (c == '\\') c = '/';
  while (base.size() > 3 && base.back() == '/') base.pop_back();
  // A name of the process and the clock, counted on where one is taken.
  const unsigned long seed = GetCurrentProcessId() * 2654435761u ^ GetTickCount();
  for (unsigned attempt = 0; attempt < 1000; ++attempt) {
    char tail[16];
    std::snprintf(tail, sizeof tail, "%08lx", (seed + attempt * 7919u) & 0xFFFFFFFFu);
    std::string name = base + "/" + prefix + tail;
    path->reserve(name.size());
    if (CreateDirectoryW(wideName(name).c_str(), nullptr)) {
      path->assign(name);
      return true;
    }
    const DWORD code = GetLastError();
    if (code != ERROR_ALREADY_EXISTS) {
      *error = name + ": " + systemErrorText(code);
      return false;
    }
  }
  *error = base + ": no free name for a new folder";
  return false;
}

bool removeFolderTree(const char* path, RemovalLeft* given) {
  RemovalLeft unused;
  RemovalLeft& left = given ? *given : unused;
  left = RemovalLeft();
  wchar_t name[kNameRoom];
  const int n = MultiByteToWideChar(CP_ACP, 0, path, -1, name, static_cast<int>(kNameRoom - 4));
  if (n <= 1) return false;
  size_t length = static_cast<size_t>(n - 1);
  for (size_t i = 0; i < length; ++i)
    if (name[i] == L'/') name[i] = L'\\';
  while (length > 3 && name[length - 1] == L'\\') name[--length] = 0;
  const DWORD attributes = GetFileAttributesW(name);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    // Nothing there is nothing left.
    const DWORD code = GetLastError();
    if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND) note(left, name, code);
    return false;
  }
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    // Anything else there is not ours.
    note(left, name, ERROR_DIRECTORY);
    return false;
  }
  if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) removeEntriesOf(name, length, 0, left);
  if (RemoveDirectoryW(name)) {
    forget(left, 0);
    return true;
  }
  if (left.failures == 0) note(left, name, GetLastError());
  return false;
}

const char* removalReason(int error) {
  // Made in place: the words are asked for where memory may have run out.
  static char text[512];
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           static_cast<DWORD>(error), 0, text, sizeof text - 32, nullptr);
  while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == ' ' || text[n - 1] == '.')) --n;
  if (n == 0) n = static_cast<DWORD>(std::snprintf(text, sizeof text - 32, "system error"));
  std::snprintf(text + n, sizeof text - n, " (error %d)", error);
  return text;
}

void writeAllText(int fd, const char* text) {
  for (size_t left = std::strlen(text); left > 0;) {
    const int n = _write(fd, text, static_cast<unsigned>(left));
    if (n <= 0) return;
    text += n;
    left -= static_cast<size_t>(n);
  }
}

bool isFullPath(const std::string& name) {
  if (!name.empty() && name[0] == '/') return true;
  const unsigned char drive = name.size() >= 3 ? static_cast<unsigned char>(name[0]) : 0;
  const bool letter = (drive >= 'A' && drive <= 'Z') || (drive >= 'a' && drive <= 'z');
  return letter && name[1] == ':' && (name[2] == '/' || name[2] == '\\');
}

bool writeWholeFile(const std::string& path, const std::string& bytes, std::string* error) {
  HANDLE file = CreateFileW(wideName(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *error = path + ": " + systemErrorText(GetLastError());
    return false;
  }
  const char* at = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    const DWORD piece = left > 0x10000000u ? 0x10000000u : static_cast<DWORD>(left);
    DWORD written = 0;
    if (!WriteFile(file, at, piece, &written, nullptr) || written == 0) {
      const DWORD code = GetLastError();
      CloseHandle(file);
      *error = path + ": " + systemErrorText(code ? code : ERROR_WRITE_FAULT);
      return false;
    }
    at += written;
    left -= written;
  }
  if (!CloseHandle(file)) {
    *error = path + ": " + systemErrorText(GetLastError());
    return false;
  }
  return true;
}

bool pathExists(const std::string& path) {
  return GetFileAttributesW(wideName(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool limitFileSize(uint64_t, FileSizeLimit*) { return false; }

void liftFileSizeLimit(FileSizeLimit*) {}

}  // namespace testhost
