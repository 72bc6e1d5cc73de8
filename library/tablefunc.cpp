/*
 * Evaluates a double-matrix variable as a piecewise-linear function of one or two arguments. Bind
 * inspects the variable once, fixes the mode and layout flags and clears the caches. The Value*
 * entry points dispatch on mode to Lookup1 or Lookup2. On their first call, when asked to, these
 * check and sort the keys; they then locate the bracketing pair of keys by binary search and
 * interpolate or extrapolate. The bracket (x1, x2, y1, y2 and their states) stays in the struct
 * between calls, so a later argument inside the same bracket skips the search. A failed or huge
 * result becomes defaultValue at the entry points.
 */
#include "library/tablefunc.h"

#include <cmath>

#include "framework/accessors.h"
#include "library/numeric.h"

namespace {

// The variable's access data when it is a double matrix; false otherwise.
bool DoubleMatrixAccess(zelbmodVar* var, VarArrayAccessData* access) {
  *access = VarArrayAccessData{0, 0, 0, 0, nullptr};
  if (!var) return false;
  // An unavailable or invalid array, an element size other than 8 or an element type other than
  // 'D' rejects the variable and zeroes the record again, so Bind and the views see no data.
  if (!var->GetArrayAccess(access) || !access->valid ||
      access->elemSize != 8 ||
      Services.zelGetVarArrayElementType(var->GetDataPtr()) != 'D') {
    *access = VarArrayAccessData{0, 0, 0, 0, nullptr};
    return false;
  }
  return true;
}

bool HasElements(const VarArrayAccessData& a) {
  return a.rows > 0 && a.cols > 0 && a.data;
}

// Keys (rows or columns) of a matrix as items for the key checks; filled by
// name (three neighbours are ints).
struct KeyItems {
  double* data;
  int rows;
  int cols;
  int keyIndex;
  bool inRow;  // keys along row keyIndex, the columns are the items

  int Count() const { return inRow ? cols : rows; }
  // Row-major: row r, column c is data[r * cols + c].
  double Key(int i) const {
    return inRow ? data[keyIndex * cols + i] : data[i * cols + keyIndex];
  }
  // Exchanges whole items so that each key keeps its data: with inRow two columns are swapped
  // across every row, otherwise two rows across every column.
  void Swap(int a, int b) const {
    if (inRow) {
      for (int r = 0; r < rows; ++r) {
        double t = data[r * cols + a];
        data[r * cols + a] = data[r * cols + b];
        data[r * cols + b] = t;
      }
    } else {
      for (int c = 0; c < cols; ++c) {
        double t = data[a * cols + c];
        data[a * cols + c] = data[b * cols + c];
        data[b * cols + c] = t;
      }
    }
  }
};

// The next item index after i, passing over skip.
int NextItem(int i, int skip) {
  // Only the index right after i is compared with skip, so skip is passed over exactly once;
  // NextItem(-1, 0) gives 1 and NextItem(-1, -1) gives 0.
  ++i;
  return i == skip ? i + 1 : i;
}

// The key check over the items other than skip (none when skip < 0).
bool CheckAndSort(const KeyItems& k, int skip) {
  int n = k.Count();
  int first = NextItem(-1, skip);
  if (first >= n) return true;
  double prev = k.Key(first);
  // A huge key rejects the whole table instead of being sorted.
  if (W38_IsHuge(prev)) return false;
  bool sorted = true;
  for (int i = NextItem(first, skip); i < n; i = NextItem(i, skip)) {
    double key = k.Key(i);
    if (W38_IsHuge(key)) return false;
    // The negated test also counts a NaN key as out of order; equal keys count as ordered.
    if (!(key >= prev)) {
      sorted = false;
      break;
    }
    prev = key;
  }
  if (sorted) return true;
  // Selection sort over the items other than skip: each pass moves the smallest remaining key to
  // position j by swapping whole items. Keys 3, 1, 2 become 1, 3, 2 and then 1, 2, 3.
  for (int j = first; j < n; j = NextItem(j, skip)) {
    int best = j;
    double bestKey = k.Key(j);
    for (int i = NextItem(j, skip); i < n; i = NextItem(i, skip)) {
      double key = k.Key(i);
      if (key < bestKey) {
        best = i;
        bestKey = key;
      }
    }
    if (best != j) k.Swap(j, best);
  }
  return true;
}

// Cached bracket still holds x (strict tests).
bool CacheHolds(int state, double lo, double hi, double x) {
  // State None never holds, so a failed locate is searched again; the strict tests also send an
  // argument equal to a cached key back to the search.
  return (state == W38_BracketInside && lo < x && x < hi) ||
         (state == W38_BracketRight && x > hi) ||
         (state == W38_BracketLeft && x < lo);
}

}  // namespace

void W38_TableFunc::Bind(zelbmodVar* var, unsigned flags) {
  // Drops any bracket and line pair cached for a variable bound earlier.
  xState = 0;
  yState = 0;
  cachedArg = -1;
  cachedVal = -1;
  mode = 0;
  alongRows = (flags & W38_TableAlongRows) ? 1 : 0;
  transposed = (flags & W38_TableTransposed) ? 1 : 0;
  // keysChecked = 0 makes the first lookup check and sort the keys; without the flag the keys are
  // taken as ordered.
  keysChecked = (flags & W38_TableCheckKeys) ? 0 : 1;
  if (!DoubleMatrixAccess(var, &access)) {
    mode = 3;
    return;
  }
  unsigned kind = flags & W38_TableKindMask;
  // An explicit kind wins; otherwise a huge double in cell (0, 0) marks a two-argument table.
  if (kind != 0) {
    mode = static_cast<int>(kind);
  } else if (HasElements(access) &&
             W38_IsHuge(static_cast<const double*>(access.data)[0])) {
    mode = 2;
  } else {
    // An empty matrix has no corner to tell the form by; its evaluations
    // fail either way.
    mode = 1;
  }
}

// On success lo and hi are adjacent with keys[lo] <= x <= keys[hi]. With keys 0, 10, 20, 30: x =
// 15 gives Inside 1..2, x = 30 gives Inside 2..3, x = -5 gives Left 0..1 and x = 40 gives Right
// 2..3.
int W38_LocateBracket(const double* keys, int n, int stride, double x,
                      int* lo, int* hi) {
  *lo = 0;
  *hi = 0;
  if (n <= 1 || !keys) return W38_BracketNone;
  double first = keys[0];
  double last = keys[(n - 1) * stride];
  // Only the two ends and the probed midpoints are tested for the huge double.
  if (W38_IsHuge(first) || W38_IsHuge(last)) return W38_BracketNone;
  // The negated test also sends a NaN x to the left end.
  if (!(x >= first)) {
    *hi = 1;
    return W38_BracketLeft;
  }
  if (x > last) {
    *lo = n - 2;
    *hi = n - 1;
    return W38_BracketRight;
  }
  int l = 0, h = n - 1;
  while (h - l > 1) {
    int mid = l + (h - l) / 2;
    double key = keys[mid * stride];
    if (W38_IsHuge(key)) return W38_BracketNone;
    if (x >= key) {
      l = mid;
    } else {
      h = mid;
    }
  }
  *lo = l;
  *hi = h;
  return W38_BracketInside;
}

int W38_LocateBracketSkip(const double* keys, int n, int stride, double x,
                          int* lo, int* hi, int skipIndex) {
  // Searching from skipIndex + 1 leaves the header out, and a negative skipIndex searches from 0.
  // The indices are shifted back by from, so with skipIndex 0 a sub-list result of 0..1 becomes
  // 1..2.
  int from = skipIndex + 1;
  if (from < 0) from = 0;
  int state = W38_LocateBracket(keys ? keys + from * stride : nullptr,
                                n - from, stride, x, lo, hi);
  *lo += from;
  *hi += from;
  return state;
}

bool W38_TableFunc::CheckKeys(bool keysInRow, int rows, int cols,
                              double* data, int keyIndex) {
  // Marked before the argument tests; the lookups reset it to 0 on failure so that the next call
  // checks again.
  keysChecked = 1;
  KeyItems k;
  k.data = data;
  k.rows = rows;
  k.cols = cols;
  k.keyIndex = keyIndex;
  k.inRow = keysInRow;
  // No items, or keys outside the matrix: nothing to check against.
  if (!data || rows <= 0 || cols <= 0 || keyIndex < 0 ||
      keyIndex >= (keysInRow ? rows : cols)) {
    return false;
  }
  return CheckAndSort(k, -1);
}

bool W38_TableFunc::CheckKeys2(bool keysInRow, int rows, int cols,
                               double* data, int keyIndex, int skipIndex) {
  keysChecked = 1;
  KeyItems k;
  k.data = data;
  k.rows = rows;
  k.cols = cols;
  k.keyIndex = keyIndex;
  k.inRow = keysInRow;
  if (!data || rows <= 0 || cols <= 0 || keyIndex < 0 ||
      keyIndex >= (keysInRow ? rows : cols)) {
    return false;
  }
  return CheckAndSort(k, skipIndex);
}

bool W38_TableFunc::Lookup1(double x, double* out, int argIndex,
                            int valueIndex) {
  if (!access.valid) return false;
  // A huge argument answers the huge double without touching the cache.
  if (W38_IsHuge(x)) {
    *out = HugeDouble;
    return true;
  }
  int rows = access.rows, cols = access.cols;
  // Both indices name lines across the layout: rows when the table runs along rows, columns
  // otherwise.
  int lines = alongRows ? rows : cols;
  if (argIndex < 0 || valueIndex < 0 || argIndex >= lines ||
      valueIndex >= lines) {
    return false;
  }
  // No entry along the argument direction: nothing to read.
  if (!HasElements(access)) return false;
  double* data = static_cast<double*>(access.data);
  if (!keysChecked) {
    if (!CheckKeys(alongRows != 0, rows, cols, data, argIndex)) {
      *out = HugeDouble;
      xState = 0;
      keysChecked = 0;
      return false;
    }
    xState = 0;
  }
  // The cached line is reused only for the same argument and value lines while its bracket still
  // holds; after x = 12 in Inside 10..20, a call with 15 skips the search.
  if (argIndex == cachedArg && valueIndex == cachedVal &&
      CacheHolds(xState, x1, x2, x)) {
    *out = slope * x + intercept;
    return true;
  }
  cachedArg = argIndex;
  cachedVal = valueIndex;
  const double* keys;
  const double* vals;
  int n, stride;
  if (alongRows) {
    keys = data + argIndex * cols;
    vals = data + valueIndex * cols;
    n = cols;
    stride = 1;
  } else {
    keys = data + argIndex;
    vals = data + valueIndex;
    n = rows;
    stride = cols;
  }
  int lo, hi;
  xState = W38_LocateBracket(keys, n, stride, x, &lo, &hi);
  // lo == hi only when no bracket was found (both 0), as for a single-entry line, which then
  // answers its first value.
  if (lo == hi) {
    *out = vals[lo * stride];
    return true;
  }
  x1 = keys[lo * stride];
  x2 = keys[hi * stride];
  double val1 = vals[lo * stride];
  double val2 = vals[hi * stride];
  if (W38_IsHuge(x1) || W38_IsHuge(x2) || W38_IsHuge(val1) ||
      W38_IsHuge(val2)) {
    *out = HugeDouble;
    // Clearing xState makes CacheHolds fail, so this line is not reused.
    xState = 0;
    return true;
  }
  double dx = x2 - x1;
  // Two equal keys give a flat line at the upper value instead of a division by zero.
  if (dx == 0) {
    slope = 0;
    intercept = val2;
    *out = val2;
  } else {
    // Example: keys 0 and 10 with values 100 and 200, and x = 15 (Right), give slope 10, intercept
    // 100 and the answer 250.
    slope = (val2 - val1) / dx;
    intercept = val2 - slope * x2;
    *out = slope * x + intercept;
  }
  return true;
}

bool W38_TableFunc::Lookup2(double x, int xIndex, double y, int yIndex,
                            double* out) {
  if (!access.valid || access.rows < 2 || access.cols < 2 || !access.data) {
    return false;
  }
  int rows = access.rows, cols = access.cols;
  double* data = static_cast<double*>(access.data);
  int xLimit = transposed ? cols : rows;
  int yLimit = transposed ? rows : cols;
  // A fixed index beyond the data, or a huge argument that would have to be located, answers the
  // huge double.
  if ((xIndex > 0 && xIndex >= xLimit) || (xIndex <= 0 && W38_IsHuge(x)) ||
      (yIndex > 0 && yIndex >= yLimit) || (yIndex <= 0 && W38_IsHuge(y))) {
    *out = HugeDouble;
    return true;
  }
  if (!keysChecked) {
    // Without transposition, the first call orders the rows by the keys of column 0 and the second
    // orders the columns by the keys of row 0, each skipping item 0; transposition swaps the
    // roles.
    if (!CheckKeys2(transposed != 0, rows, cols, data, 0, 0)) {
      *out = HugeDouble;
      yState = 0;
      keysChecked = 0;
      return true;
    }
    if (!CheckKeys2(transposed == 0, rows, cols, data, 0, 0)) {
      *out = HugeDouble;
      xState = 0;
      keysChecked = 0;
      return true;
    }
    xState = 0;
    yState = 0;
  }
  // x runs down column 0 (or along row 0 when transposed), y the other way.
  const double* xKeys = data;
  int xStride = transposed ? 1 : cols;
  const double* yKeys = data;
  int yStride = transposed ? cols : 1;
  // A fixed index is both ends of the bracket; clearing the state makes the next located call
  // search again.
  if (xIndex > 0) {
    xLo = xHi = xIndex;
    xState = 0;
  } else if (!CacheHolds(xState, x1, x2, x)) {
    // With a single data line the locate finds no bracket, and both ends become 1, that line.
    xState = W38_LocateBracketSkip(xKeys, xLimit, xStride, x, &xLo, &xHi, 0);
    x1 = xKeys[xLo * xStride];
    x2 = xKeys[xHi * xStride];
  }
  if (yIndex > 0) {
    yLo = yHi = yIndex;
    yState = 0;
  } else if (!CacheHolds(yState, y1, y2, y)) {
    yState = W38_LocateBracketSkip(yKeys, yLimit, yStride, y, &yLo, &yHi, 0);
    y1 = yKeys[yLo * yStride];
    y2 = yKeys[yHi * yStride];
  }
  auto cell = [&](int i, int j) {
    return transposed ? data[j * cols + i] : data[i * cols + j];
  };
  double lowLow = cell(xLo, yLo);
  double highLow = cell(xHi, yLo);
  double lowHigh = cell(xLo, yHi);
  double highHigh = cell(xHi, yHi);
  if (W38_IsHuge(lowLow) || W38_IsHuge(highLow) || W38_IsHuge(lowHigh) ||
      W38_IsHuge(highHigh) ||
      (yIndex <= 0 && (W38_IsHuge(y1) || W38_IsHuge(y2)))) {
    *out = HugeDouble;
    xState = 0;
    return true;
  }
  double atLow, atHigh;
  // Interpolates along y at both x ends first, then along x between the two results; a fixed or
  // single y line, or equal y keys, take the values at yHi.
  if (yLo == yHi || y1 == y2) {
    atLow = lowHigh;
    atHigh = highHigh;
  } else {
    atLow = lowLow + (y - y1) * (lowHigh - lowLow) / (y2 - y1);
    atHigh = highLow + (y - y1) * (highHigh - highLow) / (y2 - y1);
  }
  if (xLo == xHi || x1 == x2) {
    *out = atHigh;
  } else {
    // Example: x keys 0 and 10, y keys 0 and 1, cells 1, 2 (x = 0) and 3, 4 (x = 10). At x = 5, y
    // = 0.5 the y step gives 1.5 and 3.5, then slope 0.2, intercept 1.5 and the answer 2.5.
    slope = (atHigh - atLow) / (x2 - x1);
    intercept = atHigh - slope * x2;
    *out = slope * x + intercept;
  }
  return true;
}

double W38_TableFunc::ValueOf(double x, int argIndex, int valueIndex) {
  double out = HugeDouble;
  bool ok;
  // A two-argument table ignores both indices here and reads the first data column as a function
  // of x.
  if (mode == 1) {
    ok = Lookup1(x, &out, argIndex, valueIndex);
  } else if (mode == 2) {
    ok = Lookup2(x, 0, HugeDouble, 1, &out);
  } else {
    return defaultValue;
  }
  return (ok && !W38_IsHuge(out)) ? out : defaultValue;
}

double W38_TableFunc::Value2(double x, double y) {
  double out = HugeDouble;
  bool ok;
  if (mode == 2) {
    ok = Lookup2(x, 0, y, 0, &out);
  } else if (mode == 1) {
    ok = Lookup1(x, &out, 0, 1);
  } else {
    return defaultValue;
  }
  return (ok && !W38_IsHuge(out)) ? out : defaultValue;
}

double W38_TableFunc::ValueInColumn(double x, int yIndex) {
  double out = HugeDouble;
  bool ok;
  if (mode == 2) {
    ok = Lookup2(x, 0, HugeDouble, yIndex, &out);
  } else if (mode == 1) {
    ok = Lookup1(x, &out, 0, 1);
  } else {
    return defaultValue;
  }
  return (ok && !W38_IsHuge(out)) ? out : defaultValue;
}

double W38_TableFunc::ValueInRow(int xIndex, double y) {
  double out = HugeDouble;
  if (mode != 2) return defaultValue;
  // Only a positive xIndex can answer here, because 0 or less would have to locate the huge x.
  bool ok = Lookup2(HugeDouble, xIndex, y, 0, &out);
  return (ok && !W38_IsHuge(out)) ? out : defaultValue;
}

double W38_TableFunc::ValueXY(double x, double y) {
  if (mode == 2) return Value2(x, y);
  if (mode != 1) return defaultValue;
  // y names a value column; one outside the int range names none.
  double column = std::trunc(y);
  if (!(column >= 0.0 && column <= 2147483647.0)) return defaultValue;
  return ValueOf(x, 0, static_cast<int>(column));
}

// ---- views and small helpers ---------------------------------------------

W38_MatrixFlatView::W38_MatrixFlatView(zelbmodVar* var, int p1, int p2) {
  VarArrayAccessData a;
  // A variable that is not a double matrix, or that has no elements, leaves the view all zero,
  // parameters included.
  if (!DoubleMatrixAccess(var, &a) || !HasElements(a)) return;
  data = static_cast<double*>(a.data);
  count = a.rows * a.cols;
  param1 = p1;
  param2 = p2;
}

W38_MatrixView::W38_MatrixView(zelbmodVar* var, int p1, int p2) {
  VarArrayAccessData a;
  if (!DoubleMatrixAccess(var, &a) || !HasElements(a)) return;
  data = static_cast<double*>(a.data);
  rows = a.rows;
  cols = a.cols;
  param1 = p1;
  param2 = p2;
}

void W38_ResetKindValue(W38_KindValue* record) {
  if (!record) return;
  record->value = record->kind == 4 ? 0.0 : HugeDouble;
}

double W38_PassValue(double value) { return value; }

namespace {
int tableOption = 0;
}

int W38_TableOption() { return tableOption; }
