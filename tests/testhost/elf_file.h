#pragma once
// A library's bytes, cut or patched by the tests of the loader's check:
// where its loadable segments end in the file, and the header's fields of
// this process's own class.
#include <elf.h>
#include <link.h>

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
