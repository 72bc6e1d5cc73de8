#include "library/numeric.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>

#include "framework/services.h"

bool W38_IsHuge(double value) {
  return !(value < HugeDouble) && !(value > HugeDouble);
}

int W38_GridPointCount(double from, double to, double step) {
  if (W38_IsHuge(from)) return -1;
  if (W38_IsHuge(to) || W38_IsHuge(step) || step <= 0 ||
      from + 0.5 * step > to) {
    return 1;
  }
  double whole = std::trunc((to - from) / step);
  // A quotient that does not fit an int gives no grid.
  if (!(whole < static_cast<double>(INT_MAX))) return -1;
  int n = static_cast<int>(whole) + 1;
  if (n < 2) return -1;
  if (to - (from + (n - 1) * step) > 0.1 * step) {
    if (n == INT_MAX) return -1;
    ++n;
  }
  return n;
}

int W38_NormaliseRange(double* effFrom, double* effTo, double* effStep,
                       double from, double to, double step) {
  if (W38_IsHuge(step) && !W38_IsHuge(from) && !W38_IsHuge(to)) {
    step = (to - from) * 0.5;
  }
  int n = W38_GridPointCount(from, to, step);
  if (n < 1) {
    *effFrom = 0.0;
    *effTo = 0.0;
    *effStep = 1.0;
    return 1;
  }
  if (n == 1) {
    *effFrom = from;
    *effTo = from;
    *effStep = 1.0;
    return 1;
  }
  *effFrom = from;
  *effTo = to;
  *effStep = step;
  return n;
}

namespace {

// The sortable items of a matrix: rows (or columns) first .. last, each with
// its key, and the swap of two whole items.
struct SortView {
  double* data;
  int rows;
  int cols;
  int key;      // key column (row items) or key row (column items)
  bool byCols;  // items are columns

  double Key(int item) const {
    return byCols ? data[key * cols + item] : data[item * cols + key];
  }
  void SwapItems(int a, int b) const {
    if (byCols) {
      for (int r = 0; r < rows; ++r) {
        double t = data[r * cols + a];
        data[r * cols + a] = data[r * cols + b];
        data[r * cols + b] = t;
      }
    } else {
      double* ra = data + a * cols;
      double* rb = data + b * cols;
      for (int c = 0; c < cols; ++c) {
        double t = ra[c];
        ra[c] = rb[c];
        rb[c] = t;
      }
    }
  }
};

bool InOrder(double key, double prev, bool descending) {
  return descending ? key <= prev : key >= prev;
}

enum class Order { kRefused, kSorted, kUnsorted };

// The check before any sort: a missing first key, or a missing key before
// the first one out of order, refuses the sort.
Order CheckOrder(const SortView& v, int first, int last, bool descending) {
  if (last - first < 1) return Order::kSorted;
  int keyLimit = v.byCols ? v.rows : v.cols;
  if (v.key < 0 || v.key >= keyLimit || !v.data) return Order::kRefused;
  double prev = v.Key(first);
  if (W38_IsHuge(prev)) return Order::kRefused;
  for (int i = first + 1; i <= last; ++i) {
    double key = v.Key(i);
    if (W38_IsHuge(key)) return Order::kRefused;
    if (!InOrder(key, prev, descending)) return Order::kUnsorted;
    prev = key;
  }
  return Order::kSorted;
}

bool Before(double a, double b, bool descending) { return descending ? a > b : a < b; }

// The order the sorts define: for each position j in turn, the first of
// the items j .. last with the smallest key (largest when descending) is
// swapped into j. Quadratic.
void SelectionPasses(const SortView& v, int first, int last, bool descending) {
  for (int j = first; j < last; ++j) {
    int best = j;
    double bestKey = v.Key(j);
    for (int i = j + 1; i <= last; ++i) {
      double key = v.Key(i);
      if (Before(key, bestKey, descending)) {
        best = i;
        bestKey = key;
      }
    }
    if (best != j) v.SwapItems(j, best);
  }
}

// The same swaps as SelectionPasses, found in n log n. An item whose key is
// a NaN never moves: at its own position nothing compares before it, and
// elsewhere it never compares before the current candidate. The passes over
// the other items take the key groups in sorted order; while a group is
// placed, only its item at the lowest position and the item in the target
// position move, so the group's items are taken in the order of their
// positions when the group begins. False (nothing moved) without memory.
bool ReplaySelectionPasses(const SortView& v, int first, int last, bool descending) {
  // An item keeps its key wherever it moves, so the keys are read once and
  // sorted with the items.
  struct Keyed {
    double key;
    int item;  // then, while its group is placed, the slot of the item
  };
  const int count = last - first + 1;
  if (static_cast<size_t>(count) > SIZE_MAX / (3 * sizeof(int) + sizeof(Keyed))) return false;
  std::unique_ptr<Keyed[]> keyed(new (std::nothrow) Keyed[static_cast<size_t>(count)]);
  std::unique_ptr<int[]> memory(new (std::nothrow) int[3 * static_cast<size_t>(count)]);
  if (!keyed || !memory) return false;
  Keyed* order = keyed.get();  // live items by key
  // Over the items with a key that compares (live items), by slot:
  int* position = memory.get();    // the item position of each slot
  int* itemAt = position + count;  // the live item now in each slot
  int* slotOf = itemAt + count;    // the slot each live item is now in
  int live = 0;
  for (int i = first; i <= last; ++i) {
    const double key = v.Key(i);
    if (key != key) continue;
    position[live] = i;
    itemAt[live] = live;
    slotOf[live] = live;
    order[live] = Keyed{key, live};
    ++live;
  }
  std::sort(order, order + live,
            [&](const Keyed& a, const Keyed& b) { return Before(a.key, b.key, descending); });
  int j = 0;
  for (int g = 0; g < live;) {
    const double key = order[g].key;
    int end = g + 1;
    while (end < live && !Before(key, order[end].key, descending)) ++end;
    for (int k = g; k < end; ++k) order[k].item = slotOf[order[k].item];
    std::sort(order + g, order + end,
              [](const Keyed& a, const Keyed& b) { return a.item < b.item; });
    for (int k = g; k < end; ++k, ++j) {
      const int slot = order[k].item;
      if (slot == j) continue;
      v.SwapItems(position[j], position[slot]);
      const int moved = itemAt[j];
      itemAt[slot] = moved;
      slotOf[moved] = slot;
    }
    g = end;
  }
  return true;
}

bool Sort(const SortView& v, int first, int last, bool descending, bool replay) {
  const Order order = CheckOrder(v, first, last, descending);
  if (order != Order::kUnsorted) return order == Order::kSorted;
  if (!replay || !ReplaySelectionPasses(v, first, last, descending))
    SelectionPasses(v, first, last, descending);
  return true;
}

// The items and direction of each kind of sort.
bool SortOfKind(W38_SortKind kind, double* data, int rows, int cols, int key, bool replay) {
  SortView v;
  v.data = data;
  v.rows = rows;
  v.cols = cols;
  v.key = key;
  v.byCols = kind == W38_kSortColumnsAscending;
  switch (kind) {
    case W38_kSortRowsAscending: return Sort(v, 0, rows - 1, false, replay);
    case W38_kSortRowsDescending: return Sort(v, 0, rows - 1, true, replay);
    case W38_kSortRowsFrom1Ascending: return Sort(v, 1, rows - 1, false, replay);
    case W38_kSortColumnsAscending: return Sort(v, 1, cols - 1, false, replay);
  }
  return false;
}

}  // namespace

bool W38_SortRowsByColumn(double* data, int rows, int cols, int keyCol) {
  return SortOfKind(W38_kSortRowsAscending, data, rows, cols, keyCol, true);
}

bool W38_SortRowsByColumnDesc(double* data, int rows, int cols, int keyCol) {
  return SortOfKind(W38_kSortRowsDescending, data, rows, cols, keyCol, true);
}

bool W38_SortRowsFrom1ByColumn(double* data, int rows, int cols, int keyCol) {
  return SortOfKind(W38_kSortRowsFrom1Ascending, data, rows, cols, keyCol, true);
}

bool W38_SortColumnsByRow(double* data, int rows, int cols, int keyRow) {
  return SortOfKind(W38_kSortColumnsAscending, data, rows, cols, keyRow, true);
}

bool W38_SelectionSort(W38_SortKind kind, double* data, int rows, int cols, int key) {
  return SortOfKind(kind, data, rows, cols, key, false);
}
