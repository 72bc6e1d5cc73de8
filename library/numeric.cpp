#include "library/numeric.h"

#include <climits>
#include <cmath>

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

bool SelectionSort(const SortView& v, int first, int last, bool descending) {
  if (last - first < 1) return true;
  int keyLimit = v.byCols ? v.rows : v.cols;
  if (v.key < 0 || v.key >= keyLimit || !v.data) return false;
  double prev = v.Key(first);
  if (W38_IsHuge(prev)) return false;
  bool sorted = true;
  for (int i = first + 1; i <= last; ++i) {
    double key = v.Key(i);
    if (W38_IsHuge(key)) return false;
    if (!InOrder(key, prev, descending)) {
      sorted = false;
      break;
    }
    prev = key;
  }
  if (sorted) return true;
  for (int j = first; j < last; ++j) {
    int best = j;
    double bestKey = v.Key(j);
    for (int i = j + 1; i <= last; ++i) {
      double key = v.Key(i);
      if (descending ? key > bestKey : key < bestKey) {
        best = i;
        bestKey = key;
      }
    }
    if (best != j) v.SwapItems(j, best);
  }
  return true;
}

}  // namespace

bool W38_SortRowsByColumn(double* data, int rows, int cols, int keyCol) {
  return SelectionSort({data, rows, cols, keyCol, false}, 0, rows - 1, false);
}

bool W38_SortRowsByColumnDesc(double* data, int rows, int cols, int keyCol) {
  return SelectionSort({data, rows, cols, keyCol, false}, 0, rows - 1, true);
}

bool W38_SortRowsFrom1ByColumn(double* data, int rows, int cols, int keyCol) {
  return SelectionSort({data, rows, cols, keyCol, false}, 1, rows - 1, false);
}

bool W38_SortColumnsByRow(double* data, int rows, int cols, int keyRow) {
  return SelectionSort({data, rows, cols, keyRow, true}, 1, cols - 1, false);
}
