#pragma once
// ArgMax instance 5: maximises the centre's objective over gamma for the
// input lambda and the function-valued input yz (the agent's answer as a
// table); one output table, the value over gamma.
#include "blocks/argmax/argmax_block.h"
#include "blocks/argmax/instance_tables.h"
#include "blocks/argmax/argmax_vars.h"
#include "blocks/argmax/variants/function_input.h"
#include "framework/variables.h"
#include "instances/argmax5/formula.h"
#include "instances/argmax5/function_text.h"

// At namespace scope: the framework takes the signature's layout at compile
// time.
constexpr char kArgMax5Signature[] = "{SSHHSSMLSIILLLLSSDCCSSDDDDMDMDMDDMDDMDD}";

// The block variables in signature order: accessor class, name, host cell
// offset.
#define W38_ARGMAX5_VARIABLES(X)       \
  W38_ARGMAX_COMMON_VARIABLES(X)       \
  X(zelbmodVarS, yz_updated, 42)       \
  X(zelbmodVarD, gamma_min, 43)        \
  X(zelbmodVarD, gamma_max, 51)        \
  X(zelbmodVarD, gamma_step, 59)       \
  X(zelbmodVarD, lambda, 67)           \
  X(zelbmodMatrixD, yz, 75)            \
  X(zelbmodMatrixD, MaxValueTable, 83) \
  X(zelbmodMatrixD, MaximaMatrix, 91)  \
  X(zelbmodVarD, Progress, 99)         \
  X(zelbmodMatrixD, MaximaGamma, 107)  \
  X(zelbmodVarD, FirstMaxGamma, 115)   \
  X(zelbmodMatrixD, MaximaValue, 123)  \
  X(zelbmodVarD, FirstMaxValue, 131)

struct ArgMax5Instance {
  static constexpr const char* kSignature = kArgMax5Signature;
  static constexpr const char* kModelName = "OkvW38Mk2ArgMax5.mdl";
  static constexpr const char* kFunctionTitle = argmax5::kFunctionTitle;
  static constexpr auto& BuiltInFunctionText = argmax5::kBuiltInFunctionText;

  struct Vars {
    ZELBMOD_VARIABLES(Vars, W38_ARGMAX5_VARIABLES);
  };

  typedef argmax5::FormulaArgs FormulaArgs;
  static double UserFormula(FormulaArgs* args) { return argmax5::UserFormula(args); }

  static constexpr ArgMaxParamSpec<Vars, FormulaArgs> kParams[] = {
      {"gamma", &Vars::gamma_min, &Vars::gamma_max, &Vars::gamma_step, &FormulaArgs::gamma,
       &Vars::MaximaGamma, &Vars::FirstMaxGamma},
  };
  static constexpr ArgMaxValueSpec<Vars> kValue = {&Vars::MaximaValue, &Vars::FirstMaxValue};
  static constexpr ArgMaxInputSpec<Vars, FormulaArgs> kInputs[] = {
      {"lambda", &Vars::lambda, &FormulaArgs::lambda},
  };
  static constexpr ArgMaxFunctionInputSpec<Vars, FormulaArgs> kFunctionInputs[] = {
      {"yz", &Vars::yz, &Vars::yz_updated, &FormulaArgs::yz},
  };
  // The value over gamma: rows of gamma, value.
  static constexpr ArgMaxTableSpec kTables[] = {{0, 2, true}};
  static constexpr ArgMaxLinkSpec<Vars> kLinks[] = {
      {0, &Vars::MaxValueTable, nullptr, 1, 1},
  };
};

typedef ArgMaxBlock<ArgMax5Instance> ArgMax5Block;
