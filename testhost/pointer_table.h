#pragma once
// A table keyed by address for the lookups made at every service call (live
// blocks, the allocators' bookkeeping): open addressing in one array, so a
// lookup reads one or two cache lines instead of chasing a bucket and a node
// and an insert allocates nothing once the table has grown. Keys are never
// null; iteration order is unspecified.
//
// Nothing throws: the table is the bookkeeping of allocators and frees,
// which run where no exception may pass (a library's call, a teardown). A
// put that would grow the table and finds no memory answers false and
// leaves the table as it was; reserveOne grows ahead, so that the next put
// cannot fail. V is default-constructible and copied without throwing.
#include <cstddef>
#include <cstdint>
#include <new>

namespace testhost {

template <class V>
class PointerTable {
 public:
  PointerTable() = default;
  ~PointerTable() { delete[] slots_; }
  PointerTable(const PointerTable&) = delete;
  PointerTable& operator=(const PointerTable&) = delete;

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

  // Room for one more key: true when a put of a new key will not need to
  // grow the table.
  bool reserveOne() { return (used_ + 1) * 2 <= capacity_ || grow(); }

  // Inserts or replaces; false (nothing changed) when the table had to grow
  // and found no memory.
  bool put(const void* key, const V& value) {
    if (V* v = find(key)) {
      *v = value;
      return true;
    }
    if (!reserveOne()) return false;
    place(slots_, mask(), key, value);
    ++used_;
    return true;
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
    delete[] slots_;
    slots_ = nullptr;
    capacity_ = 0;
    used_ = 0;
  }

  template <class F>
  void forEach(F f) const {
    for (size_t i = 0; i < capacity_; ++i)
      if (slots_[i].key) f(slots_[i].key, slots_[i].value);
  }

 private:
  struct Slot {
    const void* key = nullptr;
    V value{};
  };

  size_t mask() const { return capacity_ - 1; }
  static size_t homeIn(const void* key, size_t mask) {
    // Fibonacci hashing of the address without its alignment bits.
    const uint64_t a = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(key)) >> 4;
    return static_cast<size_t>((a * 0x9E3779B97F4A7C15ull) >> 32) & mask;
  }
  size_t home(const void* key) const { return homeIn(key, mask()); }
  static void place(Slot* slots, size_t mask, const void* key, const V& value) {
    size_t i = homeIn(key, mask);
    while (slots[i].key) i = (i + 1) & mask;
    slots[i].key = key;
    slots[i].value = value;
  }
  // Twice the slots (16 at first), every key moved over; false, the table
  // untouched, without memory for them.
  bool grow() {
    const size_t capacity = capacity_ ? capacity_ * 2 : 16;
    Slot* slots = new (std::nothrow) Slot[capacity]();
    if (!slots) return false;
    for (size_t i = 0; i < capacity_; ++i)
      if (slots_[i].key) place(slots, capacity - 1, slots_[i].key, slots_[i].value);
    delete[] slots_;
    slots_ = slots;
    capacity_ = capacity;
    return true;
  }

  Slot* slots_ = nullptr;
  size_t capacity_ = 0;
  size_t used_ = 0;
};

}  // namespace testhost
