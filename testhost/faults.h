#pragma once
// Faults the stand-in injects below the libraries, through the platform
// layer's host hooks (platform/host_hooks.h): every copy of the platform
// layer, the one in each loaded library included, asks the stand-in before
// each file call, and each loaded library asks it before each of its own
// new(std::nothrow). Knobs are reset with the host at every test. The hooks
// are POSIX's: on Windows the libraries call the kernel and their own
// runtime, and only the knobs of the stand-in's own allocations act.
//
// File calls: the calls of a kind (or of all kinds: Any) from the moment a
// knob is set, 1-based. A failed call changes nothing and sets the kernel's
// error of the case: CreateFileA, MoveFileA/MoveFileExA and DeleteFileA
// ACCESS_DENIED, ReadFile GEN_FAILURE, WriteFile DISK_FULL. A short write
// writes the first half of its bytes (rounded down) and then fails with
// DISK_FULL, as on a disk that fills up; for the other kinds it is a
// plain failure.
#include <cstdint>
#include <vector>

namespace testhost {

enum class FileCall { Create, Read, Write, Move, Delete, Any };
enum class FileFault { Fail, ShortWrite };

struct FileCallRecord {
  FileCall call = FileCall::Any;
  uint32_t bytes = 0;  // asked to move (ReadFile, WriteFile), else 0
  bool failed = false; // the stand-in made it fail
  bool returned = false;  // the platform layer returned that failure
};

// Only the n-th call of the kind from now fails (n 0: none).
void failNthFileCall(FileCall call, uint64_t n, FileFault how = FileFault::Fail);
// Every call of the kind from the n-th from now on fails (n 0: none).
void failFileCallsFrom(FileCall call, uint64_t n, FileFault how = FileFault::Fail);
void clearFileCallFailures();
uint64_t failedFileCalls();

// Failures the stand-in chose, of file calls and of the libraries' news,
// whose platform layer has not reported returning them: a layer that went
// on as if the call had been allowed. A fault sweep fails every run in
// which this grows.
uint64_t faultsNotReturned();

// Every file call since the host's reset or the last clearFileCalls, in order.
const std::vector<FileCallRecord>& fileCalls();
std::vector<FileCallRecord> fileCalls(FileCall call);
void clearFileCalls();

// The libraries' own new(std::nothrow) (block objects, list nodes). While
// counted (off after every reset) each one is an allocation request of the
// host allocator: it counts in Host::allocationCount and the allocation
// knobs (failNthAllocation, failAllocationsFrom, failAllocationsOfAtLeast)
// fail it as they fail a host block. Blocks are tracked counted or not.
void countLibraryNews(bool on);
bool libraryNewsCounted();
// Only the n-th of the libraries' own news from now fails (n 0: none),
// counted or not: the first new of a block's creation is its object.
void failNthLibraryNew(uint64_t n);
// Blocks a library's operator new handed out and no delete has given back.
size_t liveLibraryNews();
// News handed out since the process started.
uint64_t libraryNewCount();

// The stand-in's own memory from the C allocator (variable areas, matrix
// blocks, the words it lends, the host allocator's blocks): only the n-th
// such allocation from now fails (n 0: none), or every one from the n-th
// on. A failure is the run's lack of memory (Host::memoryShortfalls), as
// when the system has none left.
void failNthStandInAllocation(uint64_t n);
void failStandInAllocationsFrom(uint64_t n);
// Those allocations since the knob was last set or the host reset.
uint64_t standInAllocations();

// Host objects (text modules, forms, block lists, ...) a library holds now.
size_t liveHostObjects();

}  // namespace testhost
