#pragma once
// ArgMax instance 4: maximises the agent's objective over y and gamma for
// the input r; one output table, the arg max over gamma.
#include "blocks/argmax/argmax_block.h"
#include "blocks/argmax/instance_tables.h"
#include "blocks/argmax/argmax_vars.h"
#include "framework/variables.h"
#include "instances/argmax4/formula.h"
#include "instances/argmax4/function_text.h"

// At namespace scope: the framework takes the signature's layout at compile
// time, and the address of a class-member array is no constant under the
// undefined-behaviour sanitizer.
constexpr char kArgMax4Signature[] = "{SSHHSSMLSIILLLLSSDCCSDDDDDDDMDMDMDDMDDMDDMDD}";

// The block variables in signature order: accessor class, name, host cell
// offset.
#define W38_ARGMAX4_VARIABLES(X)        \
  W38_ARGMAX_COMMON_VARIABLES(X)        \
  X(zelbmodVarD, y_min, 42)             \
  X(zelbmodVarD, y_max, 50)             \
  X(zelbmodVarD, y_step, 58)            \
  X(zelbmodVarD, gamma_min, 66)         \
  X(zelbmodVarD, gamma_max, 74)         \
  X(zelbmodVarD, gamma_step, 82)        \
  X(zelbmodVarD, r, 90)                 \
  X(zelbmodMatrixD, ArgMaxTable, 98)    \
  X(zelbmodMatrixD, MaxValueTable, 106) \
  X(zelbmodMatrixD, MaximaMatrix, 114)  \
  X(zelbmodVarD, Progress, 122)         \
  X(zelbmodMatrixD, MaximaY, 130)       \
  X(zelbmodVarD, FirstMaxY, 138)        \
  X(zelbmodMatrixD, MaximaGamma, 146)   \
  X(zelbmodVarD, FirstMaxGamma, 154)    \
  X(zelbmodMatrixD, MaximaValue, 162)   \
  X(zelbmodVarD, FirstMaxValue, 170)

struct ArgMax4Instance {
  static constexpr const char* kSignature = kArgMax4Signature;
  static constexpr const char* kModelName = "OkvW38Mk2ArgMax4.mdl";
  static constexpr const char* kFunctionTitle = argmax4::kFunctionTitle;
  static constexpr auto& BuiltInFunctionText = argmax4::kBuiltInFunctionText;

  struct Vars {
    ZELBMOD_VARIABLES(Vars, W38_ARGMAX4_VARIABLES);
  };

  typedef argmax4::FormulaArgs FormulaArgs;
  static double UserFormula(const FormulaArgs* args) { return argmax4::UserFormula(args); }

  static constexpr ArgMaxParamSpec<Vars, FormulaArgs> kParams[] = {
      {"y", &Vars::y_min, &Vars::y_max, &Vars::y_step, &FormulaArgs::y, &Vars::MaximaY,
       &Vars::FirstMaxY},
      {"gamma", &Vars::gamma_min, &Vars::gamma_max, &Vars::gamma_step, &FormulaArgs::gamma,
       &Vars::MaximaGamma, &Vars::FirstMaxGamma},
  };
  static constexpr ArgMaxValueSpec<Vars> kValue = {&Vars::MaximaValue, &Vars::FirstMaxValue};
  static constexpr ArgMaxInputSpec<Vars, FormulaArgs> kInputs[] = {
      {"r", &Vars::r, &FormulaArgs::r},
  };
  // Arg max over gamma: rows of y, gamma, value.
  static constexpr ArgMaxTableSpec kTables[] = {{1, 3, true}};
  static constexpr ArgMaxLinkSpec<Vars> kLinks[] = {
      {0, &Vars::ArgMaxTable, nullptr, 1, 0},
      {0, &Vars::MaxValueTable, nullptr, 1, 2},
  };
};

typedef ArgMaxBlock<ArgMax4Instance> ArgMax4Block;
