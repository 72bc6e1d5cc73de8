#pragma once
// The process's operator new and delete (every form) replaced by ones that
// count the allocations of one thread while counting is on and fail the
// chosen ones as a process out of memory fails them: the throwing forms
// throw std::bad_alloc, the nothrow forms give null. The deliverables' own
// news pass uncounted (the stand-in's knobs fail those, testhost/faults.h):
// their platform layer forwards them here, from inside a model library.
#include <cstddef>
#include <cstdint>

namespace alloc_sweep {

struct Failures {
  uint64_t nth = 0;        // the allocation that fails, 1-based (0: none by count)
  bool andAfter = false;   // every one after it fails too
  size_t ofAtLeast = 0;    // every request of at least this many bytes fails (0: none)
  // With a site (as startCounting gives them): the allocation that fails
  // is the first within window of the nth made at that site, or the last
  // of the window when none is.
  uint64_t site = 0;
  uint64_t window = 0;
};

// Counting starts on the calling thread, at 0. When sites is given, the
// site of allocation i (a hash of its call stack, depth frames deep, with
// the addresses of shared objects taken from their own base) goes to
// sites[i - 1], for the first capacity allocations; with depth alone, the
// site of the first allocation made to fail is kept.
void startCounting(const Failures& failures, uint64_t* sites = nullptr, uint64_t capacity = 0,
                   int depth = 0);
// Counting stops; the allocations counted since the start.
uint64_t stopCounting();
// The allocations made to fail since the start.
uint64_t failedSinceStart();
// The site of the first of them (0: none failed, or no depth was given).
uint64_t siteOfFirstFailure();

}  // namespace alloc_sweep
