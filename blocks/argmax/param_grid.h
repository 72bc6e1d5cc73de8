#pragma once
// The maximised parameters of a search: each with its range, grid points,
// chunks and cursor; together with the chunk value
// table that deep search fills for one chunk combination at a time.
#include <cstdint>
#include <new>

#include "blocks/argmax/maxima.h"
#include "blocks/argmax/novalue.h"
#include "framework/services.h"
#include "library/alloc.h"
#include "library/numeric.h"
#include "library/values.h"

// 3 to the power n: the cells of a neighbourhood of offsets -1, 0, +1.
constexpr int W38_PowerOf3(int n) { return n <= 0 ? 1 : 3 * W38_PowerOf3(n - 1); }

template <int N>
struct W38_Parameter {
  double from = HugeDouble;
  double to = HugeDouble;
  double step = HugeDouble;
  double endStep = HugeDouble;
  double value = 0.0;  // the parameter's value when it is not varied
  double effFrom = 0.0, effTo = 0.0, effStep = 1.0;
  W38_DblArray points;
  int cursor = 0;
  int chunkLen = 0;
  int* chunkFirst = nullptr;
  int* chunkLast = nullptr;
  int chunkCount = 0;
  int curChunk = 0;
  int stride = 0;
  int offset = 0, offsetFirst = 0, offsetLast = 0;
  W38_MaximumPoint<N>** appended = nullptr;  // nodes belong to the maxima list
  int appendedCount = 0;

  W38_Parameter() { points.prevCount = 0; }
  W38_Parameter(const W38_Parameter&) = delete;
  W38_Parameter& operator=(const W38_Parameter&) = delete;
  ~W38_Parameter() { Clear(); }

  // Frees points, chunks and the appended-maxima array; range, chunk
  // length, cursor and current chunk stay.
  void Clear() {
    points.Clear();
    points.prevCount = 0;
    FreeChunks();
    Services.zelFree(appended);
    appended = nullptr;
    appendedCount = 0;
  }

  bool AllocPoints(int n) {
    Clear();
    if (n <= 0) return true;
    if (W38_ArrayBytes(n, sizeof(double)) < 0) return false;
    points.prevCount = n;
    return points.SetCount(n);
  }

  bool BuildPoints() {
    int n = W38_GridPointCount(from, to, step);
    Clear();
    if (n < 1) {
      effFrom = 0.0;
      effTo = 0.0;
      effStep = 1.0;
      if (!AllocPoints(1)) return false;
      points.data[0] = 0.0;
      return true;
    }
    if (!AllocPoints(n)) return false;
    if (n == 1) {
      effFrom = from;
      effTo = from;
      effStep = 1.0;
    } else {
      effFrom = from;
      effTo = to;
      effStep = step;
    }
    double* p = points.data;
    p[0] = effFrom;
    for (int i = 1; i < n - 1; ++i) {
      double offsetFromStart = i * effStep;
      p[i] = offsetFromStart + effFrom;
    }
    if (n > 1) p[n - 1] = effTo;
    return true;
  }

  bool AppendPoints(int k, bool fillNoValue) {
    int old = points.count;
    if (k == 0) return true;
    int64_t total = int64_t(old) + k;
    if (k < 0 || total < 0 || total > INT32_MAX) return false;
    if (W38_ArrayBytes(total, sizeof(double)) < 0) return false;
    W38_DblArray grown;
    if (!grown.SetCount(int(total))) return false;
    grown.CopyValues(&points);
    grown.Swap(&points);
    points.prevCount = old;
    if (fillNoValue)
      for (int i = old; i < old + k; ++i) points.data[i] = HugeDouble;
    return true;  // grown now holds the old points and frees them
  }

  bool SplitIntoChunks() {
    FreeChunks();
    if (chunkLen <= 0) return false;
    int last = points.count - 1;
    // A chunk of one point never advances past a point of its own.
    if (chunkLen < 2 && last > 0) return false;
    int count = 0;
    for (int first = 0;;) {
      int end = first + chunkLen - 1;
      ++count;
      if (end >= last) break;
      first = end;
    }
    int* firsts = AllocInts(count);
    int* lasts = firsts ? AllocInts(count) : nullptr;
    if (!lasts) {
      Services.zelFree(firsts);
      return false;
    }
    chunkFirst = firsts;
    chunkLast = lasts;
    chunkCount = count;
    int first = 0;
    for (int c = 0; c < count; ++c) {
      int end = first + chunkLen - 1;
      if (end > last) end = last;
      chunkFirst[c] = first;
      chunkLast[c] = end;
      if (end >= last) break;
      first = end;
    }
    return true;
  }

  // Points in the current chunk.
  int ChunkLength(int c) const { return chunkLast[c] - chunkFirst[c] + 1; }

 private:
  void FreeChunks() {
    Services.zelFree(chunkFirst);
    Services.zelFree(chunkLast);
    chunkFirst = nullptr;
    chunkLast = nullptr;
    chunkCount = 0;
  }

  static int* AllocInts(int count) {
    return static_cast<int*>(W38_AllocArray(count, sizeof(int)));
  }
};

template <int N>
struct W38_ParamGrid {
  W38_Parameter<N> params[N];
  double* values = nullptr;  // chunk value table, last parameter fastest
  uint32_t count = 0;

  W38_ParamGrid() = default;
  W38_ParamGrid(const W38_ParamGrid&) = delete;
  W38_ParamGrid& operator=(const W38_ParamGrid&) = delete;
  ~W38_ParamGrid() { Clear(); }

  void ResetCursors() {
    for (int i = 0; i < N; ++i) params[i].cursor = params[i].chunkFirst[params[i].curChunk];
  }

  // Next chunk combination; true when all were visited (every chunk 0 then,
  // cursors not reset).
  bool NextChunk() {
    for (int i = 0; i < N; ++i) {
      W38_Parameter<N>& p = params[i];
      if (++p.curChunk < p.chunkCount) {
        ResetCursors();
        return false;
      }
      p.curChunk = 0;
    }
    return true;
  }

  void SetOffsetRange(int first, int last) {
    for (int i = 0; i < N; ++i) {
      params[i].offsetFirst = first;
      params[i].offset = first;
      params[i].offsetLast = last;
    }
  }

  bool NextOffset() {
    for (int i = 0; i < N; ++i) {
      W38_Parameter<N>& p = params[i];
      if (++p.offset <= p.offsetLast) return false;
      p.offset = p.offsetFirst;
    }
    return true;
  }

  bool AllocTable() {
    FreeTable();
    uint32_t product = 1;
    double productD = 1.0;
    for (int i = N - 1; i >= 0; --i) {
      W38_Parameter<N>& p = params[i];
      p.stride = int(product);
      int maxLen = 0;
      for (int c = 0; c < p.chunkCount; ++c)
        if (p.ChunkLength(c) > maxLen) maxLen = p.ChunkLength(c);
      if (maxLen <= 0) return false;
      product *= uint32_t(maxLen);
      productD *= maxLen;
    }
    if (double(product) < productD) return false;
    // The byte count is taken in 64 bits: a table the host allocator cannot
    // size fails here instead of wrapping into a short block.
    values = static_cast<double*>(W38_AllocArray(product, sizeof(double)));
    if (!values) return false;
    count = product;
    return true;
  }

  void FillNoValue() {
    for (uint32_t i = 0; i < count; ++i) values[i] = HugeDouble;
  }

  void FreeTable() {
    Services.zelFree(values);
    values = nullptr;
    count = 0;
  }

  void Clear() {
    for (int i = 0; i < N; ++i) params[i].Clear();
    FreeTable();
  }
};

// A walk over the current chunk combination held in locals: the cursors,
// chunk bounds, strides and point arrays of every parameter, stepped like
// an odometer, parameter 0 fastest. The per-point loops of the search run
// on it so that the odometer stays in registers; StoreInto hands the
// cursors back. The coordinates, the chunk-table cell and the number of
// parameters on their chunk's border are kept current as the cursors move
// (a multiply only when a parameter wraps), so a point costs no more than
// the parameters that changed. A walk that needs no table cell (kCells) or
// no border count (kBorders) does not keep it.
template <int N, bool kCells = true, bool kBorders = true>
struct W38_ChunkCursor {
  // A parameter's points and its current coordinate, side by side: the
  // coordinates of two parameters are never adjacent, so that no wide load
  // of both can follow the narrow store of one (a stall at every point).
  struct Axis {
    const double* points;
    double coord;  // points[cursor]
  };
  int cursor[N];
  int first[N];
  int last[N];
  int64_t stride[N];
  Axis axis[N];
  int64_t cell = 0;  // sum of (cursor - first) * stride
  bool onBorder[N];  // cursor[i] at or outside its chunk's bounds
  int borders = 0;   // parameters on their border

  explicit W38_ChunkCursor(const W38_ParamGrid<N>& grid) {
    for (int i = 0; i < N; ++i) {
      const W38_Parameter<N>& p = grid.params[i];
      cursor[i] = p.cursor;
      first[i] = p.chunkFirst[p.curChunk];
      last[i] = p.chunkLast[p.curChunk];
      stride[i] = p.stride;
      axis[i].points = p.points.data;
      cell += (cursor[i] - first[i]) * stride[i];
      onBorder[i] = false;
      Moved(i);
    }
  }

  // True when the chunk combination is done (cursors back at its start).
  bool Next() {
    for (int i = 0; i < N; ++i) {
      if (cursor[i] < last[i]) {
        ++cursor[i];
        if (kCells) cell += stride[i];
        Moved(i);
        return false;
      }
      if (kCells) cell -= (cursor[i] - first[i]) * stride[i];
      cursor[i] = first[i];
      Moved(i);
    }
    return true;
  }

  // Parameter 0's cursor moved to c within its chunk, the others kept.
  void MoveFirstTo(int c) {
    if (kCells) cell += int64_t(c - cursor[0]) * stride[0];
    cursor[0] = c;
    Moved(0);
  }

  // The chunk-table cell of the cursors (the index may lie outside).
  int64_t Cell() const {
    if (kCells) return cell;
    int64_t at = 0;
    for (int i = 0; i < N; ++i) at += (cursor[i] - first[i]) * stride[i];
    return at;
  }
  // Every parameter strictly inside its chunk: every neighbour lies in it.
  bool Interior() const { return borders == 0; }

  double Coord(int i) const { return axis[i].coord; }
  // The current point as the evaluation reads it.
  double operator[](int i) const { return axis[i].coord; }

  void StoreInto(W38_ParamGrid<N>& grid) const {
    for (int i = 0; i < N; ++i) grid.params[i].cursor = cursor[i];
  }

 private:
  void Moved(int i) {
    axis[i].coord = axis[i].points[cursor[i]];
    if (!kBorders) return;
    const bool border = cursor[i] <= first[i] || cursor[i] >= last[i];
    borders += int(border) - int(onBorder[i]);
    onBorder[i] = border;
  }
};
