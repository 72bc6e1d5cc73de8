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
#include "library/tablefunc.h"

namespace {

using w38fuzz::fail;

extern "C" int32_t ZELEXPORTCALL MatrixEntry(int32_t, BlockData*, void*) { return 0; }

struct Table {
  testhost::Block* block = nullptr;
  zelbmodMatrixD d;                 // variable 0: a double matrix
  zelbmodMatrixL l;                 // variable 1: a byte matrix (no table)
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

// A well-formed table (increasing keys, values of no extreme size, lines of
// finite slope), looked up afresh at where/255 of one of its brackets: the value lies between the
// values at the bracket's ends.
void checkInterpolation(Table& t, uint8_t bracket, uint8_t where) {
  if (t.rows < 2 || t.cols < 2 || !t.cells) return;
  const double* c = t.cells.get();
  double steepest = 0.0, widest = 0.0;  // of the lines and the keys and values
  for (int r = 0; r < t.rows; ++r) {
    const double key = c[r * t.cols], v = c[r * t.cols + 1];
    if (!(std::fabs(key) <= 1e100 && std::fabs(v) <= 1e100)) return;
    widest = std::max(widest, std::max(std::fabs(key), std::fabs(v)));
    if (r == 0) continue;
    const double slope = (v - c[(r - 1) * t.cols + 1]) / (key - c[(r - 1) * t.cols]);
    // Keys so close that a line's slope overflows make no table.
    if (!(key > c[(r - 1) * t.cols]) || !std::isfinite(slope)) return;
    steepest = std::max(steepest, std::fabs(slope));
  }
  W38_TableFunc tf;
  tf.defaultValue = NAN;  // no cell of such a table holds one
  tf.Bind(&t.d, 1u);      // one argument, laid out in columns
  exact(t, tf);
  const int r = 1 + bracket % (t.rows - 1);
  const double x1 = c[(r - 1) * t.cols], x2 = c[r * t.cols];
  const double x = x1 + (x2 - x1) * (where / 255.0);
  const double v1 = c[(r - 1) * t.cols + 1], v2 = c[r * t.cols + 1];
  const double got = tf.ValueOf(x, 0, 1);
  // A line is slope * x + intercept (of this bracket or, at a key, of the
  // next): its rounding grows with both terms.
  const double slack = 1e-12 * (steepest * 2.0 * widest + widest);
  if (std::isnan(got)) fail("a well-formed table gave its default value");
  if (got < std::min(v1, v2) - slack || got > std::max(v1, v2) + slack)
    fail("a value outside its bracket of the table");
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

  const uint8_t bracket = in.byte(), where = in.byte();
  for (int op = 0; op < 32 && !in.empty(); ++op) {
    switch (in.below(9)) {
      case 0: {
        const double x = value(in);
        const int a = index(in);
        tf.ValueOf(x, a, index(in));
        break;
      }
      case 1: {
        const double x = value(in);
        tf.Value2(x, value(in));
        break;
      }
      case 2: {
        const double x = value(in);
        tf.ValueInColumn(x, index(in));
        break;
      }
      case 3: {
        const int i = index(in);
        tf.ValueInRow(i, value(in));
        break;
      }
      case 4: {
        const double x = value(in);
        tf.ValueXY(x, value(in));
        break;
      }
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
        const int state = in.flag()
                              ? W38_LocateBracket(t.cells.get(), n, stride, x, &lo, &hi)
                              : W38_LocateBracketSkip(t.cells.get(), n, stride, x, &lo, &hi, skip);
        if (state != W38_BracketNone && (lo < 0 || hi < 0 || lo >= n || hi >= n || lo > hi))
          fail("a bracket outside the keys");
        break;
      }
      case 8:
        tf.Bind(&t.d, in.byte() | in.byte() << 8);
        exact(t, tf);
        break;
    }
  }
  checkInterpolation(t, bracket, where);
  h.destroyBlock(t.block);
  w38fuzz::endInput();
  return 0;
}
