#pragma once
// The file calls of the runner, one file per operating system:
// tools/posix/file_system.cpp (open, read, fsync, rename, stat, lstat,
// readlink) and tools/win32/file_system.cpp (the kernel's wide calls, the
// paths turned from UTF-8 to UTF-16 and back). Above this nothing knows
// the system: a failure sets errno (the Windows file maps the kernel's
// codes onto errno values), so that the checks and the messages of the
// runner are one for both.
//
// Files are opened in binary mode everywhere: every output is byte for
// byte the same on every system. A file's identity is what the system
// says makes it one file: device and inode on POSIX, the volume's serial
// number and the file index on Windows (the C runtime's st_ino is 0 there
// for every file, so it cannot tell files apart).
#include <cstddef>
#include <cstdint>
#include <string>

namespace w38run {

enum class FileKind { Regular, Folder, Pipe, Device, Socket, Link, Other };

// What a path or an open file is. Plain numbers, the same on every system.
struct FileStatus {
  FileKind kind = FileKind::Other;
  uint64_t volume = 0;  // with index: the file's identity
  uint64_t index = 0;
  // False when the system gave the index but not the volume (a stream
  // Wine hands over from its POSIX side): the index alone then tells, which
  // at worst takes a file of another drive for this one and refuses it.
  bool volumeKnown = true;
  uint64_t size = 0;    // bytes, for a regular file
  unsigned permissions = 0;  // POSIX 0777 bits; on Windows 0444 for a read-only file, else 0666
};

inline bool sameFile(const FileStatus& a, const FileStatus& b) {
  return a.index == b.index && (a.volume == b.volume || !a.volumeKnown || !b.volumeKnown);
}

// The file a path names, every link followed; false with errno.
bool statusOf(const std::string& path, FileStatus* status);
// The path itself: a link is Link; false with errno.
bool linkStatusOf(const std::string& path, FileStatus* status);
// The text of a symbolic link; false with errno (EINVAL: not a link).
bool linkText(const std::string& link, std::string* text);
// The file stdout (1) or stderr (2) goes to; false when there is none.
bool streamStatus(int stream, FileStatus* status);
// The current folder, absolute; false with errno.
bool currentFolder(std::string* path);
// The path made absolute and plain: "." and ".." taken away by their
// text, one separator between parts ("" when the system cannot say).
std::string absolutePath(const std::string& path);

// How paths are spelled: the separators ('/'; on Windows '\' and '/'),
// the one put between parts, and the root a path begins with ("/"; "C:\",
// "\\server\share\"): its length, 0 for a relative path. A root's last
// separator is part of it.
bool isSeparator(char c);
extern const char kSeparator;
size_t rootLength(const std::string& path);
// Two spellings of paths that name one place when neither exists yet: the
// same bytes on POSIX; on Windows, whose names are the same in either case,
// the same text but for case.
bool samePathText(const std::string& a, const std::string& b);

// The device a file name names on this system, whatever folder it is in
// ("NUL" for "nul.x.csv" on Windows, which keeps CON, PRN, AUX, NUL,
// COM0-9 and LPT0-9 for devices, with any extension); "" for a file.
std::string deviceName(const std::string& name);

// Why the system takes a part of a path for no name of a file in a folder
// (on Windows a colon, which names a drive or a stream of a file, and the
// characters it allows in no name); "" when it is one.
std::string nameProblem(const std::string& name);

// An open file: a descriptor, or a HANDLE on Windows.
using FileHandle = intptr_t;
constexpr FileHandle kNoFile = -1;

// Opened for reading; kNoFile with errno (EINTR when a wait for it was
// broken by an interruption, tools/interrupt.h).
FileHandle openToRead(const std::string& path);
// Up to size bytes; 0 at the end, -1 with errno (EINTR as above).
long readFrom(FileHandle file, char* buffer, size_t size);
bool handleStatus(FileHandle file, FileStatus* status);

// A new file that must not exist yet (EEXIST when it does), for writing.
FileHandle createNew(const std::string& path);
// A file that is no regular file (a device, a named pipe), truncated where
// that means anything. A named pipe is opened without waiting for a reader
// (ENXIO when it has none); once open, writes wait for the reader.
FileHandle openToWrite(const std::string& path, FileKind kind);
// Up to size bytes written; -1 with errno (EINTR: try again).
long writeTo(FileHandle file, const char* data, size_t size);
// The file's bytes on the disk (fsync, FlushFileBuffers).
bool syncFile(FileHandle file);
bool closeFile(FileHandle file);
// The permissions of statusOf (nothing to do where they mean nothing).
bool setPermissions(FileHandle file, unsigned permissions);

// from takes to's place in one step, replacing it; the change is on the
// disk when the call returns where the system can promise it.
bool replaceFile(const std::string& from, const std::string& to);
bool removeFile(const std::string& path);
// One folder; EEXIST when something is there.
bool makeFolder(const std::string& path);

}  // namespace w38run
