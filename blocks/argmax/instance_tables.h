#pragma once
// What an ArgMax instance tells the block template about itself: its
// maximised parameters, inputs and output tables, as tables of member
// pointers into its variable accessors (Vars) and its formula argument
// record (Args).
#include "framework/accessors.h"

// One maximised parameter: its transfer name, its three range variables,
// its place in the argument record, and its maxima vector and first-maximum
// scalar.
template <class Vars, class Args>
struct ArgMaxParamSpec {
  const char* name;
  zelbmodVarD Vars::*minVar;
  zelbmodVarD Vars::*maxVar;
  zelbmodVarD Vars::*stepVar;
  double Args::*arg;
  zelbmodMatrixD Vars::*maximaVector;
  zelbmodVarD Vars::*firstMax;
};

// One block input fed into the argument record.
template <class Vars, class Args>
struct ArgMaxInputSpec {
  const char* name;
  zelbmodVarD Vars::*var;
  double Args::*arg;
};

// The value column of the maxima: its vector and first-maximum scalar.
template <class Vars>
struct ArgMaxValueSpec {
  zelbmodMatrixD Vars::*maximaVector;
  zelbmodVarD Vars::*firstMax;
};

// One output table function: an arg-max table keeps, per grid value of its
// argument parameter, the best point (coordinates, then value: width N + 1).
struct ArgMaxTableSpec {
  int argParam;
  int width;
  bool argMax;
};

// One link of a table to an output variable, with its column pair.
template <class Vars>
struct ArgMaxLinkSpec {
  int table;
  zelbmodMatrixD Vars::*var;
  zelbmodVarL Vars::*writtenFlag;  // null for none
  int targetCol;
  int sourceCol;
};
