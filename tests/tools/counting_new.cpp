// The counting operators (tests/tools/counting_new.h). They take their
// memory from malloc, so that the sanitizers still see every block.
#include "tests/tools/counting_new.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <pthread.h>

#include <cstdlib>
#include <cstring>
#include <new>

namespace alloc_sweep {
namespace {

struct Counter {
  bool on = false;
  pthread_t thread{};
  Failures failures;
  uint64_t count = 0;
  uint64_t failed = 0;
  uint64_t* sites = nullptr;
  uint64_t capacity = 0;
  int depth = 0;
  uint64_t failedSite = 0;  // the site of the first allocation made to fail
  uint64_t from = 0;        // the allocation a site was found at (Failures::site)
};

// Constant-initialised: allocations come before any constructor runs.
Counter counter;

bool Counting() { return counter.on && pthread_equal(pthread_self(), counter.thread); }

// A model library's request: its platform layer forwards its own
// new(std::nothrow) here.
bool FromModelLibrary(const void* caller) {
  Dl_info info;
  if (!dladdr(caller, &info) || !info.dli_fname) return false;
  const char kSuffix[] = "-model.so";
  const size_t n = std::strlen(info.dli_fname), k = sizeof kSuffix - 1;
  return n >= k && std::strcmp(info.dli_fname + n - k, kSuffix) == 0;
}

uint64_t Mix(uint64_t hash, uint64_t value) { return (hash ^ value) * 1099511628211ull; }

// The frames of the counting itself: SiteHash's and Refused's. They are
// left out of a site: an optimising compiler may copy the call into each
// path of Refused that needs it (recording, looking), and the one
// allocation would then have a site for each.
constexpr int kOwnFrames = 2;

// The call stack's return addresses above the counting, each taken from
// the base of its object, so that a library loaded anew at another address
// gives the same site; the object's name goes in with it.
__attribute__((noinline)) uint64_t SiteHash() {
  void* frames[64 + kOwnFrames];
  const int depth = backtrace(frames, (counter.depth < 64 ? counter.depth : 64) + kOwnFrames);
  uint64_t hash = 1469598103934665603ull;
  for (int i = kOwnFrames; i < depth; ++i) {
    uintptr_t at = reinterpret_cast<uintptr_t>(frames[i]);
    Dl_info info;
    if (dladdr(frames[i], &info) && info.dli_fname) {
      at -= reinterpret_cast<uintptr_t>(info.dli_fbase);
      for (const char* c = info.dli_fname; *c; ++c) hash = Mix(hash, static_cast<unsigned char>(*c));
    }
    hash = Mix(hash, at);
  }
  return hash;
}

// Whether allocation n fails, given where the failures start (0: nowhere).
bool FailsFrom(uint64_t from, uint64_t n, std::size_t bytes) {
  const Failures& f = counter.failures;
  return (from && (f.andAfter ? n >= from : n == from)) || (f.ofAtLeast && bytes >= f.ofAtLeast);
}

// Counts the request; true when it is to fail. Never inlined, so that the
// frames above SiteHash's and its own are the allocation's callers.
__attribute__((noinline)) bool Refused(std::size_t bytes) {
  if (!Counting()) return false;
  const uint64_t n = ++counter.count;
  const Failures& f = counter.failures;
  const bool recorded = counter.sites && n <= counter.capacity;
  const bool looking = f.site && !counter.from && n + f.window >= f.nth && n <= f.nth + f.window;
  bool refuse = !looking && FailsFrom(f.site ? counter.from : f.nth, n, bytes);
  // One call for every use, so that a site is the same stack either way.
  const bool needed = recorded || looking || (refuse && counter.failed == 0 && counter.depth > 0);
  const uint64_t site = needed ? SiteHash() : 0;
  if (recorded) counter.sites[n - 1] = site;
  if (looking) {
    if (site == f.site || n == f.nth + f.window) counter.from = n;
    refuse = FailsFrom(counter.from, n, bytes);
  }
  if (refuse && counter.failed++ == 0) counter.failedSite = site;
  return refuse;
}

void* Take(std::size_t bytes, std::size_t align) {
  if (bytes == 0) bytes = 1;
  if (align <= alignof(std::max_align_t)) return std::malloc(bytes);
  void* p = nullptr;
  return posix_memalign(&p, align, bytes) == 0 ? p : nullptr;
}

void* Throwing(std::size_t bytes, std::size_t align) {
  if (Refused(bytes)) throw std::bad_alloc();
  void* p = Take(bytes, align);
  if (!p) throw std::bad_alloc();
  return p;
}

void* Nothrow(std::size_t bytes, std::size_t align, const void* caller) {
  if (Counting() && FromModelLibrary(caller)) return Take(bytes, align);
  return Refused(bytes) ? nullptr : Take(bytes, align);
}

}  // namespace

void startCounting(const Failures& failures, uint64_t* sites, uint64_t capacity, int depth) {
  counter.failures = failures;
  counter.count = 0;
  counter.failed = 0;
  counter.sites = sites;
  counter.capacity = sites ? capacity : 0;
  counter.depth = depth;
  counter.failedSite = 0;
  counter.from = 0;
  counter.thread = pthread_self();
  counter.on = true;
}

uint64_t stopCounting() {
  counter.on = false;
  counter.sites = nullptr;
  return counter.count;
}

uint64_t failedSinceStart() { return counter.failed; }

uint64_t siteOfFirstFailure() { return counter.failedSite; }

}  // namespace alloc_sweep

namespace {
constexpr std::size_t kPlain = alignof(std::max_align_t);
std::size_t Of(std::align_val_t a) { return static_cast<std::size_t>(a); }
}  // namespace

using alloc_sweep::Nothrow;
using alloc_sweep::Throwing;

void* operator new(std::size_t n) { return Throwing(n, kPlain); }
void* operator new[](std::size_t n) { return Throwing(n, kPlain); }
void* operator new(std::size_t n, std::align_val_t a) { return Throwing(n, Of(a)); }
void* operator new[](std::size_t n, std::align_val_t a) { return Throwing(n, Of(a)); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  return Nothrow(n, kPlain, __builtin_return_address(0));
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  return Nothrow(n, kPlain, __builtin_return_address(0));
}
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return Nothrow(n, Of(a), __builtin_return_address(0));
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return Nothrow(n, Of(a), __builtin_return_address(0));
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
