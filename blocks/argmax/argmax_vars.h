#pragma once
// The variables 0 to 19 that every ArgMax instance begins with, in signature
// order ("{SSHHSSMLSIILLLLSSDCC S"), as the head of a variable list
// (framework/variables.h): accessor class, name, host cell offset. An
// instance's list starts with W38_ARGMAX_COMMON_VARIABLES(X) and appends its
// own from offset 42 on.
#include "framework/accessors.h"
#include "framework/variables.h"

#define W38_ARGMAX_COMMON_VARIABLES(X)  \
  X(zelbmodVarS, Start, 0)              \
  X(zelbmodVarS, Ready, 1)              \
  X(zelbmodVarH, unused2, 2)            \
  X(zelbmodVarH, unused3, 4)            \
  X(zelbmodVarS, Start_cmd, 6)          \
  X(zelbmodVarS, ForceRestart, 7)       \
  X(zelbmodMatrixL, FuncInputsReady, 8) \
  X(zelbmodVarS, FuncInputsChanged, 16) \
  X(zelbmodVarI, WorkModeVar, 17)       \
  X(zelbmodVarI, ScanPassVar, 21)       \
  X(zelbmodVarL, ResultsValid, 25)      \
  X(zelbmodVarL, AllInputsReady, 26)    \
  X(zelbmodVarL, SearchFinished, 27)    \
  X(zelbmodVarL, SearchFailed, 28)      \
  X(zelbmodVarS, FinishedSignal, 29)    \
  X(zelbmodVarS, StartedSignal, 30)     \
  X(zelbmodVarD, SearchTime, 31)        \
  X(zelbmodVarC, FuncIn, 39)            \
  X(zelbmodVarC, FuncOut, 40)           \
  X(zelbmodVarS, InputsUpdated, 41)
