// The data of argmax4-model: its function text as the host's code page
// holds it, and its compiled formula.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "instances/argmax4/argmax4.h"
#include "instances/argmax4/formula.h"

namespace {

std::vector<std::string> Lines(const char* text) {
  std::vector<std::string> lines;
  std::string line;
  for (const char* p = text; *p; ++p) {
    if (*p == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += *p;
    }
  }
  lines.push_back(line);
  return lines;
}

TEST(ArgMax4Instance, FunctionTextIsTheHostsCodePageBytes) {
  const char* text = ArgMax4Instance::BuiltInFunctionText;
  EXPECT_EQ(std::strlen(text), 238u);
  const std::vector<std::string> lines = Lines(text);
  ASSERT_EQ(lines.size(), 27u);
  EXPECT_EQ(lines[0], "V gamma V 0");
  EXPECT_EQ(lines[7], "|return _f_Sigma(y,gamma)-_f_C(y,r);");
  EXPECT_EQ(lines[20], "|return y*y/(2.0*r);");
  EXPECT_EQ(lines[23], "#ORDER#");
  EXPECT_EQ(lines[26], "r");
  EXPECT_EQ(text[237], 'r');
  // "TЦелевая функция агента" in cp1251: one byte per letter.
  const unsigned char title[] = {'T', 0xD6, 0xE5, 0xEB, 0xE5, 0xE2, 0xE0, 0xFF, ' ', 0xF4,
                                 0xF3, 0xED, 0xEA, 0xF6, 0xE8, 0xFF, ' ', 0xE0, 0xE3, 0xE5,
                                 0xED, 0xF2, 0xE0};
  EXPECT_EQ(lines[4], std::string(reinterpret_cast<const char*>(title), sizeof title));
  EXPECT_EQ(std::string("T") + ArgMax4Instance::kFunctionTitle, lines[4]);
}

TEST(ArgMax4Instance, FormulaFollowsItsOrderOfEvaluation) {
  using argmax4::FormulaArgs;
  EXPECT_EQ(argmax4::_f_Sigma(2.0, 3.0), 6.0);
  EXPECT_EQ(argmax4::_f_C(2.0, 1.0), 2.0);
  FormulaArgs a{2.0, 3.0, 1.0};
  EXPECT_EQ(argmax4::UserFormula(&a), 4.0);

  FormulaArgs zero{0.0, 1.5, 0.0};
  EXPECT_TRUE(std::isnan(argmax4::_f_C(0.0, 0.0)));
  EXPECT_TRUE(std::isnan(argmax4::UserFormula(&zero)));
  FormulaArgs plusZero{1.0, 1.5, +0.0};
  EXPECT_EQ(argmax4::UserFormula(&plusZero), -INFINITY);
  FormulaArgs minusZero{1.0, 1.5, -0.0};
  EXPECT_EQ(argmax4::UserFormula(&minusZero), INFINITY);

  // The square first, then the doubled r, then the quotient.
  FormulaArgs order{0.1, 0.0, 0.3};
  const double square = 0.1 * 0.1;
  const double doubled = 0.3 * 2.0;
  EXPECT_EQ(argmax4::UserFormula(&order), 0.0 - square / doubled);
}

}  // namespace
