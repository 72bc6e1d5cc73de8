#pragma once
// The user function of instance 4 as a function text, as it travels between
// blocks and to the tool library, and the title of its main function. The
// SimpleCalc instance of the same function carries this very text.

namespace argmax4 {

inline constexpr char kFunctionTitle[] = "Целевая функция агента";

inline constexpr char kBuiltInFunctionText[] =
    "V gamma V 0\n"
    "V r V 0\n"
    "V y V 0\n"
    "F\n"
    "TЦелевая функция агента\n"
    "X\n"
    "C\n"
    "|return _f_Sigma(y,gamma)-_f_C(y,r);\n"
    "{Sigma\n"
    "TФункция стимулирования\n"
    "X\n"
    "P V y\n"
    "P V gamma\n"
    "|return y*gamma;\n"
    "}\n"
    "{C\n"
    "TФункция затрат\n"
    "X\n"
    "P V y\n"
    "P V r\n"
    "|return y*y/(2.0*r);\n"
    "}\n"
    "}\n"
    "#ORDER#\n"
    "y\n"
    "gamma\n"
    "r";

static_assert(sizeof(kBuiltInFunctionText) - 1 == 238,
              "the function text is 238 bytes in the host's code page");

}  // namespace argmax4
