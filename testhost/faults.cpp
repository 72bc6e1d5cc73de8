// The platform layer's file and allocation hooks on the stand-in's side
// (faults.h): every file call of every copy of the platform layer
// is logged here and the knob of the test decides whether it fails; the
// libraries' own news ask the host allocator's knobs and are tracked. The
// layer reports each failure it returns, so that one it ignored shows. The
// hooks are exported on POSIX only (testhost/posix/platform_hooks.cpp):
// on Windows the libraries call the kernel and their own runtime, and
// nothing asks these answers.
#include <cstdint>
#include <new>
#include <unordered_map>
#include <vector>

#include "platform/host_hooks.h"
#include "testhost/faults_internal.h"
#include "testhost/host_internal.h"
#include "testhost/objects.h"
#include "testhost/faults.h"
#include "testhost/process_state.h"

namespace testhost {
namespace {

struct FileKnob {
  bool armed = false;
  FileCall call = FileCall::Any;
  uint64_t n = 0;
  bool fromN = false;
  FileFault how = FileFault::Fail;
  uint64_t seen = 0;  // calls of the kind since the knob was set
};

struct FaultState {
  FileKnob file;
  uint64_t failedFileCalls = 0;
  uint64_t returnedFileFailures = 0;
  uint64_t refusedNews = 0;
  uint64_t returnedNewRefusals = 0;
  std::vector<FileCallRecord> fileCalls;
  bool countNews = false;
  uint64_t failNew = 0;    // the new that fails, counted from when it was set
  uint64_t newsAsked = 0;  // news since then
  uint64_t failOwn = 0;    // the stand-in's own allocation that fails (0: none)
  bool failOwnOnward = false;
  uint64_t ownAsked = 0;   // its own allocations since then
};

FaultState& faults() { return processState<FaultState>(); }

// Live blocks of the libraries' operator new, for the life of the process
// (a block may outlive the test that made it). Never destroyed: a library
// unloaded late at exit still deletes; and made without memory, since its
// first use may be a library's new, which nothing may leave by a throw.
struct NewTracker {
  PointerTable<size_t> live;
  uint64_t made = 0;
};

NewTracker& news() {
  return processState<NewTracker>();
}

void setKnob(FileCall call, uint64_t n, bool fromN, FileFault how) {
  FileKnob& k = faults().file;
  k = FileKnob();
  k.armed = n != 0;
  k.call = call;
  k.n = n;
  k.fromN = fromN;
  k.how = how;
}

FileCall kindOf(int32_t call) {
  switch (call) {
    case kPlatformFileCreate: return FileCall::Create;
    case kPlatformFileRead: return FileCall::Read;
    case kPlatformFileWrite: return FileCall::Write;
    case kPlatformFileMove: return FileCall::Move;
    case kPlatformFileDelete: return FileCall::Delete;
    default: return FileCall::Any;
  }
}

}  // namespace

void failNthFileCall(FileCall call, uint64_t n, FileFault how) { setKnob(call, n, false, how); }
void failFileCallsFrom(FileCall call, uint64_t n, FileFault how) { setKnob(call, n, true, how); }
void clearFileCallFailures() { faults().file = FileKnob(); }
uint64_t failedFileCalls() { return faults().failedFileCalls; }

uint64_t faultsNotReturned() {
  const FaultState& s = faults();
  return (s.failedFileCalls - s.returnedFileFailures) + (s.refusedNews - s.returnedNewRefusals);
}

const std::vector<FileCallRecord>& fileCalls() { return faults().fileCalls; }

std::vector<FileCallRecord> fileCalls(FileCall call) {
  std::vector<FileCallRecord> out;
  for (const FileCallRecord& r : faults().fileCalls)
    if (call == FileCall::Any || r.call == call) out.push_back(r);
  return out;
}

void clearFileCalls() { faults().fileCalls.clear(); }

void resetFaultState() { faults() = FaultState(); }

void countLibraryNews(bool on) { faults().countNews = on; }
bool libraryNewsCounted() { return faults().countNews; }
void failNthLibraryNew(uint64_t n) {
  faults().failNew = n;
  faults().newsAsked = 0;
}
size_t liveLibraryNews() { return news().live.size(); }
uint64_t libraryNewCount() { return news().made; }
size_t liveHostObjects() { return liveObjects().size(); }

void failNthStandInAllocation(uint64_t n) {
  faults().failOwn = n;
  faults().failOwnOnward = false;
  faults().ownAsked = 0;
}

void failStandInAllocationsFrom(uint64_t n) {
  failNthStandInAllocation(n);
  faults().failOwnOnward = true;
}

uint64_t standInAllocations() { return faults().ownAsked; }

bool standInAllocationRefused() noexcept {
  FaultState& s = faults();
  ++s.ownAsked;
  return s.failOwn && (s.failOwnOnward ? s.ownAsked >= s.failOwn : s.ownAsked == s.failOwn);
}

int32_t answerFileCall(int32_t call, uint32_t bytes) {
  FaultState& s = faults();
  FileCallRecord record;
  record.call = kindOf(call);
  record.bytes = bytes;
  int32_t answer = kPlatformFileProceed;
  FileKnob& k = s.file;
  if (k.armed && (k.call == FileCall::Any || k.call == record.call)) {
    ++k.seen;
    if (k.fromN ? k.seen >= k.n : k.seen == k.n) {
      answer = k.how == FileFault::ShortWrite && record.call == FileCall::Write
                   ? kPlatformFileShort
                   : kPlatformFileFail;
    }
  }
  // The log is what tells a chosen failure from one the layer made up: a
  // call that cannot be logged for memory runs as usual.
  try {
    s.fileCalls.push_back(record);
  } catch (const std::bad_alloc&) {
    noteMemoryShortfall();
    return kPlatformFileProceed;
  }
  if (answer != kPlatformFileProceed) {
    s.fileCalls.back().failed = true;
    ++s.failedFileCalls;
  }
  return answer;
}

// The failure is returned within the call the stand-in failed: the last one
// logged.
void noteFileCallFailed(int32_t call) {
  FaultState& s = faults();
  FileCallRecord* last = s.fileCalls.empty() ? nullptr : &s.fileCalls.back();
  if (!last || !last->failed || last->returned || last->call != kindOf(call)) {
    serviceBody([] { hostFault("a file call reported a failure the stand-in did not choose"); });
    return;
  }
  last->returned = true;
  ++s.returnedFileFailures;
}

int32_t answerLibraryAllocation(int32_t event, void* block, size_t bytes) {
  switch (event) {
    case kPlatformNewAsk: {
      FaultState& s = faults();
      bool refused = (s.failNew && ++s.newsAsked == s.failNew) ||
                     (s.countNews && allocationRefused(bytes));
      // The block's record is made room for now: a block that could not be
      // tracked is refused as one without memory, since the hook told of it
      // cannot fail.
      if (!refused && !news().live.reserveOne()) {
        noteMemoryShortfall();
        refused = true;
      }
      if (!refused) return 0;
      ++s.refusedNews;
      return 1;
    }
    case kPlatformNewRefused:
      if (faults().returnedNewRefusals == faults().refusedNews) {
        serviceBody([] { hostFault("a library's new reported a refusal the stand-in did not choose"); });
        return 0;
      }
      ++faults().returnedNewRefusals;
      return 0;
    case kPlatformNewMade:
      ++news().made;
      if (!news().live.put(block, bytes)) noteMemoryShortfall();  // room was made at the ask
      return 0;
    case kPlatformDeleted:
      news().live.erase(block);
      return 0;
    default:
      return 0;
  }
}

}  // namespace testhost
