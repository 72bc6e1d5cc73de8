#pragma once
// A double-matrix variable read as a function: linear interpolation between
// the table's points, linear extrapolation beyond its ends. One-argument
// tables have an argument column (or row) and value columns; two-argument
// tables carry the huge double in cell (0, 0), one argument down column 0
// and the other along row 0.
#include "framework/services.h"
#include "hostapi/records.h"

class zelbmodVar;

// Bind flags.
enum : unsigned {
  W38_TableKindMask = 0x0Fu,   // 0 detect, 1 one argument, 2 two arguments
  W38_TableAlongRows = 0x10u,  // one-argument table laid out in rows
  W38_TableCheckKeys = 0x20u,  // check (and sort) the arguments first
  W38_TableTransposed = 0x40u  // two-argument table with x along row 0
};

// Bracket states of W38_LocateBracket.
enum {
  W38_BracketNone = 0,
  W38_BracketLeft = 1,
  W38_BracketRight = 2,
  W38_BracketInside = 3
};

// The members start as its owner sets them; it is bound before use.
struct W38_TableFunc {
  double defaultValue = HugeDouble;  // the answer when the table cannot answer
  int mode = 0;               // 0 unbound, 1 one argument, 2 two, 3 unusable
  int alongRows = 0;
  int transposed = 0;
  int keysChecked = 0;
  VarArrayAccessData access = {0, 0, 0, 0, nullptr};
  int xState = 0;
  int cachedArg = -1;
  int cachedVal = -1;
  double x1 = 0.0, x2 = 0.0;
  int yState = 0;
  double y1 = 0.0, y2 = 0.0;
  double slope = 0.0, intercept = 0.0;
  int xLo = 0, xHi = 0, yLo = 0, yHi = 0;

  void Bind(zelbmodVar* var, unsigned flags);

  // The variants answer defaultValue whenever the table cannot answer.
  double ValueOf(double x, int argIndex, int valueIndex);
  double Value2(double x, double y);
  double ValueInColumn(double x, int yIndex);
  double ValueInRow(int xIndex, double y);
  double ValueXY(double x, double y);

  bool Lookup1(double x, double* out, int argIndex, int valueIndex);
  // An index above 0 fixes that argument to the data row or column of that
  // index; 0 or less locates the argument.
  bool Lookup2(double x, int xIndex, double y, int yIndex, double* out);
  // Checks that the keys are in order and sorts whole rows or columns in
  // place when they are not.
  bool CheckKeys(bool keysInRow, int rows, int cols, double* data,
                 int keyIndex);
  // The same, leaving the item at skipIndex (the header) in place.
  bool CheckKeys2(bool keysInRow, int rows, int cols, double* data,
                  int keyIndex, int skipIndex);
};

// The bracket of x among n keys taken every stride doubles.
int W38_LocateBracket(const double* keys, int n, int stride, double x,
                      int* lo, int* hi);
// The same among the keys after index skipIndex (the header); lo and hi
// index the whole key list.
int W38_LocateBracketSkip(const double* keys, int n, int stride, double x,
                          int* lo, int* hi, int skipIndex);

// Element pointer and element count of a double-matrix variable with two
// integers of the caller; all zero when the variable is not a double matrix
// or has no data.
struct W38_MatrixFlatView {
  double* data = nullptr;
  int count = 0;
  int param1 = 0;
  int param2 = 0;

  W38_MatrixFlatView(zelbmodVar* var, int param1, int param2);
};

// The same with rows and columns.
struct W38_MatrixView {
  double* data = nullptr;
  int rows = 0;
  int cols = 0;
  int param1 = 0;
  int param2 = 0;

  W38_MatrixView(zelbmodVar* var, int param1, int param2);
};

// A value with a leading kind.
struct W38_KindValue {
  int kind;
  double value;
};
// value := 0.0 for kind 4, the huge double otherwise.
void W38_ResetKindValue(W38_KindValue* record);
// Its argument, unchanged.
double W38_PassValue(double value);
// A process-wide option that nothing sets.
int W38_TableOption();
