// Windows: a DLL file the loader cannot map soundly is refused before
// LoadLibraryW, with what is wrong: cut short, of full size with its export
// or import table never written (zeros where the loader reads first), of
// another machine or 64-bit, not a DLL, no PE file at all. Each case is the
// probe library's own bytes, cut or patched (crafted the way a stopped copy
// or a build for another target leaves them).
#include <windows.h>

#include <cstring>
#include <string>

#include "testhost/gtest/host_test.h"
#include "testhost/library_file.h"
#include "testhost/paths.h"

namespace testhost {
namespace {

// Where the parts of a PE file lie, read from its headers.
struct PeLayout {
  // Each offset is a byte position in the file; a 0 in exportsAt or importsAt means no section
  // held that table's address.
  size_t coff = 0;      // the file header, after "PE\0\0"
  size_t optional = 0;  // the optional header
  // The largest PointerToRawData + SizeOfRawData over the sections that have raw bytes; a file
  // shorter than this lacks part of its section data.
  size_t sectionsEnd = 0;  // the end of the last section's bytes in the file
  size_t exportsAt = 0, exportsSize = 0;  // the tables, as file offsets
  size_t importsAt = 0, importsSize = 0;
};

// Reads a T by memcpy, so the offset need not be aligned; offset + sizeof(T) must lie within
// bytes.
template <class T>
T At(const std::string& bytes, size_t offset) {
  T value;
  std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

// Takes bytes by value and returns that copy with value written over it at offset, so every case
// can patch the same original bytes.
template <class T>
std::string Patched(std::string bytes, size_t offset, T value) {
  std::memcpy(&bytes[offset], &value, sizeof value);
  return bytes;
}

// Returns a copy with n bytes from offset set to zero, as a table that was never written leaves
// them.
std::string Zeroed(std::string bytes, size_t offset, size_t n) {
  std::memset(&bytes[offset], 0, n);
  return bytes;
}

// Walks from the DOS header's e_lfanew to the section table and trusts every offset it reads, so
// it is only given the probe library's intact bytes.
PeLayout Layout(const std::string& bytes) {
  PeLayout l;
  const size_t pe = static_cast<size_t>(At<IMAGE_DOS_HEADER>(bytes, 0).e_lfanew);
  // Skips the four-byte signature that comes before the file header.
  l.coff = pe + 4;
  l.optional = l.coff + sizeof(IMAGE_FILE_HEADER);
  const IMAGE_FILE_HEADER coff = At<IMAGE_FILE_HEADER>(bytes, l.coff);
  // Reads the 32-bit form of the optional header, so the data directories are taken at their
  // 32-bit offsets.
  const IMAGE_OPTIONAL_HEADER32 optional = At<IMAGE_OPTIONAL_HEADER32>(bytes, l.optional);
  // The section table starts after the optional header's declared size, not after sizeof the
  // struct.
  const size_t table = l.optional + coff.SizeOfOptionalHeader;
  // Maps an RVA to a file offset through the section whose raw bytes cover it. For example, a
  // section at VirtualAddress 0x2000 with PointerToRawData 0x600 maps RVA 0x2010 to 0x610.
  auto fileOffset = [&](uint32_t rva) -> size_t {
    for (size_t i = 0; i < coff.NumberOfSections; ++i) {
      const IMAGE_SECTION_HEADER s = At<IMAGE_SECTION_HEADER>(bytes, table + i * sizeof s);
      if (rva >= s.VirtualAddress && rva < s.VirtualAddress + s.SizeOfRawData)
        return s.PointerToRawData + (rva - s.VirtualAddress);
    }
    // No section covers the address, and SetUp treats this 0 as a table that was not found.
    return 0;
  };
  for (size_t i = 0; i < coff.NumberOfSections; ++i) {
    const IMAGE_SECTION_HEADER s = At<IMAGE_SECTION_HEADER>(bytes, table + i * sizeof s);
    // Sections without raw bytes are skipped, so they never move the end; sections ending at 0x600
    // and 0x1600 give 0x1600.
    if (s.SizeOfRawData && s.PointerToRawData + s.SizeOfRawData > l.sectionsEnd)
      l.sectionsEnd = s.PointerToRawData + s.SizeOfRawData;
  }
  const IMAGE_DATA_DIRECTORY exports = optional.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  const IMAGE_DATA_DIRECTORY imports = optional.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  l.exportsAt = fileOffset(exports.VirtualAddress);
  l.exportsSize = exports.Size;
  l.importsAt = fileOffset(imports.VirtualAddress);
  l.importsSize = imports.Size;
  return l;
}

class PeFileTest : public HostTest {
 protected:
  // Reads the probe library for each test and checks that its layout is usable, so every case cuts
  // or patches it at offsets that lie inside the file.
  void SetUp() override {
    HostTest::SetUp();
    ASSERT_TRUE(readFile(W38_PROBE_LIBRARY, &bytes));
    pe = Layout(bytes);
    ASSERT_GT(pe.sectionsEnd, 0u);
    ASSERT_LE(pe.sectionsEnd, bytes.size());
    ASSERT_GT(pe.exportsAt, 0u);
    ASSERT_GT(pe.importsAt, 0u);
  }
  // Writes content under the test root's libraries folder. A failed write fails the test, but the
  // path is still returned.
  std::string Write(const std::string& name, const std::string& content) {
    const std::string path = testRoot() + "/libraries/" + name;
    EXPECT_TRUE(writeFile(path, content));
    return path;
  }
  std::string bytes;
  PeLayout pe;
};

TEST_F(PeFileTest, AFileTheLoaderCannotMapIsRefusedWithWhatIsWrong) {
  const std::string sections = " bytes its sections need";
  // Takes the PE header's size as the optional header's offset: the DOS header, signature and file
  // header together.
  const std::string headers = std::to_string(pe.optional) + " bytes its PE header needs";
  // Keeps the original flags so that the executable case clears only the DLL bit.
  const uint16_t characteristics = At<uint16_t>(bytes, pe.coff + offsetof(IMAGE_FILE_HEADER, Characteristics));
  const struct {
    const char* name;
    std::string content;
    std::string error;
  } cases[] = {
      {"10%", bytes.substr(0, pe.sectionsEnd / 10), ""},
      {"50%", bytes.substr(0, pe.sectionsEnd / 2), ""},
      {"one byte short", bytes.substr(0, pe.sectionsEnd - 1), ""},
      {"in the DOS header", bytes.substr(0, 40), "cut short: 40 of the 64 bytes of its DOS header"},
      {"in the PE header", bytes.substr(0, pe.coff + 8), "cut short: " + std::to_string(pe.coff + 8) + " of the " + headers},
      {"machine", Patched(bytes, pe.coff + offsetof(IMAGE_FILE_HEADER, Machine), uint16_t{IMAGE_FILE_MACHINE_AMD64}),
       "built for another machine (x86-64, machine 0x8664); this runner loads i386, machine 0x14c ones"},
      {"64-bit", Patched(bytes, pe.optional, uint16_t{IMAGE_NT_OPTIONAL_HDR64_MAGIC}),
       "a 64-bit library; this runner loads 32-bit ones"},
      {"an executable", Patched(bytes, pe.coff + offsetof(IMAGE_FILE_HEADER, Characteristics),
                                static_cast<uint16_t>(characteristics & ~IMAGE_FILE_DLL)),
       "an executable, not a DLL"},
      {"export table never written", Zeroed(bytes, pe.exportsAt, pe.exportsSize),
       "a hole in its export table (bytes " + std::to_string(pe.exportsAt) + " to " +
           std::to_string(pe.exportsAt + pe.exportsSize - 1) + ")"},
      {"import table never written", Zeroed(bytes, pe.importsAt, pe.importsSize),
       "a hole in its import table (bytes " + std::to_string(pe.importsAt) + " to " +
           std::to_string(pe.importsAt + pe.importsSize - 1) + ")"},
      {"no PE signature", Patched(bytes, pe.coff - 4, uint32_t{0x454E}), "not a PE file (an MS-DOS program?)"},
      {"text", "not a library\n" + std::string(4096, '#'), "not a PE file"},
      {"empty", "", "an empty file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A case with no text of its own is cut-off section data. For example, 10% of 8192 section
    // bytes is 819 bytes, which reads "cut short: 819 of the 8192 bytes its sections need".
    const std::string expected = c.error.empty() ? "cut short: " + std::to_string(c.content.size()) + " of the " +
                                                       std::to_string(pe.sectionsEnd) + sections
                                                 : c.error;
    const std::string path = Write(std::string(c.name) + ".dll", c.content);
    const LibraryFileCheck check = checkLibraryFile(path);
    EXPECT_FALSE(check.ok);
    EXPECT_EQ(check.problem, expected);
    // The host refuses it with the same words and loads nothing.
    EXPECT_EQ(h.loadLibrary(path), nullptr);
    EXPECT_EQ(h.lastLoadError(), expected);
    // A refusal for a bad file is never reported as running out of memory.
    EXPECT_FALSE(h.lastLoadOutOfMemory());
  }
}

TEST_F(PeFileTest, ASoundDllPassesAndLoadsFromEitherSeparator) {
  const std::string path = Write("sound.dll", bytes);
  const LibraryFileCheck check = checkLibraryFile(path);
  EXPECT_TRUE(check.ok) << check.problem;
  EXPECT_GT(check.span, bytes.size() / 2);
  // Every forward slash becomes a backslash, so the load must accept that separator as well as the
  // one the check was given.
  std::string backslashed = path;
  for (char& c : backslashed)
    if (c == '/') c = '\\';
  Library* lib = h.loadLibrary(backslashed);
  ASSERT_NE(lib, nullptr) << h.lastLoadError();
  // The load must also resolve the library's entry point, and unloading must succeed.
  EXPECT_NE(h.entryPoint(lib), nullptr);
  EXPECT_TRUE(h.unloadLibrary(lib));
}

TEST_F(PeFileTest, WhatIsNoFileIsRefusedByName) {
  const std::string folder = testRoot() + "/zel";
  // The test root must already hold a folder named zel, and the check names it as a folder.
  EXPECT_EQ(checkLibraryFile(folder).problem, "a folder, not a library");
  const LibraryFileCheck missing = checkLibraryFile(testRoot() + "/no-such.dll");
  EXPECT_FALSE(missing.ok);
  // rfind at position 0 matches only at the start, so this fixes the prefix and leaves the rest of
  // the text free.
  EXPECT_EQ(missing.problem.rfind("cannot be opened: ", 0), 0u) << missing.problem;
}

}  // namespace
}  // namespace testhost
