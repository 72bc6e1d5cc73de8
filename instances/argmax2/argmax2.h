#pragma once
// ArgMax instance 2: maximises the agent's objective over y for the inputs
// gamma and r, with instance 4's function; instead of an arg-max table a
// direct output table: the objective itself along the grid of y.
#include "blocks/argmax/argmax_block.h"
#include "blocks/argmax/instance_tables.h"
#include "blocks/argmax/argmax_vars.h"
#include "framework/variables.h"
#include "instances/argmax4/formula.h"
#include "instances/argmax4/function_text.h"

// At namespace scope: the framework takes the signature's layout at compile
// time.
constexpr char kArgMax2Signature[] = "{SSHHSSMLSIILLLLSSDCCSDDDDDMDLMDDMDDMDD}";

// The block variables in signature order: accessor class, name, host cell
// offset.
#define W38_ARGMAX2_VARIABLES(X)         \
  W38_ARGMAX_COMMON_VARIABLES(X)         \
  X(zelbmodVarD, y_min, 42)              \
  X(zelbmodVarD, y_max, 50)              \
  X(zelbmodVarD, y_step, 58)             \
  X(zelbmodVarD, gamma, 66)              \
  X(zelbmodVarD, r, 74)                  \
  X(zelbmodMatrixD, DirectTable, 82)     \
  X(zelbmodVarL, DirectTableWritten, 90) \
  X(zelbmodMatrixD, MaximaMatrix, 91)    \
  X(zelbmodVarD, Progress, 99)           \
  X(zelbmodMatrixD, MaximaY, 107)        \
  X(zelbmodVarD, FirstMaxY, 115)         \
  X(zelbmodMatrixD, MaximaValue, 123)    \
  X(zelbmodVarD, FirstMaxValue, 131)

struct ArgMax2Instance {
  static constexpr const char* kSignature = kArgMax2Signature;
  static constexpr const char* kModelName = "OkvW38Mk2ArgMax2.mdl";
  static constexpr const char* kFunctionTitle = argmax4::kFunctionTitle;
  static constexpr auto& BuiltInFunctionText = argmax4::kBuiltInFunctionText;

  struct Vars {
    ZELBMOD_VARIABLES(Vars, W38_ARGMAX2_VARIABLES);
  };

  typedef argmax4::FormulaArgs FormulaArgs;
  static double UserFormula(const FormulaArgs* args) { return argmax4::UserFormula(args); }

  static constexpr ArgMaxParamSpec<Vars, FormulaArgs> kParams[] = {
      {"y", &Vars::y_min, &Vars::y_max, &Vars::y_step, &FormulaArgs::y, &Vars::MaximaY,
       &Vars::FirstMaxY},
  };
  static constexpr ArgMaxValueSpec<Vars> kValue = {&Vars::MaximaValue, &Vars::FirstMaxValue};
  static constexpr ArgMaxInputSpec<Vars, FormulaArgs> kInputs[] = {
      {"gamma", &Vars::gamma, &FormulaArgs::gamma},
      {"r", &Vars::r, &FormulaArgs::r},
  };
  // The direct table over y: one value per row, f at that y.
  static constexpr ArgMaxTableSpec kTables[] = {{0, 1, false}};
  static constexpr ArgMaxLinkSpec<Vars> kLinks[] = {
      {0, &Vars::DirectTable, &Vars::DirectTableWritten, 1, 0},
  };
};

typedef ArgMaxBlock<ArgMax2Instance> ArgMax2Block;
