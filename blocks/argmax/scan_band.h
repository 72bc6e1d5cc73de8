#pragma once
// The band of equal maxima while the grid scan runs without deep search:
// the points found in or above the band, in the order found, in one array.
// A wide band over a fine grid takes hundreds of thousands of points and
// drops most of them again as the best value rises; in an array a drop is
// one pass over consecutive memory. When the scan is done the points left
// go to the list of equal maxima, the newest at the front, as the scan
// would have pushed them there one by one.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "blocks/argmax/maxima.h"

template <int N>
class W38_ScanBand {
 public:
  struct Entry {
    double value;
    double coord[N];
  };

  W38_ScanBand() = default;
  W38_ScanBand(const W38_ScanBand&) = delete;
  W38_ScanBand& operator=(const W38_ScanBand&) = delete;
  ~W38_ScanBand() { Free(); }

  // A new band: every point goes.
  void Clear() {
    count = 0;
    pending = false;
  }

  // Drops every point below threshold, when the array is next full or read.
  // Within a band the best value only rises, so a later threshold is the
  // higher one, and a point pushed after it was set is at or above it; a
  // lower one (there is none) would first drop what is pending.
  void DropBelowLater(double threshold) {
    if (pending && !(threshold >= this->threshold)) Apply();
    pending = true;
    this->threshold = threshold;
  }

  // False (band unchanged) when the array cannot grow.
  template <class Point>
  bool Push(double v, const Point& x) {
    if (count == capacity && !MakeRoom()) return false;
    Entry& e = data[count++];
    e.value = v;
    for (int i = 0; i < N; ++i) e.coord[i] = x[i];
    return true;
  }

  // The points left into the front of list, oldest first, and the array
  // freed. False when a node could not be made (the list then holds some).
  bool MoveInto(W38_MaximumPointList<N>* list) {
    Apply();
    for (int64_t k = 0; k < count; ++k) {
      W38_MaximumPoint<N>* node = list->NewFront();
      if (!node) return false;
      node->value = data[k].value;
      for (int i = 0; i < N; ++i) node->coord[i] = data[k].coord[i];
    }
    Free();
    return true;
  }

  void Free() {
    ::operator delete(data);
    data = nullptr;
    count = capacity = 0;
    pending = false;
  }

 private:
  static constexpr int64_t kFirstCapacity = 64;

  // The pending drop, in place, keeping the order.
  void Apply() {
    if (!pending) return;
    pending = false;
    int64_t kept = 0;
    for (int64_t k = 0; k < count; ++k)
      if (data[k].value >= threshold) data[kept++] = data[k];
    count = kept;
  }

  // Room for one more: the pending drop, and a doubled array when that
  // left it more than half full (so that a push costs a bounded share of
  // the passes). Out of line: a push is mostly just the store.
  [[gnu::noinline]] bool MakeRoom() {
    Apply();
    if (capacity > 0 && count <= capacity / 2) return true;
    const int64_t grown = capacity > 0 ? capacity * 2 : kFirstCapacity;
    if (grown > int64_t(SIZE_MAX / sizeof(Entry))) return false;
    Entry* bigger = static_cast<Entry*>(::operator new(size_t(grown) * sizeof(Entry), std::nothrow));
    if (!bigger) return false;
    if (count > 0) std::memcpy(bigger, data, size_t(count) * sizeof(Entry));
    ::operator delete(data);
    data = bigger;
    capacity = grown;
    return true;
  }

  Entry* data = nullptr;
  int64_t count = 0;
  int64_t capacity = 0;
  bool pending = false;
  double threshold = 0.0;
};
