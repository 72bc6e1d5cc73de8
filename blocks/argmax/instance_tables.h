#pragma once
// What an ArgMax instance tells the block template about itself: its
// maximised parameters, inputs and output tables, as tables of member
// pointers into its variable accessors (Vars) and its formula argument
// record (Args).
#include <cstddef>

#include "framework/accessors.h"
#include "framework/variables.h"

// One maximised parameter: its transfer name, its three range variables,
// its place in the argument record, and its maxima vector and first-maximum
// scalar.
template <class Vars, class Args>
struct ArgMaxParamSpec {
  const char* name;
  zelbmodVarD Vars::*minVar;
  zelbmodVarD Vars::*maxVar;
  zelbmodVarD Vars::*stepVar;
  double Args::*arg;
  zelbmodMatrixD Vars::*maximaVector;
  zelbmodVarD Vars::*firstMax;
};

// One block input fed into the argument record.
template <class Vars, class Args>
struct ArgMaxInputSpec {
  const char* name;
  zelbmodVarD Vars::*var;
  double Args::*arg;
};

// The value column of the maxima: its vector and first-maximum scalar.
template <class Vars>
struct ArgMaxValueSpec {
  zelbmodMatrixD Vars::*maximaVector;
  zelbmodVarD Vars::*firstMax;
};

// One output table function: an arg-max table keeps, per grid value of its
// argument parameter, the best point (coordinates, then value: width N + 1).
struct ArgMaxTableSpec {
  int argParam;
  int width;
  bool argMax;
};

// One link of a table to an output variable, with its column pair.
template <class Vars>
struct ArgMaxLinkSpec {
  int table;
  zelbmodMatrixD Vars::*var;
  zelbmodVarL Vars::*writtenFlag;  // null for none
  int targetCol;
  int sourceCol;
};

// The number of entries of an instance table, taken from the table itself.
template <class T, size_t K>
constexpr int W38_CountOf(const T (&)[K]) {
  return static_cast<int>(K);
}

constexpr char W38_FoldCase(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// name behind its beginning part, or null when name does not begin so.
constexpr const char* W38_NameAfter(const char* name, const char* part, bool foldCase) {
  for (; *part != '\0'; ++part, ++name) {
    if (*name == '\0') return nullptr;
    if (foldCase ? W38_FoldCase(*name) != W38_FoldCase(*part) : *name != *part) return nullptr;
  }
  return name;
}

// True when name is head followed by tail (with foldCase, in any case of
// the letters); false when any of them is null.
constexpr bool W38_NameIs(const char* name, const char* head, const char* tail,
                          bool foldCase = false) {
  if (name == nullptr || head == nullptr || tail == nullptr) return false;
  const char* rest = W38_NameAfter(name, head, foldCase);
  if (rest != nullptr) rest = W38_NameAfter(rest, tail, foldCase);
  return rest != nullptr && *rest == '\0';
}

// The instance's tables against its variable list, as predicates. Every
// member pointer must name a variable (a null one names none, nor does a
// zero-filled entry behind too few initialisers), and an entry names the
// variables its own name gives: parameter "y" ranges over y_min, y_max and
// y_step and publishes MaximaY and FirstMaxY, input "r" reads r, and a
// link's written flag is its variable's name with "Written".
template <class Inst>
struct W38_ArgMaxTables {
  using Vars = typename Inst::Vars;
  static constexpr int N = W38_CountOf(Inst::kParams);

  template <class Member>
  static constexpr const char* NameOf(Member Vars::*member) {
    return zelbmodVarName<Vars>(member);
  }

  static constexpr bool ParamsNamed() {
    for (const auto& p : Inst::kParams) {
      if (!W38_NameIs(NameOf(p.minVar), p.name, "_min") ||
          !W38_NameIs(NameOf(p.maxVar), p.name, "_max") ||
          !W38_NameIs(NameOf(p.stepVar), p.name, "_step") ||
          !W38_NameIs(NameOf(p.maximaVector), "Maxima", p.name, true) ||
          !W38_NameIs(NameOf(p.firstMax), "FirstMax", p.name, true) || p.arg == nullptr)
        return false;
    }
    return true;
  }
  static constexpr bool ValueNamed() {
    return W38_NameIs(NameOf(Inst::kValue.maximaVector), "Maxima", "Value") &&
           W38_NameIs(NameOf(Inst::kValue.firstMax), "FirstMax", "Value");
  }
  static constexpr bool InputsNamed() {
    for (const auto& in : Inst::kInputs)
      if (!W38_NameIs(NameOf(in.var), in.name, "") || in.arg == nullptr) return false;
    return true;
  }
  static constexpr bool TablesFit() {
    for (const ArgMaxTableSpec& t : Inst::kTables)
      if (t.argParam < 0 || t.argParam >= N || t.width != (t.argMax ? N + 1 : 1)) return false;
    return true;
  }
  static constexpr bool LinksFit() {
    for (const auto& l : Inst::kLinks) {
      if (l.table < 0 || l.table >= W38_CountOf(Inst::kTables)) return false;
      if (NameOf(l.var) == nullptr) return false;
      if (l.writtenFlag != nullptr && !W38_NameIs(NameOf(l.writtenFlag), NameOf(l.var), "Written"))
        return false;
      if (l.sourceCol < 0 || l.sourceCol >= Inst::kTables[l.table].width || l.targetCol < 0)
        return false;
    }
    return true;
  }
};

// The same as compile-time checks; instantiated by the block.
template <class Inst>
struct W38_ArgMaxInstanceCheck {
  using Tables = W38_ArgMaxTables<Inst>;
  static_assert(Tables::ParamsNamed(),
                "a parameter p ranges over p_min, p_max, p_step, publishes Maxima<p> and "
                "FirstMax<p> and has its argument");
  static_assert(Tables::ValueNamed(), "the value column publishes MaximaValue and FirstMaxValue");
  static_assert(Tables::InputsNamed(), "an input reads the variable of its name into its argument");
  static_assert(Tables::TablesFit(), "a table's argument is a parameter; its width N + 1 or 1");
  static_assert(Tables::LinksFit(), "a link feeds a variable from a column of a table");
  static constexpr bool ok = true;
};
