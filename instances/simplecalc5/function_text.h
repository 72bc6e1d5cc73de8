#pragma once
// The user function of instance 5 as a function text, as it travels between
// blocks and to the tool library, and the title of its main function.

namespace simplecalc5 {

inline constexpr char kFunctionTitle[] = "Целевая функция центра";

inline constexpr char kBuiltInFunctionText[] =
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

static_assert(sizeof(kBuiltInFunctionText) - 1 == 265,
              "the function text is 265 bytes in the host's code page");

}  // namespace simplecalc5
