#pragma once
// SimpleCalc instance 5: the centre's objective of y, gamma and lambda.
#include "blocks/simplecalc/simplecalc_block.h"
#include "instances/simplecalc5/formula.h"

struct SimpleCalc5Instance {
  static constexpr const char* kModelName = "OkvW38Mk2SimpleCalc5.mdl";
  static constexpr const char* kThirdArgName = "lambda";
  static constexpr const char* kFunctionTitle = "Целевая функция центра";

  // The function text as it travels between blocks and to the tool library.
  static constexpr char BuiltInFunctionText[] =
      "V gamma V 0\n"
      "V lambda V 0\n"
      "V y V 0\n"
      "F\n"
      "TЦелевая функция центра\n"
      "X\n"
      "C\n"
      "|return _f_H(y,lambda)-_f_Sigma(y,gamma);\n"
      "{Sigma\n"
      "TФункция стимулирования\n"
      "X\n"
      "P V y\n"
      "P V gamma\n"
      "|return y*gamma;\n"
      "}\n"
      "{H\n"
      "TФункция дохода центра\n"
      "X\n"
      "P V y\n"
      "P V lambda\n"
      "|return y*lambda; //\n"
      "}\n"
      "}\n"
      "#ORDER#\n"
      "y\n"
      "gamma\n"
      "lambda";

  typedef simplecalc5::FormulaArgs FormulaArgs;
  static double UserFormula(const FormulaArgs* args) { return simplecalc5::UserFormula(args); }
};

static_assert(sizeof(SimpleCalc5Instance::BuiltInFunctionText) - 1 == 265,
              "the function text is 265 bytes in the host's code page");

typedef SimpleCalcBlock<SimpleCalc5Instance> SimpleCalc5Block;
