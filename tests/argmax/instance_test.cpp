// The data of argmax4-model: its function text as the host's code page
// holds it, its compiled formula, and the checks of its tables against its
// variable list.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "instances/argmax4/argmax4.h"
#include "blocks/argmax/instance_tables.h"
#include "instances/argmax4/formula.h"

namespace {

// Splits at each '\n' with no trimming, and keeps the piece after the last newline even when it is
// empty, so the count is newlines plus one: "a\nb" gives {"a", "b"} and "a\n" gives {"a", ""}.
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

// The text is checked as raw bytes: its length, its 27 lines (so 26 newlines), chosen lines, and
// its last byte.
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
  // Index 237 is the last of the 238 bytes, so the text ends in 'r' with no newline after it; a
  // trailing newline would also have made a 28th, empty line.
  EXPECT_EQ(text[237], 'r');
  // "TЦелевая функция агента" in cp1251: one byte per letter.
  const unsigned char title[] = {'T', 0xD6, 0xE5, 0xEB, 0xE5, 0xE2, 0xE0, 0xFF, ' ', 0xF4,
                                 0xF3, 0xED, 0xEA, 0xF6, 0xE8, 0xFF, ' ', 0xE0, 0xE3, 0xE5,
                                 0xED, 0xF2, 0xE0};
  // The title line is compared byte for byte against the table, with no conversion between
  // encodings.
  EXPECT_EQ(lines[4], std::string(reinterpret_cast<const char*>(title), sizeof title));
  // kFunctionTitle holds the title without the leading 'T' that the line carries.
  EXPECT_EQ(std::string("T") + ArgMax4Instance::kFunctionTitle, lines[4]);
}

TEST(ArgMax4Instance, FormulaFollowsItsOrderOfEvaluation) {
  using argmax4::FormulaArgs;
  // Worked: _f_Sigma(2, 3) = 6 and _f_C(2, 1) = 2, so the formula at y = 2, gamma = 3, r = 1 gives
  // 6 - 2 = 4, matching the return line of the text.
  EXPECT_EQ(argmax4::_f_Sigma(2.0, 3.0), 6.0);
  EXPECT_EQ(argmax4::_f_C(2.0, 1.0), 2.0);
  FormulaArgs a{2.0, 3.0, 1.0};
  EXPECT_EQ(argmax4::UserFormula(&a), 4.0);

  // With y = 0 and r = 0, _f_C divides 0 by 0; the NaN carries through the whole formula.
  FormulaArgs zero{0.0, 1.5, 0.0};
  EXPECT_TRUE(std::isnan(argmax4::_f_C(0.0, 0.0)));
  EXPECT_TRUE(std::isnan(argmax4::UserFormula(&zero)));
  // The sign of a zero r decides the infinity: 1 / (2 * +0) is +inf, so the value is -inf, while
  // -0 gives the opposite sign.
  FormulaArgs plusZero{1.0, 1.5, +0.0};
  EXPECT_EQ(argmax4::UserFormula(&plusZero), -INFINITY);
  FormulaArgs minusZero{1.0, 1.5, -0.0};
  EXPECT_EQ(argmax4::UserFormula(&minusZero), INFINITY);

  // The square first, then the doubled r, then the quotient.
  FormulaArgs order{0.1, 0.0, 0.3};
  // EXPECT_EQ compares bits, so the formula must round in this same order, square over doubled r;
  // gamma = 0 makes _f_Sigma 0.
  const double square = 0.1 * 0.1;
  const double doubled = 0.3 * 2.0;
  EXPECT_EQ(argmax4::UserFormula(&order), 0.0 - square / doubled);
}

// ---- the tables against the variable list ------------------------------------

TEST(ArgMaxTables, NamesCompareWholeAndCaseFoldedOnlyWhenAsked) {
  struct Case {
    const char* name;
    const char* head;
    const char* tail;
    bool foldCase;
    bool is;
  } cases[] = {
      {"y_min", "y", "_min", false, true},     {"y_max", "y", "_min", false, false},
      {"y_minimum", "y", "_min", false, false}, {"y_mi", "y", "_min", false, false},
      {"gamma_min", "y", "_min", false, false}, {"MaximaGamma", "Maxima", "gamma", true, true},
      {"MaximaGamma", "Maxima", "gamma", false, false}, {"r", "r", "", false, true},
      {nullptr, "r", "", false, false},         {"r", nullptr, "", false, false},
  };
  for (const Case& c : cases) {
    // Per the cases, the name must be exactly head followed by tail; a prefix or a longer name
    // fails, case folds only when foldCase is set, a null name or head is false, and an empty tail
    // matches the head alone.
    EXPECT_EQ(W38_NameIs(c.name, c.head, c.tail, c.foldCase), c.is)
        << (c.name ? c.name : "null") << " " << (c.head ? c.head : "null") << c.tail;
  }
}

// argmax4-model's tables, each with one slip that compiles as a table but
// would bind the wrong variable, or none. The block refuses every one of
// them (W38_ArgMaxInstanceCheck); here the predicates tell which check.
using V = ArgMax4Instance::Vars;
using A = ArgMax4Instance::FormulaArgs;

// y's minimum and maximum are bound the wrong way round.
struct SwappedRange : ArgMax4Instance {
  static constexpr ArgMaxParamSpec<V, A> kParams[] = {
      {"y", &V::y_max, &V::y_min, &V::y_step, &A::y, &V::MaximaY, &V::FirstMaxY},
      {"gamma", &V::gamma_min, &V::gamma_max, &V::gamma_step, &A::gamma, &V::MaximaGamma,
       &V::FirstMaxGamma},
  };
};
// y's maxima column is bound to MaximaGamma, which gamma's entry also uses.
struct OtherParamsMaxima : ArgMax4Instance {
  static constexpr ArgMaxParamSpec<V, A> kParams[] = {
      {"y", &V::y_min, &V::y_max, &V::y_step, &A::y, &V::MaximaGamma, &V::FirstMaxY},
      {"gamma", &V::gamma_min, &V::gamma_max, &V::gamma_step, &A::gamma, &V::MaximaGamma,
       &V::FirstMaxGamma},
  };
};
// y has no formula argument to write its value into.
struct ParamWithoutArgument : ArgMax4Instance {
  static constexpr ArgMaxParamSpec<V, A> kParams[] = {
      {"y", &V::y_min, &V::y_max, &V::y_step, nullptr, &V::MaximaY, &V::FirstMaxY},
      {"gamma", &V::gamma_min, &V::gamma_max, &V::gamma_step, &A::gamma, &V::MaximaGamma,
       &V::FirstMaxGamma},
  };
};
struct ValueOfAParam : ArgMax4Instance {
  // The value's first maximum is bound to FirstMaxY, a parameter's variable.
  static constexpr ArgMaxValueSpec<V> kValue = {&V::MaximaValue, &V::FirstMaxY};
};
struct NullInput : ArgMax4Instance {
  static constexpr ArgMaxInputSpec<V, A> kInputs[] = {{"r", nullptr, &A::r}};
};
struct InputOfAnotherName : ArgMax4Instance {
  // The input named "r" is bound to y_step.
  static constexpr ArgMaxInputSpec<V, A> kInputs[] = {{"r", &V::y_step, &A::r}};
};
struct WideTable : ArgMax4Instance {
  // Width 4 where the checks accept width 3.
  static constexpr ArgMaxTableSpec kTables[] = {{1, 4, true}};
};
struct TableOverNoParam : ArgMax4Instance {
  // argParam 2 where only parameters 0 and 1 exist.
  static constexpr ArgMaxTableSpec kTables[] = {{2, 3, true}};
};
// Three links with two initialisers: the third is zero-filled.
struct ZeroFilledLink : ArgMax4Instance {
  // The third element is value-initialised: its pointers are null and its numbers zero.
  static constexpr ArgMaxLinkSpec<V> kLinks[3] = {
      {0, &V::ArgMaxTable, nullptr, 1, 0},
      {0, &V::MaxValueTable, nullptr, 1, 2},
  };
};
struct LinkBeyondItsTable : ArgMax4Instance {
  static constexpr ArgMaxLinkSpec<V> kLinks[] = {{0, &V::MaxValueTable, nullptr, 1, 3}};
};
struct ForeignWrittenFlag : ArgMax4Instance {
  // ResultsValid is given as the link's written flag.
  static constexpr ArgMaxLinkSpec<V> kLinks[] = {{0, &V::ArgMaxTable, &V::ResultsValid, 1, 0}};
};

// Params, value, inputs, tables, links.
template <class Inst>
constexpr std::array<bool, 5> Checks() {
  using T = W38_ArgMaxTables<Inst>;
  // The order here is the order of the expected arrays below.
  return {T::ParamsNamed(), T::ValueNamed(), T::InputsNamed(), T::TablesFit(), T::LinksFit()};
}

TEST(ArgMaxTables, EachSlipFailsItsOwnCheck) {
  // Every slipped table must fail exactly one check and pass the other four; the unaltered
  // instance passes all five.
  constexpr bool y = true, n = false;
  struct Case {
    const char* what;
    std::array<bool, 5> checks;
    std::array<bool, 5> expected;
  } cases[] = {
      {"argmax4-model", Checks<ArgMax4Instance>(), {y, y, y, y, y}},
      {"swapped range", Checks<SwappedRange>(), {n, y, y, y, y}},
      {"other param's maxima", Checks<OtherParamsMaxima>(), {n, y, y, y, y}},
      {"param without argument", Checks<ParamWithoutArgument>(), {n, y, y, y, y}},
      {"value of a param", Checks<ValueOfAParam>(), {y, n, y, y, y}},
      {"null input", Checks<NullInput>(), {y, y, n, y, y}},
      {"input of another name", Checks<InputOfAnotherName>(), {y, y, n, y, y}},
      {"wide table", Checks<WideTable>(), {y, y, y, n, y}},
      {"table over no param", Checks<TableOverNoParam>(), {y, y, y, n, y}},
      {"zero-filled link", Checks<ZeroFilledLink>(), {y, y, y, y, n}},
      {"link beyond its table", Checks<LinkBeyondItsTable>(), {y, y, y, y, n}},
      {"foreign written flag", Checks<ForeignWrittenFlag>(), {y, y, y, y, n}},
  };
  for (const Case& c : cases) EXPECT_EQ(c.checks, c.expected) << c.what;
}

}  // namespace
