/*
 * Keeps the computed cells of one- and two-argument table functions in host-allocated blocks
 * filled with the huge double, and copies them into the double-matrix variables reached through
 * each table's list of output links. A table is sized by Allocate from its argument counts,
 * extended by Grow when a count rises above its prevCount, and written by WriteOutputs.
 * WriteOutputs resizes each linked variable, fills in the arguments and values, and re-sorts the
 * matrix by its arguments whenever a count differs from its prevCount. Clear frees the cells and
 * the whole link list and points the arguments back at the table's own arrays.
 */
#include "library/outtable.h"

#include <cstring>
#include <new>

#include "framework/accessors.h"
#include "framework/services.h"
#include "library/alloc.h"
#include "library/numeric.h"

namespace {

// The output variable's access data when it is a double matrix.
bool OutputAccess(zelbmodVar* var, VarArrayAccessData* access) {
  *access = VarArrayAccessData{0, 0, 0, 0, nullptr};
  // Only 8-byte elements of type 'D' pass, so the writers can treat access->data as doubles;
  // access is zeroed first so a refused variable leaves no stale pointer behind.
  return var->GetArrayAccess(access) && access->elemSize == 8 &&
         Services.zelGetVarArrayElementType(var->GetDataPtr()) == 'D';
}

// Resizes the variable; on failure empties it.
bool ResizeOrEmpty(zelbmodVar* var, int rows, int cols,
                   VarArrayAccessData* access) {
  void* cell = var->GetDataPtr();
  if (Services.zelResizeVarArray(cell, rows, cols, 0, access)) return true;
  // After a failed resize the variable is emptied to 0 x 0 rather than left at a shape the table
  // did not write; the caller then records a write error.
  Services.zelResizeVarArray(cell, 0, 0, 0, nullptr);
  return false;
}

void FillHuge(double* cells, int64_t n) {
  for (int64_t k = 0; k < n; ++k) cells[k] = HugeDouble;
}

// Used for the cursors: a negative cursor writes no rows and one past the table is cut to its end,
// e.g. Clamp(7, 5) is 5.
int Clamp(int value, int limit) {
  if (value < 0) return 0;
  return value > limit ? limit : value;
}

}  // namespace

// ---- W38_TableOutputLink ---------------------------------------------------

W38_TableOutputLink::~W38_TableOutputLink() {
  Services.zelFree(targetCols);
  Services.zelFree(sourceCols);
}

// Both arrays are freed and the counts reset before allocating, so a call with n < 1 only drops
// the pairs.
void W38_TableOutputLink::SetPairs(int n) {
  Services.zelFree(targetCols);
  Services.zelFree(sourceCols);
  targetCols = nullptr;
  sourceCols = nullptr;
  pairCount = 0;
  sourceCol = -1;
  if (n < 1) return;
  int* targets = static_cast<int*>(W38_AllocArray(n, sizeof(int)));
  int* sources = static_cast<int*>(W38_AllocArray(n, sizeof(int)));
  // Either allocation failing leaves the link with no pairs at all, never with only one of the two
  // arrays.
  if (!targets || !sources) {
    Services.zelFree(targets);
    Services.zelFree(sources);
    return;
  }
  for (int k = 0; k < n; ++k) targets[k] = sources[k] = -1;
  targetCols = targets;
  sourceCols = sources;
  pairCount = n;
}

W38_TableOutputLink* W38_TableOutputLink::Add(W38_TableOutputLink** head,
                                              zelbmodVar* var,
                                              unsigned char* writtenFlag,
                                              int pairCount) {
  if (!head) return nullptr;
  W38_TableOutputLink* link = new (std::nothrow) W38_TableOutputLink;
  if (!link) return nullptr;
  link->SetPairs(pairCount);
  // pairCount below 1 asks for no pairs, so only a request for pairs can fail here.
  if (pairCount >= 1 && link->pairCount != pairCount) {
    // A link without the pairs its caller is about to fill is no link.
    delete link;
    return nullptr;
  }
  link->outputVar = var;
  link->writtenFlag = writtenFlag;
  // Links are pushed at the head, so WriteOutputs visits them in the reverse order of adding.
  link->next = *head;
  *head = link;
  return link;
}

// Allocates no pair arrays: one sourceCol picks the value written into every cell, so only the
// link itself can fail to allocate.
W38_TableOutputLink* W38_TableOutputLink::AddTwoArg(
    W38_TableOutputLink** head, zelbmodVar* var, unsigned char* writtenFlag,
    int sourceCol, int transpose) {
  if (!head) return nullptr;
  W38_TableOutputLink* link = new (std::nothrow) W38_TableOutputLink;
  if (!link) return nullptr;
  link->outputVar = var;
  link->writtenFlag = writtenFlag;
  link->sourceCol = sourceCol;
  link->transpose = transpose;
  link->next = *head;
  *head = link;
  return link;
}

// Each link's destructor frees its pair arrays; head is nulled so the owner's pointer never
// dangles.
void W38_TableOutputLink::FreeList(W38_TableOutputLink** head) {
  if (!head) return;
  W38_TableOutputLink* link = *head;
  while (link) {
    W38_TableOutputLink* next = link->next;
    delete link;
    link = next;
  }
  *head = nullptr;
}

// ---- W38_Table1ArgFuncData -------------------------------------------------

W38_Table1ArgFuncData::~W38_Table1ArgFuncData() {
  Clear();
  ownArgs.Clear();
}

// writeError is left as it was; Allocate and WriteOutputs reset it.
void W38_Table1ArgFuncData::Clear() {
  ownArgs.Clear();
  args = &ownArgs;
  Services.zelFree(values);
  values = nullptr;
  width = 0;
  rows = 0;
  argParam = -1;
  rowCursor = 0;
  W38_TableOutputLink::FreeList(&links);
}

// Any previous block is discarded; with no argument values or no width it succeeds with values
// null and rows 0.
bool W38_Table1ArgFuncData::Allocate() {
  int n = args ? args->count : 0;
  rowCursor = 0;
  writeError = 0;
  Services.zelFree(values);
  values = nullptr;
  rows = 0;
  if (n == 0 || width == 0) return true;
  // The block holds n rows of width doubles, e.g. 4 argument values of width 3 make 12 cells.
  rows = n;
  values = static_cast<double*>(
      W38_AllocArray(static_cast<int64_t>(n) * width, sizeof(double)));
  if (!values) {
    width = 0;
    return false;
  }
  FillHuge(values, static_cast<int64_t>(n) * width);
  return true;
}

// Only growth is handled: a count below prevCount, or a negative count, fails before anything
// changes.
int W38_Table1ArgFuncData::Grow() {
  if (!args) return -1;
  int prev = args->prevCount;
  int n = args->count;
  int added = n - prev;
  if (added == 0) return 0;
  if (added < 0 || n < 0) return -1;
  int64_t cells = static_cast<int64_t>(n) * width;
  double* grown =
      static_cast<double*>(W38_AllocArray(cells, sizeof(double)));
  if (!grown) return -1;
  // The owner keeps values at prev rows; never copy more than the block has.
  int kept = prev < rows ? prev : rows;
  if (kept < 0) kept = 0;
  int64_t keptCells = static_cast<int64_t>(kept) * width;
  if (values && keptCells > 0) {
    memcpy(grown, values, static_cast<size_t>(keptCells) * sizeof(double));
  }
  // The old block is freed only after its rows are copied, and only once the new one exists.
  Services.zelFree(values);
  values = grown;
  rows = n;
  // Example: prev 3, count 5, width 2 give 10 cells; the first 6 are copied and the last 4 set to
  // the huge double.
  FillHuge(grown + keptCells, cells - keptCells);
  return added;
}

bool W38_Table1ArgFuncData::WriteOutputs(bool useRowCursor) {
  int n = args ? args->count : 0;
  writeError = 0;
  // An inconsistent or empty table writes nothing and still counts as success; only a failed
  // resize or a mismatched access record makes it return false.
  if (!args || rows != n || !args->data || n == 0 || !values ||
      argParam < 0) {
    return true;
  }
  // Never more rows than the table holds.
  int w = useRowCursor ? Clamp(rowCursor, n) : n;
  for (W38_TableOutputLink* link = links; link; link = link->next) {
    if (!link->outputVar || link->pairCount == 0 || !link->targetCols) {
      continue;
    }
    if (link->writtenFlag) *link->writtenFlag = 0;
    int maxT = -1;
    for (int k = 0; k < link->pairCount; ++k) {
      if (link->targetCols[k] > maxT) maxT = link->targetCols[k];
    }
    // Column 0 always holds the argument, so a link whose targets are all below 1 has nothing to
    // write and is skipped with its flag left 0.
    if (maxT < 1) continue;
    VarArrayAccessData access;
    // A variable that is not a double matrix is skipped without counting as an error.
    if (!OutputAccess(link->outputVar, &access)) continue;
    // The variable gets w rows and maxT + 1 columns, e.g. targets {2, 1} give 3 columns.
    if (!ResizeOrEmpty(link->outputVar, w, maxT + 1, &access)) {
      writeError = 1;
      continue;
    }
    double* cells = static_cast<double*>(access.data);
    int stride = access.cols;
    if (w > 0 && (!cells || stride < maxT + 1 || access.rows < w)) {
      // The host's record does not describe what was asked for.
      writeError = 1;
      continue;
    }
    // Rows are addressed by the host's stride, which may exceed maxT + 1; columns no pair targets
    // are not written here.
    for (int r = 0; r < w; ++r) {
      double* row = cells + static_cast<int64_t>(r) * stride;
      row[0] = args->data[r];
      for (int k = 0; k < link->pairCount; ++k) {
        int t = link->targetCols[k];
        int s = link->sourceCols[k];
        // A pair whose source lies outside the row has nothing to write.
        if (t > 0 && s >= 0 && s < width) {
          // With width 4 and the pair (target 2, source 3), column 2 of row r gets values[r * 4 +
          // 3].
          row[t] = values[static_cast<int64_t>(r) * width + s];
        }
      }
    }
    if (link->writtenFlag) *link->writtenFlag = 1;
    // When the argument count differs from prevCount the written rows are sorted ascending by
    // column 0, with whole rows moving so values stay with their argument; the flag is already 1
    // here.
    if (n != args->prevCount) W38_SortRowsByColumn(cells, w, stride, 0);
  }
  return writeError == 0;
}

// ---- W38_Table2ArgFuncData -------------------------------------------------

namespace {

// count must be the number of blocks held; the table passes rows, which it keeps equal to that
// number.
void FreeBlocks(double** blocks, int count) {
  if (!blocks) return;
  for (int i = 0; i < count; ++i) Services.zelFree(blocks[i]);
  Services.zelFree(blocks);
}

// count blocks of cells doubles, all the huge double; null (nothing left
// allocated) when one of them cannot be allocated.
bool NewHugeBlocks(double** into, int count, int64_t cells) {
  for (int i = 0; i < count; ++i) {
    into[i] = static_cast<double*>(W38_AllocArray(cells, sizeof(double)));
    if (!into[i]) {
      for (int j = 0; j < i; ++j) Services.zelFree(into[j]);
      return false;
    }
    FillHuge(into[i], cells);
  }
  return true;
}

}  // namespace

W38_Table2ArgFuncData::~W38_Table2ArgFuncData() { Clear(); }

void W38_Table2ArgFuncData::Clear() {
  ownArgs1.Clear();
  ownArgs2.Clear();
  args1 = &ownArgs1;
  args2 = &ownArgs2;
  FreeBlocks(blocks, rows);
  blocks = nullptr;
  rows = 0;
  cols = 0;
  width = 0;
  cursor1 = 0;
  cursor2 = 0;
  argParam1 = -1;
  argParam2 = -1;
  W38_TableOutputLink::FreeList(&links);
}

bool W38_Table2ArgFuncData::Allocate() {
  int count1 = args1 ? args1->count : 0;
  int count2 = args2 ? args2->count : 0;
  cursor1 = 0;
  cursor2 = 0;
  writeError = 0;
  FreeBlocks(blocks, rows);
  blocks = nullptr;
  rows = 0;
  cols = 0;
  // No values of either argument, or no width, leaves no blocks and succeeds; negative counts or
  // width fail.
  if (count1 == 0 || count2 == 0 || width == 0) return true;
  if (count1 < 0 || count2 < 0 || width < 0) return false;
  double** fresh =
      static_cast<double**>(W38_AllocArray(count1, sizeof(double*)));
  if (!fresh) return false;
  // Each of the count1 blocks holds count2 * width doubles, e.g. 3 by 4 argument values of width 2
  // give 3 blocks of 8.
  if (!NewHugeBlocks(fresh, count1,
                     static_cast<int64_t>(count2) * width)) {
    Services.zelFree(fresh);
    return false;
  }
  blocks = fresh;
  rows = count1;
  cols = count2;
  return true;
}

bool W38_Table2ArgFuncData::Grow() {
  if (!args1 || !args2) return false;
  int count1 = args1->count, prev1 = args1->prevCount;
  int count2 = args2->count, prev2 = args2->prevCount;
  // Nothing to do when neither count changed or there is no width.
  if ((count1 == prev1 && count2 == prev2) || width == 0) return true;
  if (count1 < prev1 || count2 < prev2 || count1 < 0 || count2 < 0) {
    return false;
  }
  // The cells must be sized for the previous counts.
  if (prev1 != rows || prev2 != cols || (rows > 0 && !blocks)) return false;
  int64_t cells = static_cast<int64_t>(count2) * width;
  // The new block size is checked before anything is allocated, so an oversized count2 * width
  // fails with the table unchanged.
  if (W38_ArrayBytes(cells, sizeof(double)) < 0) return false;
  // New argument-1 blocks are made at the new size count2 * width, so only the old ones need
  // widening below. Example: 2 x 3 grown to 4 x 5 with width 2 makes blocks 2 and 3 with 10 cells,
  // then replaces blocks 0 and 1 by 10-cell blocks whose first 6 cells are copied.
  if (count1 > prev1) {
    double** grown =
        static_cast<double**>(W38_AllocArray(count1, sizeof(double*)));
    if (!grown) return false;
    if (!NewHugeBlocks(grown + prev1, count1 - prev1, cells)) {
      Services.zelFree(grown);
      return false;
    }
    // The old block pointers move over only once every new block exists, so a failure frees only
    // what was just made.
    for (int i = 0; i < prev1; ++i) grown[i] = blocks[i];
    Services.zelFree(blocks);
    blocks = grown;
    rows = count1;
  }
  if (count2 > prev2) {
    // Replace the blocks of the previous argument-1 values all at once, so
    // that a failure leaves them as they were.
    double** wider =
        static_cast<double**>(W38_AllocArray(prev1, sizeof(double*)));
    if (prev1 > 0 && !wider) return false;
    if (!NewHugeBlocks(wider, prev1, cells)) {
      Services.zelFree(wider);
      return false;
    }
    int64_t keep = static_cast<int64_t>(prev2) * width;
    for (int i = 0; i < prev1; ++i) {
      if (keep > 0) {
        memcpy(wider[i], blocks[i], static_cast<size_t>(keep) * sizeof(double));
      }
      Services.zelFree(blocks[i]);
      blocks[i] = wider[i];
    }
    Services.zelFree(wider);
    cols = count2;
  }
  return true;
}

bool W38_Table2ArgFuncData::WriteOutputs(bool useCursors) {
  int count1 = args1 ? args1->count : 0;
  int count2 = args2 ? args2->count : 0;
  writeError = 0;
  if (!args1 || !args2 || rows != count1 || cols != count2 ||
      !args1->data || !args2->data || count1 == 0 || count2 == 0 ||
      !blocks || argParam1 < 0 || argParam2 < 0) {
    return true;
  }
  // The cursors limit only the value cells; the argument headers are written in full.
  int w1 = useCursors ? Clamp(cursor1, count1) : count1;
  int w2 = useCursors ? Clamp(cursor2, count2) : count2;
  for (W38_TableOutputLink* link = links; link; link = link->next) {
    if (!link->outputVar) continue;
    if (link->writtenFlag) *link->writtenFlag = 0;
    VarArrayAccessData access;
    if (!OutputAccess(link->outputVar, &access)) continue;
    bool t = link->transpose != 0;
    // One header row and one header column, e.g. 3 by 4 argument values give a 4 x 5 matrix, or 5
    // x 4 transposed.
    int outRows = (t ? count2 : count1) + 1;
    int outCols = (t ? count1 : count2) + 1;
    if (!ResizeOrEmpty(link->outputVar, outRows, outCols, &access)) {
      writeError = 1;
      continue;
    }
    double* m = static_cast<double*>(access.data);
    int stride = access.cols;
    if (!m || stride < outCols || access.rows < outRows) {
      writeError = 1;
      continue;
    }
    auto at = [&](int r, int c) -> double& {
      return m[static_cast<int64_t>(r) * stride + c];
    };
    // The corner is never a sort key: the sorts below start at row 1 or column 1.
    at(0, 0) = HugeDouble;
    for (int i = 0; i < count1; ++i) {
      if (t) at(0, i + 1) = args1->data[i]; else at(i + 1, 0) = args1->data[i];
    }
    for (int j = 0; j < count2; ++j) {
      if (t) at(j + 1, 0) = args2->data[j]; else at(0, j + 1) = args2->data[j];
    }
    // A sourceCol outside a cell's width writes only the headers.
    int s = link->sourceCol;
    if (s >= 0 && s < width) {
      for (int i = 0; i < w1; ++i) {
        for (int j = 0; j < w2; ++j) {
          double v = blocks[i][static_cast<int64_t>(j) * width + s];
          if (t) at(j + 1, i + 1) = v; else at(i + 1, j + 1) = v;
        }
      }
    }
    // A changed argument-1 count sorts along argument 1's axis: rows from row 1 by column 0, or,
    // transposed, columns from column 1 by row 0; whole rows or columns move, so values stay with
    // their arguments and the header stays put.
    if (count1 != args1->prevCount) {
      if (t) W38_SortColumnsByRow(m, outRows, stride, 0);
      else W38_SortRowsFrom1ByColumn(m, outRows, stride, 0);
    }
    if (count2 != args2->prevCount) {
      if (t) W38_SortRowsFrom1ByColumn(m, outRows, stride, 0);
      else W38_SortColumnsByRow(m, outRows, stride, 0);
    }
    // Unlike the one-argument writer, the flag is set only after the sorts.
    if (link->writtenFlag) *link->writtenFlag = 1;
  }
  return writeError == 0;
}
