#pragma once
// A library's bytes, cut, patched or written with holes by the tests of
// the loader's check: where its loadable segments and its dynamic section
// lie in the file, and the header's fields of this process's own class.
// Holes are made of whole blocks of kBlock bytes; a writer returns "" when
// the file holds the hole asked for, else why the filesystem made none.
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace elf_file {

inline ElfW(Ehdr) Header(const std::string& bytes) {
  ElfW(Ehdr) header{};
  std::memcpy(&header, bytes.data(), bytes.size() < sizeof header ? bytes.size() : sizeof header);
  return header;
}

// The byte after the last byte of any loadable segment: the least a file
// must hold to be mapped.
inline uint64_t LoadableEnd(const std::string& bytes) {
  const ElfW(Ehdr) header = Header(bytes);
  uint64_t end = 0;
  for (size_t i = 0; i < header.e_phnum; ++i) {
    ElfW(Phdr) ph;
    std::memcpy(&ph, bytes.data() + header.e_phoff + i * sizeof ph, sizeof ph);
    if (ph.p_type == PT_LOAD && ph.p_offset + ph.p_filesz > end) end = ph.p_offset + ph.p_filesz;
  }
  return end;
}

inline ElfW(Phdr) ProgramHeader(const std::string& bytes, size_t i) {
  ElfW(Phdr) ph;
  std::memcpy(&ph, bytes.data() + Header(bytes).e_phoff + i * sizeof ph, sizeof ph);
  return ph;
}

// The index of the last program header of a type; e_phnum when none.
inline size_t LastOfType(const std::string& bytes, uint32_t type) {
  const size_t n = Header(bytes).e_phnum;
  size_t last = n;
  for (size_t i = 0; i < n; ++i)
    if (ProgramHeader(bytes, i).p_type == type) last = i;
  return last;
}

// The bytes with the last loadable segment's program header moved to the
// end of the table (the entries swapped): a library the loader loads all
// the same, the loadable segments still in the order of their addresses.
inline std::string LastLoadLast(std::string bytes) {
  const ElfW(Ehdr) header = Header(bytes);
  const size_t load = LastOfType(bytes, PT_LOAD), last = header.e_phnum - 1u;
  const ElfW(Phdr) a = ProgramHeader(bytes, load), b = ProgramHeader(bytes, last);
  std::memcpy(&bytes[header.e_phoff + load * sizeof a], &b, sizeof b);
  std::memcpy(&bytes[header.e_phoff + last * sizeof a], &a, sizeof a);
  return bytes;
}

constexpr uint64_t kBlock = 4096;

inline std::string HoleProblem(int fd, uint64_t at, const std::string& path) {
  const off_t hole = lseek(fd, static_cast<off_t>(at), SEEK_HOLE);
  if (hole == static_cast<off_t>(at)) return std::string();
  return hole < 0 ? path + ": SEEK_HOLE: " + std::strerror(errno)
                  : "the filesystem of " + path + " made no hole at byte " + std::to_string(at);
}

// bytes written to path with the blocks from..to a hole: when to is the
// end, only the bytes before from are written and the size is set (a copy
// that set the size first and was stopped); else those blocks are punched
// out of the whole file. from and to (unless the end) are whole blocks.
inline std::string WriteWithHole(const std::string& path, const std::string& bytes, uint64_t from, uint64_t to) {
  const bool tail = to >= bytes.size();
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return path + ": " + std::strerror(errno);
  const size_t written = tail ? static_cast<size_t>(from) : bytes.size();
  std::string problem;
  if (write(fd, bytes.data(), written) != static_cast<ssize_t>(written) ||
      ftruncate(fd, static_cast<off_t>(bytes.size())) != 0)
    problem = path + ": " + std::strerror(errno);
  else if (!tail && fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(from),
                              static_cast<off_t>(to - from)) != 0)
    problem = "cannot punch a hole in " + path + ": " + std::strerror(errno);
  else
    problem = HoleProblem(fd, from, path);
  close(fd);
  return problem;
}

// bytes written to path as a sparse copy makes it: every block of zeros a
// hole. The bytes must hold such a block.
inline std::string WriteSparse(const std::string& path, const std::string& bytes) {
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return path + ": " + std::strerror(errno);
  const std::string zeros(kBlock, '\0');
  uint64_t firstHole = bytes.size();
  std::string problem;
  for (uint64_t at = 0; at < bytes.size() && problem.empty(); at += kBlock) {
    const size_t n = static_cast<size_t>(bytes.size() - at < kBlock ? bytes.size() - at : kBlock);
    if (n == kBlock && bytes.compare(at, n, zeros) == 0) {
      if (at < firstHole) firstHole = at;
      continue;
    }
    if (pwrite(fd, bytes.data() + at, n, static_cast<off_t>(at)) != static_cast<ssize_t>(n))
      problem = path + ": " + std::strerror(errno);
  }
  if (problem.empty() && ftruncate(fd, static_cast<off_t>(bytes.size())) != 0)
    problem = path + ": " + std::strerror(errno);
  if (problem.empty())
    problem = firstHole < bytes.size() ? HoleProblem(fd, firstHole, path) : "no block of zeros in the bytes";
  close(fd);
  return problem;
}

// The bytes with a field of the header replaced.
template <typename T>
std::string Patched(std::string bytes, size_t offset, T value) {
  std::memcpy(&bytes[offset], &value, sizeof value);
  return bytes;
}

constexpr const char* kOwnBits = sizeof(void*) == 8 ? "64-bit" : "32-bit";
constexpr const char* kOtherBits = sizeof(void*) == 8 ? "32-bit" : "64-bit";
constexpr unsigned char kOtherClass = sizeof(void*) == 8 ? ELFCLASS32 : ELFCLASS64;
constexpr const char* kOwnMachine = sizeof(void*) == 8 ? "x86-64, EM 62" : "i386, EM 3";

}  // namespace elf_file
