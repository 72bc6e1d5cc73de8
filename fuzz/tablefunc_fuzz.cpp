// W38_TableFunc on any matrix and any arguments: bound to a matrix variable
// of any shape and element type and to any bind flags, asked with every
// lookup variant, with the key checks and the bracket search in between.
// The elements sit in a heap block of exactly their size, so a read or sort
// outside the matrix is the sanitizer's. On a table that is plainly well
// formed (one argument, increasing finite keys, finite values) a value
// between two keys lies between the values of the table.
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "framework/accessors.h"
#include "framework/binding.h"
#include "framework/services.h"
#include "fuzz/harness.h"
#include "library/numeric.h"
#include "library/tablefunc.h"

namespace {

using w38fuzz::fail;

extern "C" int32_t ZELEXPORTCALL MatrixEntry(int32_t, BlockData*, void*) { return 0; }

struct Table {
  testhost::Block* block = nullptr;
  zelbmodMatrixD d;  // variable 0: a double matrix
  zelbmodMatrixL l;  // variable 1: a byte matrix (no table)
  std::unique_ptr<double[]> cells;  // the elements, exactly sized
  int rows = 0, cols = 0;
};

double value(w38fuzz::Bytes& in) {
  const uint8_t how = in.byte();
  if (how < 0x10) return HugeDouble;
  if (how < 0x18) return how & 1 ? INFINITY : NAN;
  return in.real();
}

int index(w38fuzz::Bytes& in) {
  const uint8_t how = in.byte();
  return how < 0xF0 ? static_cast<int>(how % 12) - 2 : in.int32();
}

// Moves the table's elements into an exactly sized block of the harness.
void exact(Table& t, W38_TableFunc& tf) {
  if (!tf.access.data) return;
  const size_t n = static_cast<size_t>(t.rows) * t.cols;
  if (!t.cells) {
    t.cells.reset(new double[n]);
    std::copy_n(static_cast<const double*>(tf.access.data), n, t.cells.get());
  }
  tf.access.data = t.cells.get();
}

// A well-formed table, looked up afresh: the value between the neighbours'.
void checkInterpolation(Table& t, double x) {
  if (t.rows < 2 || t.cols < 2 || !t.cells || !std::isfinite(x)) return;
  const double* c = t.cells.get();
  for (int r = 0; r < t.rows; ++r) {
    if (!std::isfinite(c[r * t.cols]) || !std::isfinite(c[r * t.cols + 1]) ||
        W38_IsHuge(c[r * t.cols]) || W38_IsHuge(c[r * t.cols + 1]) ||
        std::fabs(c[r * t.cols]) > 1e100 || std::fabs(c[r * t.cols + 1]) > 1e100)
      return;
    if (r > 0 && !(c[r * t.cols] > c[(r - 1) * t.cols])) return;
  }
  const double defaultValue = -12345.0;
  W38_TableFunc tf;
  tf.defaultValue = defaultValue;
  tf.Bind(&t.d, W38_TableKindMask & 1);
  exact(t, tf);
  for (int r = 1; r < t.rows; ++r) {
    const double x1 = c[(r - 1) * t.cols], x2 = c[r * t.cols];
    if (!(x >= x1 && x <= x2)) continue;
    const double v1 = c[(r - 1) * t.cols + 1], v2 = c[r * t.cols + 1];
    const double got = tf.ValueOf(x, 0, 1);
    const double slack = 1e-9 * (std::fabs(v1) + std::fabs(v2) + 1.0);
    if (got == defaultValue && !W38_IsHuge(v1 + (v2 - v1) * 0.5)) {
      // Only an interpolated huge value may fall back to the default.
      if (!(std::fabs(v1) > 1e299 || std::fabs(v2) > 1e299))
        fail("a well-formed table gave its default value");
    } else if (got < std::min(v1, v2) - slack || got > std::max(v1, v2) + slack) {
      fail("a value outside its bracket of the table");
    }
    return;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool bound = BindHostServices();
  if (!bound) fail("cannot bind the host services");
  w38fuzz::beginInput();
  testhost::Host& h = testhost::host();
  Services.zelGetHugeDouble(&HugeDouble);
  w38fuzz::Bytes in(data, size);

  static const testhost::BlockTypeInfo type = {"tables", "{MDML}", {"d", "l"}};
  Table t;
  t.block = h.createBlock(&MatrixEntry, type);
  unsigned char* area = static_cast<unsigned char*>(h.area(t.block));
  t.d.Bind(0, area);
  t.l.Bind(1, area + 8);
  t.rows = static_cast<int>(in.below(7));
  t.cols = static_cast<int>(in.below(7));
  if (in.byte() < 0xF8) {
    std::vector<double> cells;
    for (int i = 0; i < t.rows * t.cols; ++i) cells.push_back(value(in));
    h.setMatrix(t.block, "d", t.rows, t.cols, cells);
  }
  if (in.flag()) h.setMatrixBytes(t.block, "l", 2, 2, {1, 2, 3, 4});

  W38_TableFunc tf;
  tf.defaultValue = value(in);
  const bool onBytes = in.byte() < 0x10;
  tf.Bind(onBytes ? static_cast<zelbmodVar*>(&t.l) : &t.d, in.byte() | in.byte() << 8);
  if (!onBytes) exact(t, tf);

  for (int op = 0; op < 32 && !in.empty(); ++op) {
    switch (in.below(9)) {
      case 0: { const double x = value(in); const int a = index(in); tf.ValueOf(x, a, index(in)); break; }
      case 1: { const double x = value(in); tf.Value2(x, value(in)); break; }
      case 2: { const double x = value(in); tf.ValueInColumn(x, index(in)); break; }
      case 3: { const int i = index(in); tf.ValueInRow(i, value(in)); break; }
      case 4: { const double x = value(in); tf.ValueXY(x, value(in)); break; }
      case 5: {
        const bool inRow = in.flag();
        tf.CheckKeys(inRow, t.rows, t.cols, t.cells.get(), index(in));
        break;
      }
      case 6: {
        const bool inRow = in.flag();
        const int key = index(in);
        tf.CheckKeys2(inRow, t.rows, t.cols, t.cells.get(), key, index(in));
        break;
      }
      case 7: {
        // The bracket over one row or one column of the matrix.
        if (!t.cells || t.rows * t.cols == 0) break;
        const bool inRow = in.flag();
        const int n = inRow ? t.cols : t.rows;
        const int stride = inRow ? 1 : t.cols;
        int lo = -1, hi = -1;
        // The header skipped lies inside the keys, as the callers have it.
        const int skip = n > 0 ? static_cast<int>(in.below(static_cast<uint32_t>(n))) : 0;
        const double x = value(in);
        const int state = in.flag() ? W38_LocateBracket(t.cells.get(), n, stride, x, &lo, &hi)
                                    : W38_LocateBracketSkip(t.cells.get(), n, stride, x, &lo,
                                                            &hi, skip);
        if (state != W38_BracketNone && (lo < 0 || hi < 0 || lo >= n || hi >= n || lo > hi))
          fail("a bracket outside the keys");
        break;
      }
      case 8: tf.Bind(&t.d, in.byte() | in.byte() << 8); exact(t, tf); break;
    }
  }
  checkInterpolation(t, value(in));
  h.destroyBlock(t.block);
  w38fuzz::endInput();
  return 0;
}
