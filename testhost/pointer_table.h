#pragma once
// A table keyed by address for the lookups made at every service call (live
// blocks, the allocators' bookkeeping): open addressing in one array, so a
// lookup reads one or two cache lines instead of chasing a bucket and a node
// and an insert allocates nothing once the table has grown. Keys are never
// null; iteration order is unspecified.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace testhost {

template <class V>
class PointerTable {
 public:
  size_t size() const { return used_; }

  V* find(const void* key) {
    if (used_ == 0) return nullptr;
    for (size_t i = home(key);; i = (i + 1) & mask()) {
      if (slots_[i].key == key) return &slots_[i].value;
      if (!slots_[i].key) return nullptr;
    }
  }
  const V* find(const void* key) const { return const_cast<PointerTable*>(this)->find(key); }
  bool contains(const void* key) const { return find(key) != nullptr; }

  // Inserts or replaces.
  void put(const void* key, const V& value) {
    if (V* v = find(key)) {
      *v = value;
      return;
    }
    if ((used_ + 1) * 2 > slots_.size()) grow();
    size_t i = home(key);
    while (slots_[i].key) i = (i + 1) & mask();
    slots_[i].key = key;
    slots_[i].value = value;
    ++used_;
  }

  // False when the key is absent.
  bool erase(const void* key) {
    if (used_ == 0) return false;
    size_t i = home(key);
    while (slots_[i].key != key) {
      if (!slots_[i].key) return false;
      i = (i + 1) & mask();
    }
    // Backward shift: later keys of the run move up, so no tombstones are
    // left and lookups stay short after many erases.
    for (size_t j = (i + 1) & mask(); slots_[j].key; j = (j + 1) & mask()) {
      const size_t h = home(slots_[j].key);
      // The key at j may fill the hole at i when its home is not in (i, j].
      const bool between = i <= j ? (i < h && h <= j) : (i < h || h <= j);
      if (!between) {
        slots_[i] = slots_[j];
        i = j;
      }
    }
    slots_[i] = Slot();
    --used_;
    return true;
  }

  void clear() {
    slots_.clear();
    used_ = 0;
  }

  template <class F>
  void forEach(F f) const {
    for (const Slot& s : slots_)
      if (s.key) f(s.key, s.value);
  }

 private:
  struct Slot {
    const void* key = nullptr;
    V value{};
  };

  size_t mask() const { return slots_.size() - 1; }
  size_t home(const void* key) const {
    // Fibonacci hashing of the address without its alignment bits.
    const uint64_t a = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(key)) >> 4;
    return static_cast<size_t>((a * 0x9E3779B97F4A7C15ull) >> 32) & mask();
  }
  void grow() {
    std::vector<Slot> old;
    old.swap(slots_);
    slots_.assign(old.empty() ? 16 : old.size() * 2, Slot());
    used_ = 0;
    for (const Slot& s : old)
      if (s.key) put(s.key, s.value);
  }

  std::vector<Slot> slots_;
  size_t used_ = 0;
};

}  // namespace testhost
