#pragma once
// Variable accessors: one object per block variable inside the block object,
// in signature order. The entry point binds every accessor to the variable
// area of the current call before an operation runs; an accessor keeps only
// its variable number and its cell.
//
// Cells lie at any byte offset of the packed area, so the typed Get/Set of
// the scalar accessors copy bytes instead of dereferencing a typed pointer.
#include <cstdint>
#include <cstring>

#include "framework/services.h"
#include "framework/signature.h"
#include "hostapi/records.h"

class zelbmodVar {
 public:
  // Access data of a matrix variable: the host's result, non-zero when out
  // is usable. Scalars have none: out stays as it is and the result is 0.
  virtual int32_t GetArrayAccess(VarArrayAccessData* out);
  // The variable's cell in the variable area.
  virtual void* GetDataPtr();

  int index = -1;  // the variable's number; -1 until the first binding

 protected:
  zelbmodVar() = default;
  ~zelbmodVar() = default;
};

// Accessor of a scalar cell of type T (S, C, L, H, I or D).
template <zelbmodCell Cell, class T>
class zelbmodScalarVar : public zelbmodVar {
 public:
  static constexpr zelbmodCell kCell = Cell;
  static_assert(sizeof(T) == static_cast<size_t>(zelbmodCellWidth(Cell)),
                "cell type");

  void* GetDataPtr() override { return data; }

  T Get() const {
    T value;
    std::memcpy(&value, data, sizeof value);
    return value;
  }
  void Set(T value) { std::memcpy(data, &value, sizeof value); }

  // The binding step of the entry point: plain stores only.
  void Bind(int number, unsigned char* cell) {
    index = number;
    data = cell;
  }

  unsigned char* data = nullptr;  // no cell until the first binding
};

// Accessor of a matrix cell: eight bytes whose first pointer-sized bytes
// hold the matrix's VarArrayBlock (null while the matrix has no data).
template <zelbmodCell Cell>
class zelbmodMatrixVar : public zelbmodVar {
 public:
  static constexpr zelbmodCell kCell = Cell;

  zelbmodMatrixVar() : data(unboundCell) {}

  int32_t GetArrayAccess(VarArrayAccessData* out) override {
    return Services.zelGetVarArrayAccessData(data, out);
  }
  void* GetDataPtr() override { return data; }

  // The matrix block behind the cell, or null when the matrix has no data.
  VarArrayBlock* ArrayBlock() const {
    VarArrayBlock* block;
    std::memcpy(&block, data, sizeof block);
    return block;
  }

  void Bind(int number, unsigned char* cell) {
    index = number;
    data = cell;
    bound = 1;
  }

  unsigned char* data;  // the matrix cell, or the class's unbound cell
  int bound = 0;        // 1 from the first binding on

  // One zero cell per matrix class and library: an unbound accessor reads
  // as a matrix without data.
  alignas(8) static inline unsigned char unboundCell[8] = {};
};

using zelbmodVarS = zelbmodScalarVar<zelbmodCell::S, uint8_t>;
using zelbmodVarC = zelbmodScalarVar<zelbmodCell::C, uint8_t>;
using zelbmodVarL = zelbmodScalarVar<zelbmodCell::L, uint8_t>;
using zelbmodVarH = zelbmodScalarVar<zelbmodCell::H, int16_t>;
using zelbmodVarI = zelbmodScalarVar<zelbmodCell::I, int32_t>;
using zelbmodVarD = zelbmodScalarVar<zelbmodCell::D, double>;
using zelbmodMatrixL = zelbmodMatrixVar<zelbmodCell::ML>;
using zelbmodMatrixD = zelbmodMatrixVar<zelbmodCell::MD>;
