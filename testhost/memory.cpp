// The host allocator. Every block a service hands to the caller as its own
// (zelAllocate, new texts) is recorded, so that the test sees leaks, double
// frees and frees of memory the allocator never handed out (a borrowed
// word, a host-owned text, a matrix block). Neither allocating nor freeing
// throws: a record without memory refuses the block, or loses only the
// memory of the free (Host::memoryShortfalls counts both).
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "testhost/aligned_memory.h"
#include "testhost/host_internal.h"

namespace testhost {

namespace {

// Blocks are 16-byte aligned; a request of 0 bytes still gets a block of its
// own, so that every successful result is unique and non-null.
constexpr size_t kAlign = 16;

bool injectedFailure(size_t bytes) {
  HostState& s = state();
  uint64_t serial = s.allocSerial;
  if (s.failNth && serial == s.failNth) return true;
  if (s.failFrom && serial >= s.failFrom) return true;
  if (s.failAtLeast && bytes >= s.failAtLeast) return true;
  return false;
}

}  // namespace

void* standInAlloc(size_t bytes) noexcept {
  if (bytes == 0) bytes = 1;
  const size_t rounded = bytes > SIZE_MAX - kAlign ? 0 : (bytes + kAlign - 1) / kAlign * kAlign;
  void* p = rounded && !standInAllocationRefused() ? alignedBlock(kAlign, rounded) : nullptr;
  if (!p) noteMemoryShortfall();
  return p;
}

void standInFree(void* block) noexcept { freeAlignedBlock(block); }

bool allocationRefused(size_t bytes) {
  HostState& s = state();
  ++s.allocSerial;
  if (!injectedFailure(bytes)) return false;
  ++s.failedAllocs;
  return true;
}

void* hostAlloc(size_t bytes, const char* origin) {
  HostState& s = state();
  if (allocationRefused(bytes)) return nullptr;
  if (bytes > (SIZE_MAX >> 2)) return nullptr;
  // The knobs above stand for a lack of memory the library is to meet; the
  // system's own (standInAlloc) is the run's as well.
  void* p = standInAlloc(bytes ? bytes : 1);
  if (!p) return nullptr;
  // A block the allocator cannot record is refused as one it has no memory
  // for: unrecorded, its free would be taken for a foreign one.
  if (!s.live.put(p, AllocRecord{bytes, s.allocSerial, origin})) {
    standInFree(p);
    noteMemoryShortfall();
    return nullptr;
  }
  s.freed.erase(p);
  s.liveBytes += bytes;
  return p;
}

char* newText(const char* text, const char* origin) {
  if (!text) text = "";
  size_t n = std::strlen(text);
  char* p = static_cast<char*>(hostAlloc(n + 1, origin));
  if (p) std::memcpy(p, text, n + 1);
  return p;
}

char* newText(const std::string& text, const char* origin) {
  char* p = static_cast<char*>(hostAlloc(text.size() + 1, origin));
  if (p) {
    std::memcpy(p, text.data(), text.size());
    p[text.size()] = 0;
  }
  return p;
}

bool hostFree(void* p, const char* service) {
  if (!p) return true;
  HostState& s = state();
  const AllocRecord* rec = s.live.find(p);
  if (!rec) {
    if (s.freed.contains(p))
      hostFault(std::string(service) + ": double free of a host block");
    else
      hostFault(std::string(service) +
                ": free of memory the host allocator did not hand out");
    return false;
  }
  s.liveBytes -= rec->bytes;
  s.live.erase(p);
  // Without memory for the record of the free the block is freed all the
  // same; a second free of it is then still a fault, named as a foreign
  // block's.
  if (!s.freed.put(p, 1)) noteMemoryShortfall();
  standInFree(p);
  return true;
}

// ---- Host: allocator ----------------------------------------------------------

size_t Host::liveBlockCount() const { return state().live.size(); }
size_t Host::liveBytes() const { return state().liveBytes; }
uint64_t Host::allocationCount() const { return state().allocSerial; }
bool Host::isLiveBlock(const void* p) const { return state().live.contains(p); }

std::vector<LeakInfo> Host::leaks() const {
  const HostState& s = state();
  std::vector<LeakInfo> out;
  s.live.forEach([&](const void* p, const AllocRecord& rec) {
    if (rec.serial > s.testMark) out.push_back(LeakInfo{p, rec.bytes, rec.serial, rec.origin});
  });
  std::sort(out.begin(), out.end(),
            [](const LeakInfo& a, const LeakInfo& b) { return a.serial < b.serial; });
  return out;
}

void Host::failNthAllocation(uint64_t n) {
  state().failNth = n ? state().allocSerial + n : 0;
}

void Host::failAllocationsFrom(uint64_t n) {
  state().failFrom = n ? state().allocSerial + n : 0;
}

void Host::failAllocationsOfAtLeast(size_t bytes) { state().failAtLeast = bytes; }

void Host::clearAllocationFailures() {
  HostState& s = state();
  s.failNth = s.failFrom = 0;
  s.failAtLeast = 0;
}

uint64_t Host::failedAllocations() const { return state().failedAllocs; }

}  // namespace testhost

// ---- services -------------------------------------------------------------------

using namespace testhost;

extern "C" void* ZELCALL zelAllocate(int32_t bytes) {
  return serviceBody<void*>(nullptr, [&]() -> void* {
    Event e = serviceCall(kSvc_zelAllocate);
    if (bytes < 0) return nullptr;
    return hostAlloc(static_cast<size_t>(bytes), serviceOf(e));
  });
}

extern "C" void ZELCALL zelFree(void* block) {
  serviceBody([&] {
    Event e = serviceCall(kSvc_zelFree);
    hostFree(block, serviceOf(e));
  });
}
