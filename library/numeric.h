#pragma once
// Grid point counts and sorts of double matrices held row by row
// (element (r, c) at data[r * cols + c]).

// The missing-value test: equal to the host's huge double, where an
// unordered comparison (a NaN) also counts as equal.
bool W38_IsHuge(double value);

// Points of the grid from, from + step, ... up to to: at least 2; 1 for a
// range that collapses to one point; -1 when the range gives no grid.
int W38_GridPointCount(double from, double to, double step);
// The point count and the effective range of a grid.
int W38_NormaliseRange(double* effFrom, double* effTo, double* effStep,
                       double from, double to, double step);

// Sorts in the order of a selection sort (not stable: for each position in
// turn, the first of the remaining items with the smallest key, or largest
// when descending, is swapped into it), found in n log n. True when the
// matrix is sorted on return; false when the sort refused (the matrix is
// then untouched).
bool W38_SortRowsByColumn(double* data, int rows, int cols, int keyCol);
bool W38_SortRowsByColumnDesc(double* data, int rows, int cols, int keyCol);
// Row 0 stays in place.
bool W38_SortRowsFrom1ByColumn(double* data, int rows, int cols, int keyCol);
// Column 0 stays in place.
bool W38_SortColumnsByRow(double* data, int rows, int cols, int keyRow);

// The same four sorts by the plain selection sort, quadratic and with no
// memory of its own: what the sorts above fall back on when they cannot get
// theirs, and the order they are checked against.
enum W38_SortKind {
  W38_kSortRowsAscending,       // W38_SortRowsByColumn
  W38_kSortRowsDescending,      // W38_SortRowsByColumnDesc
  W38_kSortRowsFrom1Ascending,  // W38_SortRowsFrom1ByColumn
  W38_kSortColumnsAscending,    // W38_SortColumnsByRow
};
bool W38_SelectionSort(W38_SortKind kind, double* data, int rows, int cols, int key);
