#pragma once
// Output table functions written into double-matrix variables.
// One argument: one row per argument value, the argument in column 0 and
// value columns beside it. Two arguments: the huge double in cell (0, 0),
// argument 1 down column 0 and argument 2 along row 0 (or transposed).
#include "library/values.h"

class zelbmodVar;

// One link from a table to one output variable; a singly linked list built
// at the head and owned by the table.
struct W38_TableOutputLink {
  W38_TableOutputLink* next = nullptr;
  zelbmodVar* outputVar = nullptr;
  unsigned char* writtenFlag = nullptr;  // 0 while writing, 1 once written
  int pairCount = 0;
  int* targetCols = nullptr;  // matrix column of each pair (host allocator)
  int* sourceCols = nullptr;  // value index within a table row of each pair
  int sourceCol = -1;         // two-argument form: value index within a cell
  int transpose = 0;          // two-argument form: argument 1 along row 0

  W38_TableOutputLink() = default;
  ~W38_TableOutputLink();
  W38_TableOutputLink(const W38_TableOutputLink&) = delete;
  W38_TableOutputLink& operator=(const W38_TableOutputLink&) = delete;

  // A new link at the head with pairCount pairs, every target and source -1;
  // null (and the list unchanged) when it cannot be allocated.
  static W38_TableOutputLink* Add(W38_TableOutputLink** head, zelbmodVar* var,
                                  unsigned char* writtenFlag, int pairCount);
  static W38_TableOutputLink* AddTwoArg(W38_TableOutputLink** head,
                                        zelbmodVar* var,
                                        unsigned char* writtenFlag,
                                        int sourceCol, int transpose);
  static void FreeList(W38_TableOutputLink** head);
  // n pairs, all -1; no pairs when n < 1 or the arrays cannot be allocated.
  void SetPairs(int n);
};

// One table function of one argument.
class W38_Table1ArgFuncData {
 public:
  W38_DblArray ownArgs;
  W38_DblArray* args = &ownArgs;
  int argParam = -1;
  int rows = 0;
  int width = 0;
  double* values = nullptr;  // rows x width, row r value k at r * width + k
  int rowCursor = 0;
  int writeError = 0;
  W38_TableOutputLink* links = nullptr;

  W38_Table1ArgFuncData() = default;
  ~W38_Table1ArgFuncData();
  W38_Table1ArgFuncData(const W38_Table1ArgFuncData&) = delete;
  W38_Table1ArgFuncData& operator=(const W38_Table1ArgFuncData&) = delete;

  void Clear();
  // Every cell the huge double. False when the block cannot be allocated.
  bool Allocate();
  // From the prevCount of args rows to its count: the rows added, 0 when
  // unchanged, -1 on failure (the table then unchanged).
  int Grow();
  // False when the resize of a linked variable failed.
  bool WriteOutputs(bool useRowCursor);
};

// The two-argument twin.
class W38_Table2ArgFuncData {
 public:
  W38_DblArray ownArgs1;
  W38_DblArray ownArgs2;
  W38_DblArray* args1 = &ownArgs1;
  int argParam1 = -1;
  W38_DblArray* args2 = &ownArgs2;
  int argParam2 = -1;
  int rows = 0;
  int cols = 0;
  int width = 0;
  // One block per argument-1 value: cols x width, value k of cell (i, j) at
  // blocks[i][j * width + k].
  double** blocks = nullptr;
  int cursor1 = 0;
  int cursor2 = 0;
  int writeError = 0;
  W38_TableOutputLink* links = nullptr;

  W38_Table2ArgFuncData() = default;
  ~W38_Table2ArgFuncData();
  W38_Table2ArgFuncData(const W38_Table2ArgFuncData&) = delete;
  W38_Table2ArgFuncData& operator=(const W38_Table2ArgFuncData&) = delete;

  void Clear();
  bool Allocate();
  bool Grow();
  bool WriteOutputs(bool useCursors);
};
