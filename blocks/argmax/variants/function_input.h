#pragma once
// Function-valued inputs of an ArgMax instance: a double-matrix input that
// the formula reads as a one-argument table function (argument in column 0,
// value in column 1, linear interpolation and extrapolation). The block
// keeps a snapshot of the last announced table; the snapshot is compared
// only when the input's signal variable is set, and a difference is passed
// on to the blocks on the function output and restarts the search.
//
// An instance with such inputs supplies
//   kFunctionInputs[]   ArgMaxFunctionInputSpec, one per input
// and its argument record holds a W38_TableFunc per input. The operations
// below work on the block's variables, its argument record, its snapshots
// and its transfer data; in an instance without function inputs they do
// nothing.
#include <type_traits>

#include "blocks/argmax/instance_tables.h"
#include "framework/accessors.h"
#include "framework/variables.h"
#include "library/snapshot.h"
#include "library/tablefunc.h"
#include "semiauto/param_transfer.h"
#include "semiauto/transfer_records.h"

// One function-valued input: its transfer name, its matrix variable, the
// signal that tells the block the matrix was updated, and its table in the
// argument record.
template <class Vars, class Args>
struct ArgMaxFunctionInputSpec {
  const char* name;
  zelbmodMatrixD Vars::*var;
  zelbmodVarS Vars::*signal;
  W38_TableFunc Args::*arg;
};

// The number of entries of kFunctionInputs; 0 for an instance that names
// none.
template <class Inst, class = void>
struct W38_FunctionInputCountOf : std::integral_constant<int, 0> {};
template <class Inst>
struct W38_FunctionInputCountOf<Inst, std::void_t<decltype(Inst::kFunctionInputs)>>
    : std::integral_constant<int, W38_CountOf(Inst::kFunctionInputs)> {};

// The function inputs against the variable list, as W38_ArgMaxInstanceCheck
// does for the other tables: input "yz" reads the matrix yz and its signal
// yz_updated.
template <class Inst>
constexpr bool W38_FunctionInputsNamed() {
  if constexpr (W38_FunctionInputCountOf<Inst>::value > 0) {
    using Vars = typename Inst::Vars;
    for (const auto& in : Inst::kFunctionInputs)
      if (!W38_NameIs(zelbmodVarName<Vars>(in.var), in.name, "") ||
          !W38_NameIs(zelbmodVarName<Vars>(in.signal), in.name, "_updated") ||
          in.arg == nullptr)
        return false;
  }
  return true;
}

// One-argument table in columns, arguments taken as they stand: the host's
// matrix is read, never sorted in place.
constexpr unsigned kW38FunctionInputBindFlags = 1u;

// Binds one input's table to its variable. A variable that is no usable
// table, or a point the table cannot answer, reads as 0.0.
inline void W38_BindFunctionInput(W38_TableFunc& table, zelbmodMatrixD& var) {
  table.Bind(&var, kW38FunctionInputBindFlags);
  table.defaultValue = 0.0;
}

// The transfer entries of the function inputs, matrix entries of kind
// Input; their handles go to handles[0..count of function inputs).
template <class Inst>
void W38_AddFunctionInputParams(typename Inst::Vars& vars, W38_FuncTransfer& transfer,
                                W38_TransferParam** handles) {
  if constexpr (W38_FunctionInputCountOf<Inst>::value > 0) {
    for (int k = 0; k < W38_FunctionInputCountOf<Inst>::value; ++k) {
      const auto& spec = Inst::kFunctionInputs[k];
      zelbmodMatrixD& var = vars.*(spec.var);
      handles[k] = transfer.AddVarParam(spec.name, ParamKind::Input, true, var.index, &var);
    }
  }
}

// At every search start: each table bound to its variable as it is now.
template <class Inst>
void W38_BindFunctionInputs(typename Inst::Vars& vars, typename Inst::FormulaArgs& args) {
  if constexpr (W38_FunctionInputCountOf<Inst>::value > 0) {
    for (int k = 0; k < W38_FunctionInputCountOf<Inst>::value; ++k) {
      const auto& spec = Inst::kFunctionInputs[k];
      W38_BindFunctionInput(args.*(spec.arg), vars.*(spec.var));
    }
  }
}

// Before every piece of work of a running search. A table keeps reading the
// host's memory of its variable; when the host has replaced that memory
// since the binding (a new matrix written without the signal, or a received
// one while the search runs on), the table is bound again to what the
// variable holds now instead of reading released memory. A table whose
// variable could not be accessed at the binding is bound again once the
// access works.
template <class Inst>
void W38_RefreshFunctionInputs(typename Inst::Vars& vars, typename Inst::FormulaArgs& args) {
  if constexpr (W38_FunctionInputCountOf<Inst>::value > 0) {
    for (int k = 0; k < W38_FunctionInputCountOf<Inst>::value; ++k) {
      const auto& spec = Inst::kFunctionInputs[k];
      W38_TableFunc& table = args.*(spec.arg);
      if (table.mode == 0) continue;  // not bound: no search
      zelbmodMatrixD& var = vars.*(spec.var);
      VarArrayAccessData now = {0, 0, 0, 0, nullptr};
      const bool usable = var.GetArrayAccess(&now);
      if (table.mode == 3) {
        if (usable) W38_BindFunctionInput(table, var);
        continue;
      }
      const bool same = usable && now.valid == table.access.valid &&
                        now.rows == table.access.rows && now.cols == table.access.cols &&
                        now.elemSize == table.access.elemSize &&
                        now.data == table.access.data;
      if (!same) W38_BindFunctionInput(table, var);
    }
  }
}

// The matrix watch of the input check, in every check whether or not the
// scalar inputs were compared. changed is the check's result so far; a
// table that differs from its snapshot (snapshots[k]) is announced through
// its transfer handle (handles[k]) to the blocks on the function output
// (when its variable is fed by a connection), and the result tells the
// caller to restart the search.
template <class Inst>
bool W38_WatchFunctionInputs(typename Inst::Vars& vars, W38_MatrixCopy* snapshots,
                             W38_FuncTransfer& transfer, ZelHandle block,
                             W38_TransferParam* const* handles, bool force, bool changed) {
  int result = changed ? 1 : 0;
  if constexpr (W38_FunctionInputCountOf<Inst>::value > 0) {
    for (int k = 0; k < W38_FunctionInputCountOf<Inst>::value; ++k) {
      const auto& spec = Inst::kFunctionInputs[k];
      zelbmodMatrixD& var = vars.*(spec.var);
      if (snapshots[k].Update((vars.*(spec.signal)).data, &var, &result, force))
        transfer.SendParam(block, handles[k], transfer.targetBlocks, true);
    }
  }
  return result != 0;
}
