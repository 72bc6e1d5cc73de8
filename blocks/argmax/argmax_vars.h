#pragma once
// The variables 0 to 19 that every ArgMax instance begins with, in signature
// order ("{SSHHSSMLSIILLLLSSDCC S"), and their accessor list. An instance's
// variable list derives from ArgMaxCommonVars and appends its own.
#include "framework/accessors.h"

struct ArgMaxCommonVars {
  zelbmodVarS Start;
  zelbmodVarS Ready;
  zelbmodVarH unused2;
  zelbmodVarH unused3;
  zelbmodVarS Start_cmd;
  zelbmodVarS ForceRestart;
  zelbmodMatrixL FuncInputsReady;
  zelbmodVarS FuncInputsChanged;
  zelbmodVarI WorkModeVar;
  zelbmodVarI ScanPassVar;
  zelbmodVarL ResultsValid;
  zelbmodVarL AllInputsReady;
  zelbmodVarL SearchFinished;
  zelbmodVarL SearchFailed;
  zelbmodVarS FinishedSignal;
  zelbmodVarS StartedSignal;
  zelbmodVarD SearchTime;
  zelbmodVarC FuncIn;
  zelbmodVarC FuncOut;
  zelbmodVarS InputsUpdated;
};

// The accessors of the common variables, first in every instance's list.
#define W38_ARGMAX_COMMON_ACCESSORS                                                        \
  &ArgMaxCommonVars::Start, &ArgMaxCommonVars::Ready, &ArgMaxCommonVars::unused2,          \
      &ArgMaxCommonVars::unused3, &ArgMaxCommonVars::Start_cmd,                            \
      &ArgMaxCommonVars::ForceRestart, &ArgMaxCommonVars::FuncInputsReady,                 \
      &ArgMaxCommonVars::FuncInputsChanged, &ArgMaxCommonVars::WorkModeVar,                \
      &ArgMaxCommonVars::ScanPassVar, &ArgMaxCommonVars::ResultsValid,                     \
      &ArgMaxCommonVars::AllInputsReady, &ArgMaxCommonVars::SearchFinished,                \
      &ArgMaxCommonVars::SearchFailed, &ArgMaxCommonVars::FinishedSignal,                  \
      &ArgMaxCommonVars::StartedSignal, &ArgMaxCommonVars::SearchTime,                     \
      &ArgMaxCommonVars::FuncIn, &ArgMaxCommonVars::FuncOut, &ArgMaxCommonVars::InputsUpdated
