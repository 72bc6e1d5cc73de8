// The file of a model library checked with plain reads before the loader
// maps it (testhost/library_file.h): the PE headers and the section table.
// Not a PE file, of another machine than i386 or a 64-bit one, not a DLL,
// its headers or sections past the end of the file, or a file of full size
// whose bytes were never all written where the loader reads them first: its
// export or import table all zeros (a sound DLL's tables never are; a copy
// whose size was set before its bytes came reads as zeros there). Zeros
// elsewhere (the padding of every section) are fine.
#include "testhost/library_file.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "testhost/win32/system_text.h"

namespace testhost {

namespace {

constexpr uint16_t kOwnMachine = IMAGE_FILE_MACHINE_I386;

std::string machineText(uint16_t machine) {
  char number[16];
  std::snprintf(number, sizeof number, "0x%x", machine);
  const char* name = nullptr;
  switch (machine) {
    case IMAGE_FILE_MACHINE_I386: name = "i386"; break;
    case IMAGE_FILE_MACHINE_AMD64: name = "x86-64"; break;
    case IMAGE_FILE_MACHINE_ARMNT: name = "ARM"; break;
    case 0xAA64: name = "AArch64"; break;
    default: break;
  }
  const std::string text = std::string("machine ") + number;
  return name ? std::string(name) + ", " + text : text;
}

// Reads exactly n bytes at offset; false with *code on an error, or 0 at
// the end of a file that shrank since its size was taken.
bool readAt(HANDLE file, void* to, size_t n, uint64_t offset, DWORD* code) {
  char* p = static_cast<char*>(to);
  while (n > 0) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    if (!ReadFile(file, p, n > 0x100000 ? 0x100000 : static_cast<DWORD>(n), &got, &at)) {
      *code = GetLastError();
      if (*code == ERROR_HANDLE_EOF) *code = 0;
      return false;
    }
    if (got == 0) {
      *code = 0;
      return false;
    }
    p += got;
    n -= got;
    offset += got;
  }
  return true;
}

std::string readProblem(DWORD code) {
  return "cannot be read: " + (code ? systemErrorText(code) : std::string("it became shorter while it was read"));
}

std::string cutShort(uint64_t size, uint64_t needed, const char* what) {
  return "cut short: " + std::to_string(size) + " of the " + std::to_string(needed) + " bytes " + what;
}

LibraryFileCheck refused(std::string problem) {
  LibraryFileCheck c;
  c.problem = std::move(problem);
  return c;
}

std::string typeProblem(uint16_t characteristics) {
  if (!(characteristics & IMAGE_FILE_EXECUTABLE_IMAGE)) return "not a loadable image (an object file?), not a DLL";
  if (!(characteristics & IMAGE_FILE_DLL)) return "an executable, not a DLL";
  return std::string();
}

// Where an address of the image lies in the file: within the bytes one
// section holds there; false when none holds it.
bool fileOffsetOf(const IMAGE_SECTION_HEADER* sections, size_t count, uint32_t rva, uint32_t bytes,
                  uint64_t* offset) {
  for (size_t i = 0; i < count; ++i) {
    const IMAGE_SECTION_HEADER& s = sections[i];
    if (rva >= s.VirtualAddress && rva - s.VirtualAddress < s.SizeOfRawData &&
        bytes <= s.SizeOfRawData - (rva - s.VirtualAddress)) {
      *offset = static_cast<uint64_t>(s.PointerToRawData) + (rva - s.VirtualAddress);
      return true;
    }
  }
  return false;
}

// A table the loader reads at once (the exports it binds by, the imports it
// resolves): within the file's section bytes and not all zeros.
std::string tableProblem(HANDLE file, const IMAGE_SECTION_HEADER* sections, size_t count,
                         const IMAGE_DATA_DIRECTORY& table, const char* name) {
  if (table.VirtualAddress == 0 || table.Size == 0) return std::string();
  uint64_t offset = 0;
  if (!fileOffsetOf(sections, count, table.VirtualAddress, table.Size, &offset))
    return std::string("a malformed PE file: its ") + name + " lies outside the bytes of its sections";
  // The first bytes tell: a sound table starts with its directory entry.
  char head[64];
  const size_t n = table.Size < sizeof head ? table.Size : sizeof head;
  DWORD code = 0;
  if (!readAt(file, head, n, offset, &code)) return readProblem(code);
  for (size_t i = 0; i < n; ++i)
    if (head[i] != 0) return std::string();
  return std::string("a hole in its ") + name + " (bytes " + std::to_string(offset) + " to " +
         std::to_string(offset + table.Size - 1) + ")";
}

LibraryFileCheck checkOpenFile(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(file, &info)) return refused(readProblem(GetLastError()));
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return refused("a folder, not a library");
  if (GetFileType(file) != FILE_TYPE_DISK) return refused("not a regular file");
  const uint64_t size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  if (size == 0) return refused("an empty file");

  IMAGE_DOS_HEADER dos;
  std::memset(&dos, 0, sizeof dos);
  const uint64_t n = size < sizeof dos ? size : sizeof dos;
  DWORD code = 0;
  if (!readAt(file, &dos, static_cast<size_t>(n), 0, &code)) return refused(readProblem(code));
  const unsigned char magic[2] = {'M', 'Z'};
  if (std::memcmp(&dos, magic, n < 2 ? static_cast<size_t>(n) : 2) != 0) return refused("not a PE file");
  if (n < sizeof dos) return refused(cutShort(size, sizeof dos, "of its DOS header"));

  const uint64_t pe = static_cast<uint32_t>(dos.e_lfanew);
  const uint64_t headersEnd = pe + 4 + sizeof(IMAGE_FILE_HEADER);
  if (headersEnd > size) return refused(cutShort(size, headersEnd, "its PE header needs"));
  unsigned char signature[4];
  IMAGE_FILE_HEADER coff;
  if (!readAt(file, signature, 4, pe, &code) || !readAt(file, &coff, sizeof coff, pe + 4, &code))
    return refused(readProblem(code));
  if (std::memcmp(signature, "PE\0\0", 4) != 0) return refused("not a PE file (an MS-DOS program?)");
  if (coff.Machine != kOwnMachine)
    return refused("built for another machine (" + machineText(coff.Machine) + "); this runner loads " +
                   machineText(kOwnMachine) + " ones");
  const std::string type = typeProblem(coff.Characteristics);
  if (!type.empty()) return refused(type);

  // The optional header: its fixed part up to the data directories.
  IMAGE_OPTIONAL_HEADER32 optional;
  std::memset(&optional, 0, sizeof optional);
  const uint64_t optionalAt = headersEnd;
  const size_t fixed = offsetof(IMAGE_OPTIONAL_HEADER32, DataDirectory);
  if (coff.SizeOfOptionalHeader < fixed)
    return refused("a malformed PE header: an optional header of " + std::to_string(coff.SizeOfOptionalHeader) +
                   " bytes, not at least " + std::to_string(fixed));
  const size_t optionalBytes =
      coff.SizeOfOptionalHeader < sizeof optional ? coff.SizeOfOptionalHeader : sizeof optional;
  if (optionalAt + coff.SizeOfOptionalHeader > size)
    return refused(cutShort(size, optionalAt + coff.SizeOfOptionalHeader, "its PE headers need"));
  if (!readAt(file, &optional, optionalBytes, optionalAt, &code)) return refused(readProblem(code));
  if (optional.Magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC) return refused("a 64-bit library; this runner loads 32-bit ones");
  if (optional.Magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC)
    return refused("a malformed PE header: optional header magic " + std::to_string(optional.Magic));

  // The section table, read whole (at most 96 sections of 40 bytes).
  const uint64_t tableAt = optionalAt + coff.SizeOfOptionalHeader;
  const size_t count = coff.NumberOfSections;
  if (count == 0 || count > 96)
    return refused("a malformed PE header: " + std::to_string(count) + " sections");
  const uint64_t tableEnd = tableAt + count * sizeof(IMAGE_SECTION_HEADER);
  if (tableEnd > size) return refused(cutShort(size, tableEnd, "its section headers need"));
  IMAGE_SECTION_HEADER sections[96];
  if (!readAt(file, sections, count * sizeof(IMAGE_SECTION_HEADER), tableAt, &code))
    return refused(readProblem(code));
  uint64_t needed = optional.SizeOfHeaders;
  for (size_t i = 0; i < count; ++i) {
    const IMAGE_SECTION_HEADER& s = sections[i];
    if (s.SizeOfRawData == 0) continue;
    const uint64_t end = static_cast<uint64_t>(s.PointerToRawData) + s.SizeOfRawData;
    if (end > needed) needed = end;
  }
  if (needed > size) return refused(cutShort(size, needed, "its sections need"));

  const uint32_t tables = optional.NumberOfRvaAndSizes;
  const size_t directories = (optionalBytes - fixed) / sizeof(IMAGE_DATA_DIRECTORY);
  const IMAGE_DATA_DIRECTORY none{};
  const IMAGE_DATA_DIRECTORY& exports =
      tables > IMAGE_DIRECTORY_ENTRY_EXPORT && directories > IMAGE_DIRECTORY_ENTRY_EXPORT
          ? optional.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT]
          : none;
  const IMAGE_DATA_DIRECTORY& imports =
      tables > IMAGE_DIRECTORY_ENTRY_IMPORT && directories > IMAGE_DIRECTORY_ENTRY_IMPORT
          ? optional.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT]
          : none;
  std::string hole = tableProblem(file, sections, count, exports, "export table");
  if (hole.empty()) hole = tableProblem(file, sections, count, imports, "import table");
  if (!hole.empty()) return refused(hole);

  LibraryFileCheck c;
  c.ok = true;
  c.span = optional.SizeOfImage;
  return c;
}

}  // namespace

LibraryFileCheck checkLibraryFile(const std::string& path) {
  // Shared as the loader shares it; a pipe or device under a library's name
  // is refused by its type, not waited on.
  HANDLE file = CreateFileW(wideName(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return refused("cannot be opened: " + systemErrorText(GetLastError()));
  LibraryFileCheck c = checkOpenFile(file);
  CloseHandle(file);
  return c;
}

}  // namespace testhost
