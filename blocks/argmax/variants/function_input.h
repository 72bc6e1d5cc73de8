#pragma once
// Function-valued inputs of an ArgMax instance: a double-matrix input that
// the formula reads as a one-argument table function (argument in column 0,
// value in column 1, linear interpolation and extrapolation). The block
// keeps a snapshot of the last announced table; the snapshot is compared
// only when the input's signal variable is set, and a difference is passed
// on to the blocks on the function output and restarts the search.
//
// An instance with such inputs supplies
//   kFunctionInputCount
//   kFunctionInputs[kFunctionInputCount]   ArgMaxFunctionInputSpec
// and its argument record holds a W38_TableFunc per input. The operations
// below are templates over the block; in an instance without function
// inputs they do nothing.
#include <type_traits>

#include "framework/accessors.h"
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

// kFunctionInputCount of an instance; 0 for an instance that names none.
template <class Inst, class = void>
struct W38_FunctionInputCountOf : std::integral_constant<int, 0> {};
template <class Inst>
struct W38_FunctionInputCountOf<Inst, std::void_t<decltype(Inst::kFunctionInputCount)>>
    : std::integral_constant<int, Inst::kFunctionInputCount> {};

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
// Input; their handles go on at handles[next].
template <class Block>
void W38_AddFunctionInputParams(Block& b, W38_TransferParam** handles, int next) {
  if constexpr (Block::kFunctionInputCount > 0) {
    for (int k = 0; k < Block::kFunctionInputCount; ++k) {
      const auto& spec = Block::Instance::kFunctionInputs[k];
      zelbmodMatrixD& var = b.*(spec.var);
      handles[next + k] =
          b.funcTransfer.AddVarParam(spec.name, ParamKind::Input, true, var.index, &var);
    }
  }
}

// At every search start: each table bound to its variable as it is now.
template <class Block>
void W38_BindFunctionInputs(Block& b) {
  if constexpr (Block::kFunctionInputCount > 0) {
    for (int k = 0; k < Block::kFunctionInputCount; ++k) {
      const auto& spec = Block::Instance::kFunctionInputs[k];
      W38_BindFunctionInput(b.formulaArgs.*(spec.arg), b.*(spec.var));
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
template <class Block>
void W38_RefreshFunctionInputs(Block& b) {
  if constexpr (Block::kFunctionInputCount > 0) {
    for (int k = 0; k < Block::kFunctionInputCount; ++k) {
      const auto& spec = Block::Instance::kFunctionInputs[k];
      W38_TableFunc& table = b.formulaArgs.*(spec.arg);
      if (table.mode == 0) continue;  // not bound: no search
      zelbmodMatrixD& var = b.*(spec.var);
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
// table that differs from its snapshot is announced to the blocks on the
// function output (when its variable is fed by a connection), and the
// result tells the caller to restart the search.
template <class Block>
bool W38_WatchFunctionInputs(Block& b, bool force, bool changed) {
  int result = changed ? 1 : 0;
  if constexpr (Block::kFunctionInputCount > 0) {
    for (int k = 0; k < Block::kFunctionInputCount; ++k) {
      const auto& spec = Block::Instance::kFunctionInputs[k];
      zelbmodMatrixD& var = b.*(spec.var);
      if (b.lastSentTables[k].Update((b.*(spec.signal)).data, &var, &result, force))
        b.funcTransfer.SendParam(b.block->Handle, b.paramHandles[Block::kInputCount + k],
                                 b.funcTransfer.targetBlocks, true);
    }
  }
  return result != 0;
}

// After creation and a calculation reset: every snapshot empty, so that the
// next signalled check announces the table again.
template <class Block>
void W38_ResetFunctionInputSnapshots(Block& b) {
  for (W38_MatrixCopy& snapshot : b.lastSentTables) snapshot.Reset();
}
