// Matrix variables: the host's VarArrayBlock behind an 8-byte cell of a
// variable area, and the services that read, resize and copy them. A cell
// is found by its address across every live variable area, so a block may
// pass another block's cell (a matrix sent with a parameter transfer).
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "testhost/host_internal.h"

namespace testhost {

namespace {

// Matrices larger than this are refused like a failed allocation.
constexpr size_t kMaxMatrixBytes = size_t(1) << 30;

size_t elementBytes(int32_t rows, int32_t cols, size_t elemSize, bool* ok) {
  *ok = false;
  if (rows < 0 || cols < 0 || !elemSize) return 0;
  uint64_t n = uint64_t(rows) * uint64_t(cols) * elemSize;
  if (n > kMaxMatrixBytes) return 0;
  *ok = true;
  return static_cast<size_t>(n);
}

uint8_t* elementsOf(VarArrayBlock* m) {
  return reinterpret_cast<uint8_t*>(m) + sizeof(VarArrayBlock);
}

void fillAccess(VarArrayAccessData* out, VarArrayBlock* m, char elemLetter) {
  out->valid = 1;
  out->rows = m ? m->rows : 0;
  out->cols = m ? m->cols : 0;
  out->elemSize = static_cast<int32_t>(elemSizeOf(elemLetter));
  out->data = m ? elementsOf(m) : nullptr;
}

// The block and matrix variable of a cell; false (and a fault when
// faultUnknown) when the cell is no matrix cell of a live block, or holds a
// pointer that is not the matrix the host handed out.
bool matrixCell(const void* cell, const char* service, bool faultUnknown,
                Block** block, int* var) {
  if (!findCell(cell, block, var) || (*block)->vars[*var].letter != 'M') {
    if (faultUnknown) hostFault(std::string(service) + ": not a matrix cell of any block");
    return false;
  }
  if (cellMatrix(cell) != (*block)->matrices[*var]) {
    hostFault(std::string(service) + ": the matrix cell of " +
              (*block)->type.varNames[*var] + " holds a pointer the host did not hand out");
    return false;
  }
  return true;
}

void logMatrix(Event e, Block* b, int var, int32_t n1, int32_t n2, int32_t n3) {
  e.block = b ? b->handle : nullptr;
  logCall(e, b ? b->type.varNames[var].c_str() : nullptr, nullptr, n1, n2, n3);
}

}  // namespace

VarArrayBlock* newMatrix(int32_t rows, int32_t cols, char elemLetter) {
  bool ok;
  size_t elemSize = elemSizeOf(elemLetter);
  size_t n = elementBytes(rows, cols, elemSize, &ok);
  if (!ok) return nullptr;
  size_t total = (sizeof(VarArrayBlock) + n + 15) / 16 * 16;
  auto* m = static_cast<VarArrayBlock*>(standInAlloc(total));
  if (!m) return nullptr;
  m->rows = rows;
  m->cols = cols;
  uint8_t* data = elementsOf(m);
  if (elemLetter == 'D') {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (size_t i = 0; i < n / 8; ++i) std::memcpy(data + i * 8, &nan, 8);
  } else {
    std::memset(data, 0, n);
  }
  return m;
}

void freeMatrix(VarArrayBlock* m) { standInFree(m); }

VarArrayBlock* cellMatrix(const void* cell) {
  VarArrayBlock* m = nullptr;
  std::memcpy(&m, cell, sizeof m);
  return m;
}

void setVarMatrix(Block* block, int var, VarArrayBlock* m) {
  uint8_t* cell = block->area + block->vars[var].offset;
  VarArrayBlock* old = block->matrices[var];
  // The cell is 8 bytes; on 32-bit targets the pointer fills the first four.
  std::memset(cell, 0, 8);
  std::memcpy(cell, &m, sizeof m);
  block->matrices[var] = m;
  if (old != m) freeMatrix(old);
}

}  // namespace testhost

using namespace testhost;

extern "C" int32_t ZELCALL zelGetVarArrayAccessData(const void* cell, VarArrayAccessData* out) {
  return serviceBody<int32_t>(0, [&]() -> int32_t {
    Event e = serviceCall(kSvc_zelGetVarArrayAccessData);
    Block* b;
    int v;
    // An unknown cell (a library's own zero cell, for example) is no fault:
    // the answer is simply "no usable data".
    if (!cell || !matrixCell(cell, serviceOf(e), false, &b, &v)) return 0;
    if (b->accessFail[v].fires()) return 0;
    if (!out) {
      serviceFault(e, "null access record");
      return 0;
    }
    fillAccess(out, b->matrices[v], b->vars[v].elemLetter);
    return 1;
  });
}

extern "C" int32_t ZELCALL zelGetVarArrayElementType(const void* cell) {
  return serviceBody<int32_t>(0, [&]() -> int32_t {
    noteCall(kSvc_zelGetVarArrayElementType);
    Block* b;
    int v;
    if (!cell || !findCell(cell, &b, &v) || b->vars[v].letter != 'M') return 0;
    return b->vars[v].elemLetter;
  });
}

extern "C" int32_t ZELCALL zelResizeVarArray(void* cell, int32_t rows, int32_t cols,
                                             int32_t flag, VarArrayAccessData* access) {
  return serviceBody<int32_t>(0, [&]() -> int32_t {
    Event e = serviceCall(kSvc_zelResizeVarArray);
    Block* b;
    int v;
    if (!cell || !matrixCell(cell, serviceOf(e), true, &b, &v)) return 0;
    logMatrix(e, b, v, rows, cols, flag);
    if (rows < 0 || cols < 0 || b->resizeFail[v].fires()) return 0;
    char elem = b->vars[v].elemLetter;
    VarArrayBlock* m = nullptr;
    // (0, 0) empties the matrix; any other shape, 0 x c and r x 0 included,
    // keeps a block that carries the shape.
    if (rows || cols) {
      m = newMatrix(rows, cols, elem);
      if (!m) return 0;
      // Elements present in both shapes keep their values.
      if (VarArrayBlock* old = b->matrices[v]) {
        size_t es = elemSizeOf(elem);
        int32_t r = std::min(rows, old->rows), c = std::min(cols, old->cols);
        for (int32_t i = 0; i < r; ++i)
          std::memcpy(elementsOf(m) + (size_t(i) * cols) * es,
                      elementsOf(old) + (size_t(i) * old->cols) * es, size_t(c) * es);
      }
    }
    setVarMatrix(b, v, m);
    if (access) fillAccess(access, m, elem);
    return 1;
  });
}

extern "C" int32_t ZELCALL zelCopyVarArray(void* dstCell, const void* srcCell) {
  return serviceBody<int32_t>(0, [&]() -> int32_t {
    Event e = serviceCall(kSvc_zelCopyVarArray);
    Block *db, *sb;
    int dv, sv;
    if (!dstCell || !matrixCell(dstCell, serviceOf(e), true, &db, &dv)) return 0;
    if (!srcCell || !matrixCell(srcCell, serviceOf(e), true, &sb, &sv)) return 0;
    logMatrix(e, db, dv, 0, 0, 0);
    char elem = db->vars[dv].elemLetter;
    if (sb->vars[sv].elemLetter != elem) return 0;  // element types differ: unchanged
    if (db->resizeFail[dv].fires()) return 0;
    if (dstCell == srcCell) return 1;
    VarArrayBlock* src = sb->matrices[sv];
    VarArrayBlock* m = nullptr;
    if (src) {
      m = newMatrix(src->rows, src->cols, elem);
      if (!m) return 0;
      size_t n = size_t(src->rows) * size_t(src->cols) * elemSizeOf(elem);
      std::memcpy(elementsOf(m), elementsOf(src), n);
    }
    setVarMatrix(db, dv, m);
    return 1;
  });
}
