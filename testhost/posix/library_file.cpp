// The file of a model library checked with plain reads before dlopen maps
// it (testhost/library_file.h): the ELF header and the program headers. Not
// an ELF file, another class, byte order or machine than this process's,
// not a shared library, a loadable segment past the end of the file, or a
// file of full size whose bytes were never all written: its loadable
// segments ending in a hole (SEEK_DATA/SEEK_HOLE), or its dynamic section
// wholly or partly in one. Other holes (a sparse copy's, of zeros the
// library holds anyway) are fine. The section headers are not needed to
// load a library and are not looked at. A failed load told apart as a lack
// of memory (testhost/posix/loader_memory.h).
#include "testhost/library_file.h"
#include "testhost/posix/loader_memory.h"

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace testhost {

namespace {

// The class and machine of this process: the only libraries it can load.
#if defined(__x86_64__)
constexpr uint16_t kOwnMachine = EM_X86_64;
#elif defined(__i386__)
constexpr uint16_t kOwnMachine = EM_386;
#else
#error "the library check knows the machines x86-64 and i386"
#endif
constexpr unsigned char kOwnClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
constexpr const char* kOwnBits = sizeof(void*) == 8 ? "64-bit" : "32-bit";

const char* machineName(uint16_t machine) {
  switch (machine) {
    case EM_386: return "i386";
    case EM_X86_64: return "x86-64";
    case EM_ARM: return "ARM";
    case EM_AARCH64: return "AArch64";
    default: return nullptr;
  }
}

std::string machineText(uint16_t machine) {
  const char* name = machineName(machine);
  const std::string number = "EM " + std::to_string(machine);
  return name ? std::string(name) + ", " + number : number;
}

// Reads exactly n bytes at offset; false on an error or the end of the file.
bool readAt(int fd, void* to, size_t n, uint64_t offset) {
  char* p = static_cast<char*>(to);
  while (n > 0) {
    const ssize_t got = pread(fd, p, n, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    n -= static_cast<size_t>(got);
    offset += static_cast<uint64_t>(got);
  }
  return true;
}

// A read that failed (errno) or met the end of a file that shrank since
// its size was taken.
std::string readProblem() {
  return "cannot be read: " + std::string(errno ? std::strerror(errno) : "it became shorter while it was read");
}

std::string cutShort(uint64_t size, uint64_t needed, const char* what) {
  return "cut short: " + std::to_string(size) + " of the " + std::to_string(needed) + " bytes " + what;
}

LibraryFileCheck refused(std::string problem) {
  LibraryFileCheck c;
  c.problem = std::move(problem);
  return c;
}

// The header's identification: magic, class, byte order; "" when it is
// this process's kind. n bytes of it are in the file (n may be short).
std::string identProblem(const unsigned char* ident, uint64_t n) {
  const size_t magic = n < SELFMAG ? static_cast<size_t>(n) : SELFMAG;
  if (std::memcmp(ident, ELFMAG, magic) != 0) return "not an ELF file";
  if (n <= EI_DATA) return cutShort(n, sizeof(ElfW(Ehdr)), "of its ELF header");
  const unsigned char cls = ident[EI_CLASS];
  if (cls != kOwnClass) {
    if (cls == ELFCLASS32 || cls == ELFCLASS64)
      return std::string("a ") + (cls == ELFCLASS32 ? "32-bit" : "64-bit") + " library; this runner loads " +
             kOwnBits + " ones";
    return "an ELF file of an unknown class (EI_CLASS " + std::to_string(cls) + ")";
  }
  const unsigned char data = ident[EI_DATA];
  if (data == ELFDATA2MSB) return "a big-endian library; this runner loads little-endian ones";
  if (data != ELFDATA2LSB) return "an ELF file of an unknown byte order (EI_DATA " + std::to_string(data) + ")";
  return std::string();
}

std::string typeProblem(uint16_t type) {
  switch (type) {
    case ET_DYN: return std::string();
    case ET_REL: return "an object file, not a shared library";
    case ET_EXEC: return "an executable, not a shared library";
    case ET_CORE: return "a core dump, not a shared library";
    default: return "not a shared library (e_type " + std::to_string(type) + ")";
  }
}

// Where the data at or after offset starts, or -1 with errno (ENXIO: a
// hole up to the end of the file).
off_t dataFrom(int fd, uint64_t offset) { return lseek(fd, static_cast<off_t>(offset), SEEK_DATA); }

// The end of the file's last data; size when it cannot be told.
uint64_t dataEnd(int fd, uint64_t size) {
  uint64_t end = 0;
  for (uint64_t at = 0; at < size;) {
    const off_t data = dataFrom(fd, at);
    if (data < 0) return errno == ENXIO ? end : size;
    const off_t hole = lseek(fd, data, SEEK_HOLE);
    if (hole <= data) return size;
    end = at = static_cast<uint64_t>(hole);
  }
  return size;
}

// A file whose size was set before its bytes were written (a copy stopped
// after it) reads as zeros where the loader wants its dynamic section or
// code, and the loader faults on them. Holes of a sparse copy hold zeros
// the library has there anyway; only the two a sound library cannot have
// are refused: one up to the end of its loadable bytes (its last data is
// written, a sparse copy's too), and one in its dynamic section (never a
// whole block of zeros). A filesystem that cannot tell (EINVAL) has none.
std::string holeProblem(int fd, uint64_t size, uint64_t needed, uint64_t dynamic, uint64_t dynamicSize) {
  if (needed > 0 && dataFrom(fd, needed - 1) < 0 && errno == ENXIO)
    return "a hole at its end: data up to byte " + std::to_string(dataEnd(fd, size)) + " of the " +
           std::to_string(needed) + " bytes its loadable segments need";
  if (dynamicSize == 0 || dynamic >= size) return std::string();
  const uint64_t dynamicEnd = dynamicSize > size - dynamic ? size : dynamic + dynamicSize;
  const off_t data = dataFrom(fd, dynamic);
  const off_t hole = data < 0 ? -1 : lseek(fd, data, SEEK_HOLE);
  const bool holed = data < 0 ? errno == ENXIO
                              : static_cast<uint64_t>(data) != dynamic ||
                                    (hole >= 0 && static_cast<uint64_t>(hole) < dynamicEnd);
  if (!holed) return std::string();
  return "a hole in its dynamic section (bytes " + std::to_string(dynamic) + " to " +
         std::to_string(dynamicEnd - 1) + ")";
}

// The program headers, read one at a time: every loadable segment within
// the file and not ending in a hole, nor the dynamic section in one; the
// address space the segments take.
LibraryFileCheck checkSegments(int fd, const ElfW(Ehdr)& header, uint64_t size) {
  const uint64_t table = static_cast<uint64_t>(header.e_phnum) * header.e_phentsize;
  if (header.e_phoff > size || table > size - header.e_phoff) {
    if (header.e_phoff > UINT64_MAX - table) return refused("its program headers lie past the end of any file");
    return refused(cutShort(size, header.e_phoff + table, "its program headers need"));
  }
  const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  uint64_t needed = 0, low = UINT64_MAX, high = 0, dynamic = 0, dynamicSize = 0;
  bool loadable = false;
  for (uint16_t i = 0; i < header.e_phnum; ++i) {
    ElfW(Phdr) ph;
    errno = 0;
    if (!readAt(fd, &ph, sizeof ph, header.e_phoff + static_cast<uint64_t>(i) * header.e_phentsize))
      return refused(readProblem());
    if (ph.p_type == PT_DYNAMIC) {
      // The loader takes the last one.
      dynamic = ph.p_offset;
      dynamicSize = ph.p_filesz;
    }
    if (ph.p_type != PT_LOAD) continue;
    loadable = true;
    const uint64_t offset = ph.p_offset, filesz = ph.p_filesz, vaddr = ph.p_vaddr, memsz = ph.p_memsz;
    if (filesz > UINT64_MAX - offset) return refused("a loadable segment lies past the end of any file");
    if (offset + filesz > needed) needed = offset + filesz;
    if (vaddr / page * page < low) low = vaddr / page * page;
    // Whole pages, up to the end of the segment in memory.
    uint64_t end = UINT64_MAX;
    if (memsz <= UINT64_MAX - vaddr && vaddr + memsz <= UINT64_MAX - (page - 1))
      end = (vaddr + memsz + page - 1) / page * page;
    if (end > high) high = end;
  }
  if (!loadable) return refused("no loadable segment: not a library");
  if (needed > size) return refused(cutShort(size, needed, "its loadable segments need"));
  const std::string hole = holeProblem(fd, size, needed, dynamic, dynamicSize);
  if (!hole.empty()) return refused(hole);
  LibraryFileCheck c;
  c.ok = true;
  c.span = high > low ? high - low : 0;
  return c;
}

LibraryFileCheck checkOpenFile(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) return refused("cannot be read: " + std::string(std::strerror(errno)));
  if (S_ISDIR(st.st_mode)) return refused("a folder, not a library");
  if (!S_ISREG(st.st_mode)) return refused("not a regular file");
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  if (size == 0) return refused("an empty file");
  ElfW(Ehdr) header;
  std::memset(&header, 0, sizeof header);
  const uint64_t n = size < sizeof header ? size : sizeof header;
  errno = 0;
  if (!readAt(fd, &header, static_cast<size_t>(n), 0)) return refused(readProblem());
  const std::string ident = identProblem(header.e_ident, n);
  if (!ident.empty()) return refused(ident);
  if (n < sizeof header) return refused(cutShort(size, sizeof header, "of its ELF header"));
  if (header.e_machine != kOwnMachine)
    return refused("built for another machine (" + machineText(header.e_machine) + "); this runner loads " +
                   machineText(kOwnMachine) + " ones");
  const std::string type = typeProblem(header.e_type);
  if (!type.empty()) return refused(type);
  if (header.e_phentsize != sizeof(ElfW(Phdr)))
    return refused("a malformed ELF header: program headers of " + std::to_string(header.e_phentsize) +
                   " bytes, not " + std::to_string(sizeof(ElfW(Phdr))));
  return checkSegments(fd, header, size);
}

bool holds(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

}  // namespace

LibraryFileCheck checkLibraryFile(const std::string& path) {
  // Not blocking: a named pipe under a library's name is refused, not
  // waited on.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return refused("cannot be opened: " + std::string(std::strerror(errno)));
  LibraryFileCheck c = checkOpenFile(fd);
  close(fd);
  return c;
}

bool loadFailedForMemory(const std::string& reason, uint64_t span, const std::string& file) {
  // The static TLS block is of a fixed size: more memory would not help.
  if (holds(reason, "static TLS")) return false;
  // The loader names a file it could not open with the error of its last
  // system call, which a lack of memory for the file's name leaves as it
  // was ("No such file or directory" of an earlier search): the library's
  // own file, there and readable now, is one it had no memory for. A
  // dependency it cannot open is named first: not taken for one.
  static const char kCannotOpen[] = "cannot open shared object file";
  if (reason.compare(0, sizeof kCannotOpen - 1, kCannotOpen) == 0) {
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return false;
    close(fd);
    return true;
  }
  if (holds(reason, "Cannot allocate memory") || holds(reason, "cannot allocate") ||
      holds(reason, "out of memory") || holds(reason, "cannot create shared object descriptor"))
    return true;
  if (!holds(reason, "failed to map segment") && !holds(reason, "cannot map zero-fill pages")) return false;
  // The loader does not say why a mapping failed: a lack of memory when
  // the address space of the library cannot be had now either (counted as
  // a writable mapping counts, under an address-space limit or strict
  // overcommit alike).
  if (span > SIZE_MAX) return true;
  const size_t length = span ? static_cast<size_t>(span) : 1;
  void* p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return errno == ENOMEM;
  munmap(p, length);
  return false;
}

}  // namespace testhost
