#pragma once
// ArgMax instance 4: maximises the agent's objective over y and gamma for
// the input r; one output table, the arg max over gamma.
#include <tuple>

#include "blocks/argmax/argmax_block.h"
#include "blocks/argmax/instance_tables.h"
#include "blocks/argmax/argmax_vars.h"
#include "framework/accessors.h"
#include "instances/argmax4/formula.h"
#include "instances/argmax4/function_text.h"

// At namespace scope: the framework takes the signature's layout at compile
// time, and the address of a class-member array is no constant under the
// undefined-behaviour sanitizer.
constexpr char kArgMax4Signature[] = "{SSHHSSMLSIILLLLSSDCCSDDDDDDDMDMDMDDMDDMDDMDD}";

struct ArgMax4Instance {
  static constexpr int kParamCount = 2;
  static constexpr int kInputCount = 1;
  static constexpr int kTableCount = 1;
  static constexpr int kLinkCount = 2;

  static constexpr const char* kSignature = kArgMax4Signature;
  static constexpr const char* kModelName = "OkvW38Mk2ArgMax4.mdl";
  static constexpr const char* kTemplatePath = "$ZELINCLUDE$\\ZelW38Mk2\\OkvW38Mk2ArgMax.mdl";
  static constexpr const char* kFunctionTitle = argmax4::kFunctionTitle;

  // The function text as it travels between blocks and to the tool library.
  static constexpr const char (&BuiltInFunctionText)[sizeof argmax4::kBuiltInFunctionText] =
      argmax4::kBuiltInFunctionText;

  // The block variables, in signature order.
  struct Vars : ArgMaxCommonVars {
    zelbmodVarD y_min;
    zelbmodVarD y_max;
    zelbmodVarD y_step;
    zelbmodVarD gamma_min;
    zelbmodVarD gamma_max;
    zelbmodVarD gamma_step;
    zelbmodVarD r;
    zelbmodMatrixD ArgMaxTable;
    zelbmodMatrixD MaxValueTable;
    zelbmodMatrixD MaximaMatrix;
    zelbmodVarD Progress;
    zelbmodMatrixD MaximaY;
    zelbmodVarD FirstMaxY;
    zelbmodMatrixD MaximaGamma;
    zelbmodVarD FirstMaxGamma;
    zelbmodMatrixD MaximaValue;
    zelbmodVarD FirstMaxValue;
  };

  static constexpr auto kAccessors = std::make_tuple(
      W38_ARGMAX_COMMON_ACCESSORS, &Vars::y_min, &Vars::y_max, &Vars::y_step, &Vars::gamma_min,
      &Vars::gamma_max, &Vars::gamma_step, &Vars::r, &Vars::ArgMaxTable, &Vars::MaxValueTable,
      &Vars::MaximaMatrix, &Vars::Progress, &Vars::MaximaY, &Vars::FirstMaxY, &Vars::MaximaGamma,
      &Vars::FirstMaxGamma, &Vars::MaximaValue, &Vars::FirstMaxValue);

  typedef argmax4::FormulaArgs FormulaArgs;
  static double UserFormula(const FormulaArgs* args) { return argmax4::UserFormula(args); }

  static constexpr ArgMaxParamSpec<Vars, FormulaArgs> kParams[kParamCount] = {
      {"y", &Vars::y_min, &Vars::y_max, &Vars::y_step, &FormulaArgs::y, &Vars::MaximaY,
       &Vars::FirstMaxY},
      {"gamma", &Vars::gamma_min, &Vars::gamma_max, &Vars::gamma_step, &FormulaArgs::gamma,
       &Vars::MaximaGamma, &Vars::FirstMaxGamma},
  };
  static constexpr ArgMaxValueSpec<Vars> kValue = {&Vars::MaximaValue, &Vars::FirstMaxValue};
  static constexpr ArgMaxInputSpec<Vars, FormulaArgs> kInputs[kInputCount] = {
      {"r", &Vars::r, &FormulaArgs::r},
  };
  // Arg max over gamma: rows of y, gamma, value.
  static constexpr ArgMaxTableSpec kTables[kTableCount] = {{1, 3, true}};
  static constexpr ArgMaxLinkSpec<Vars> kLinks[kLinkCount] = {
      {0, &Vars::ArgMaxTable, nullptr, 1, 0},
      {0, &Vars::MaxValueTable, nullptr, 1, 2},
  };
};

static_assert(sizeof(ArgMax4Instance::BuiltInFunctionText) - 1 == 238,
              "the function text is 238 bytes in the host's code page");

typedef ArgMaxBlock<ArgMax4Instance> ArgMax4Block;
