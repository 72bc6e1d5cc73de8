#pragma once
// SimpleCalc instance 4: the agent's objective of y, gamma and r, the same
// function text and compiled formula as ArgMax instance 4.
#include "blocks/simplecalc/simplecalc_block.h"
#include "instances/argmax4/formula.h"
#include "instances/argmax4/function_text.h"

struct SimpleCalc4Instance {
  static constexpr const char* kModelName = "OkvW38Mk2SimpleCalc4.mdl";
  static constexpr const char* kThirdArgName = "r";
  static constexpr const char* kFunctionTitle = argmax4::kFunctionTitle;
  static constexpr auto& BuiltInFunctionText = argmax4::kBuiltInFunctionText;

  typedef argmax4::FormulaArgs FormulaArgs;
  static double UserFormula(const FormulaArgs* args) { return argmax4::UserFormula(args); }
};

typedef SimpleCalcBlock<SimpleCalc4Instance> SimpleCalc4Block;
