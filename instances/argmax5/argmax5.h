#pragma once
// ArgMax instance 5: maximises the centre's objective over gamma for the
// input lambda and the function-valued input yz (the agent's answer as a
// table); one output table, the value over gamma.
#include <cstdint>
#include <tuple>

#include "blocks/argmax/argmax_block.h"
#include "blocks/argmax/instance_tables.h"
#include "blocks/argmax/argmax_vars.h"
#include "blocks/argmax/variants/function_input.h"
#include "framework/accessors.h"
#include "framework/signature.h"
#include "instances/argmax5/formula.h"
#include "instances/argmax5/function_text.h"

// At namespace scope: the framework takes the signature's layout at compile
// time.
constexpr char kArgMax5Signature[] = "{SSHHSSMLSIILLLLSSDCCSSDDDDMDMDMDDMDDMDD}";

struct ArgMax5Instance {
  static constexpr int kParamCount = 1;
  static constexpr int kInputCount = 1;
  static constexpr int kFunctionInputCount = 1;
  static constexpr int kTableCount = 1;
  static constexpr int kLinkCount = 1;

  static constexpr const char* kSignature = kArgMax5Signature;
  static constexpr const char* kModelName = "OkvW38Mk2ArgMax5.mdl";
  static constexpr const char* kTemplatePath = "$ZELINCLUDE$\\ZelW38Mk2\\OkvW38Mk2ArgMax.mdl";
  static constexpr const char* kFunctionTitle = argmax5::kFunctionTitle;

  // The function text as it travels between blocks and to the tool library.
  static constexpr const char (&BuiltInFunctionText)[sizeof argmax5::kBuiltInFunctionText] =
      argmax5::kBuiltInFunctionText;

  // The block variables, in signature order.
  struct Vars : ArgMaxCommonVars {
    zelbmodVarS yz_updated;
    zelbmodVarD gamma_min;
    zelbmodVarD gamma_max;
    zelbmodVarD gamma_step;
    zelbmodVarD lambda;
    zelbmodMatrixD yz;
    zelbmodMatrixD MaxValueTable;
    zelbmodMatrixD MaximaMatrix;
    zelbmodVarD Progress;
    zelbmodMatrixD MaximaGamma;
    zelbmodVarD FirstMaxGamma;
    zelbmodMatrixD MaximaValue;
    zelbmodVarD FirstMaxValue;
  };

  static constexpr auto kAccessors = std::make_tuple(
      W38_ARGMAX_COMMON_ACCESSORS, &Vars::yz_updated, &Vars::gamma_min, &Vars::gamma_max,
      &Vars::gamma_step, &Vars::lambda, &Vars::yz, &Vars::MaxValueTable, &Vars::MaximaMatrix,
      &Vars::Progress, &Vars::MaximaGamma, &Vars::FirstMaxGamma, &Vars::MaximaValue,
      &Vars::FirstMaxValue);

  typedef argmax5::FormulaArgs FormulaArgs;
  static double UserFormula(FormulaArgs* args) { return argmax5::UserFormula(args); }

  static constexpr ArgMaxParamSpec<Vars, FormulaArgs> kParams[kParamCount] = {
      {"gamma", &Vars::gamma_min, &Vars::gamma_max, &Vars::gamma_step, &FormulaArgs::gamma,
       &Vars::MaximaGamma, &Vars::FirstMaxGamma},
  };
  static constexpr ArgMaxValueSpec<Vars> kValue = {&Vars::MaximaValue, &Vars::FirstMaxValue};
  static constexpr ArgMaxInputSpec<Vars, FormulaArgs> kInputs[kInputCount] = {
      {"lambda", &Vars::lambda, &FormulaArgs::lambda},
  };
  static constexpr ArgMaxFunctionInputSpec<Vars, FormulaArgs>
      kFunctionInputs[kFunctionInputCount] = {
          {"yz", &Vars::yz, &Vars::yz_updated, &FormulaArgs::yz},
      };
  // The value over gamma: rows of gamma, value.
  static constexpr ArgMaxTableSpec kTables[kTableCount] = {{0, 2, true}};
  static constexpr ArgMaxLinkSpec<Vars> kLinks[kLinkCount] = {
      {0, &Vars::MaxValueTable, nullptr, 1, 1},
  };
};

namespace argmax5 {
// The packed variable area the host lays out for this signature.
constexpr uint32_t kVarOffsets[] = {0,  1,  2,  4,  6,  7,  8,  16, 17, 21, 25,
                                    26, 27, 28, 29, 30, 31, 39, 40, 41, 42, 43,
                                    51, 59, 67, 75, 83, 91, 99, 107, 115, 123, 131};
constexpr bool LayoutMatches() {
  constexpr auto layout = zelbmodSignatureLayout<kArgMax5Signature>::value;
  for (int k = 0; k < 33; ++k)
    if (layout.offset[k] != kVarOffsets[k]) return false;
  return true;
}
}  // namespace argmax5
static_assert(zelbmodSignatureLayout<kArgMax5Signature>::count == 33, "33 variables");
static_assert(zelbmodSignatureLayout<kArgMax5Signature>::value.areaSize == 139,
              "a variable area of 139 bytes");
static_assert(argmax5::LayoutMatches(), "the host's cell offsets");

typedef ArgMaxBlock<ArgMax5Instance> ArgMax5Block;
