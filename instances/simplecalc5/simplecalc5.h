/*
 * Supplies SimpleCalcBlock with instance 5's model name, third argument name, function text and
 * title, and compiled formula, all taken from the simplecalc5 namespace.
 */
#pragma once
// SimpleCalc instance 5: the centre's objective of y, gamma and lambda.
#include "blocks/simplecalc/simplecalc_block.h"
#include "instances/simplecalc5/formula.h"
#include "instances/simplecalc5/function_text.h"

struct SimpleCalc5Instance {
  static constexpr const char* kModelName = "OkvW38Mk2SimpleCalc5.mdl";
  // Matches the third name after #ORDER# and the third field of FormulaArgs.
  static constexpr const char* kThirdArgName = "lambda";
  static constexpr const char* kFunctionTitle = simplecalc5::kFunctionTitle;
  static constexpr auto& BuiltInFunctionText = simplecalc5::kBuiltInFunctionText;

  typedef simplecalc5::FormulaArgs FormulaArgs;
  static double UserFormula(const FormulaArgs* args) { return simplecalc5::UserFormula(args); }
};

typedef SimpleCalcBlock<SimpleCalc5Instance> SimpleCalc5Block;
