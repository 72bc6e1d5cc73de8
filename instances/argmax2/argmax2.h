#pragma once
// ArgMax instance 2: maximises the agent's objective over y for the inputs
// gamma and r, with instance 4's function; instead of an arg-max table a
// direct output table: the objective itself along the grid of y.
#include <cstdint>
#include <tuple>

#include "blocks/argmax/argmax_block.h"
#include "blocks/argmax/instance_tables.h"
#include "blocks/argmax/argmax_vars.h"
#include "framework/accessors.h"
#include "framework/signature.h"
#include "instances/argmax4/formula.h"
#include "instances/argmax4/function_text.h"

// At namespace scope: the framework takes the signature's layout at compile
// time.
constexpr char kArgMax2Signature[] = "{SSHHSSMLSIILLLLSSDCCSDDDDDMDLMDDMDDMDD}";

struct ArgMax2Instance {
  static constexpr int kParamCount = 1;
  static constexpr int kInputCount = 2;
  static constexpr int kTableCount = 1;
  static constexpr int kLinkCount = 1;

  static constexpr const char* kSignature = kArgMax2Signature;
  static constexpr const char* kModelName = "OkvW38Mk2ArgMax2.mdl";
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
    zelbmodVarD gamma;
    zelbmodVarD r;
    zelbmodMatrixD DirectTable;
    zelbmodVarL DirectTableWritten;
    zelbmodMatrixD MaximaMatrix;
    zelbmodVarD Progress;
    zelbmodMatrixD MaximaY;
    zelbmodVarD FirstMaxY;
    zelbmodMatrixD MaximaValue;
    zelbmodVarD FirstMaxValue;
  };

  static constexpr auto kAccessors = std::make_tuple(
      W38_ARGMAX_COMMON_ACCESSORS, &Vars::y_min, &Vars::y_max, &Vars::y_step, &Vars::gamma,
      &Vars::r, &Vars::DirectTable, &Vars::DirectTableWritten, &Vars::MaximaMatrix,
      &Vars::Progress, &Vars::MaximaY, &Vars::FirstMaxY, &Vars::MaximaValue,
      &Vars::FirstMaxValue);

  typedef argmax4::FormulaArgs FormulaArgs;
  static double UserFormula(const FormulaArgs* args) { return argmax4::UserFormula(args); }

  static constexpr ArgMaxParamSpec<Vars, FormulaArgs> kParams[kParamCount] = {
      {"y", &Vars::y_min, &Vars::y_max, &Vars::y_step, &FormulaArgs::y, &Vars::MaximaY,
       &Vars::FirstMaxY},
  };
  static constexpr ArgMaxValueSpec<Vars> kValue = {&Vars::MaximaValue, &Vars::FirstMaxValue};
  static constexpr ArgMaxInputSpec<Vars, FormulaArgs> kInputs[kInputCount] = {
      {"gamma", &Vars::gamma, &FormulaArgs::gamma},
      {"r", &Vars::r, &FormulaArgs::r},
  };
  // The direct table over y: one value per row, f at that y.
  static constexpr ArgMaxTableSpec kTables[kTableCount] = {{0, 1, false}};
  static constexpr ArgMaxLinkSpec<Vars> kLinks[kLinkCount] = {
      {0, &Vars::DirectTable, &Vars::DirectTableWritten, 1, 0},
  };
};

namespace argmax2 {
// The packed variable area the host lays out for this signature.
constexpr uint32_t kVarOffsets[] = {0,  1,  2,  4,  6,  7,  8,  16, 17, 21, 25,
                                    26, 27, 28, 29, 30, 31, 39, 40, 41, 42, 50,
                                    58, 66, 74, 82, 90, 91, 99, 107, 115, 123, 131};
constexpr bool LayoutMatches() {
  constexpr auto layout = zelbmodSignatureLayout<kArgMax2Signature>::value;
  for (int k = 0; k < 33; ++k)
    if (layout.offset[k] != kVarOffsets[k]) return false;
  return true;
}
}  // namespace argmax2
static_assert(zelbmodSignatureLayout<kArgMax2Signature>::count == 33, "33 variables");
static_assert(zelbmodSignatureLayout<kArgMax2Signature>::value.areaSize == 139,
              "a variable area of 139 bytes");
static_assert(argmax2::LayoutMatches(), "the host's cell offsets");

typedef ArgMaxBlock<ArgMax2Instance> ArgMax2Block;
