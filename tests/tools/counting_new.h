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
  bool andAfter = false;   // every one after the nth fails too
  size_t ofAtLeast = 0;    // every request of at least this many bytes fails (0: none)
};

// Counting starts on the calling thread, at 0. When sites is given, the
// site of allocation i (a hash of its call stack, depth frames deep, with
// the addresses of shared objects taken from their own base) goes to
// sites[i - 1], for the first capacity allocations.
void startCounting(const Failures& failures, uint64_t* sites = nullptr, uint64_t capacity = 0,
                   int depth = 0);
// Counting stops; the allocations counted since the start.
uint64_t stopCounting();
// The allocations made to fail since the start.
uint64_t failedSinceStart();

}  // namespace alloc_sweep
