#pragma once
// The setup-parameter text at the head of a block's saved data:
//   "zelbmodsetupparameters" "begin" { "var" name value } "end"
// written and read word by word through the host's saved-data services.
// A block class lists its parameters once, as a table of (name, type,
// member) in save order, and its WriteSetup and ReadSetup call the two
// templates below with that table.
//
//   static constexpr zelbmodSetupParam<MyBlock> kSetup[] = {
//       zelbmodIntParam("TR_params", &MyBlock::TR_params),
//       zelbmodStringParam("TR_text", &MyBlock::TR_text)};
//   void WriteSetup() { zelbmodWriteSetup(*this, kSetup); }
//   const char* ReadSetup(const char* t) { return zelbmodReadSetup(*this, kSetup, t); }
#include <cstddef>

#include "framework/holders.h"

enum class zelbmodSetupType { Bool, Int, Double, String };

// One parameter resolved to its member: an int for Bool and Int, a double
// for Double, a zelbmodSetupString for String.
struct zelbmodSetupField {
  const char* name;
  zelbmodSetupType type;
  void* value;
};

// Writes the whole frame, every parameter in the given order.
void zelbmodWriteSetupFields(const zelbmodSetupField* fields, size_t count);

// Reads the frame from text into the fields; read must hold count flags
// (scratch). Returns the position just behind the last word read, or text
// itself, with nothing changed, when text does not begin with the keyword.
const char* zelbmodReadSetupFields(const zelbmodSetupField* fields,
                                   size_t count, bool* read, const char* text);

// Decimal value of a saved word: leading blanks, an optional sign and the
// digits that follow; no digits gives 0, and a value beyond the int range
// gives the nearest end of the range.
int zelbmodWordToInt(const char* word);

// One entry of a block class's parameter table.
template <class Block>
struct zelbmodSetupParam {
  const char* name;
  zelbmodSetupType type;
  int Block::*intMember;
  double Block::*doubleMember;
  zelbmodSetupString Block::*stringMember;
};

// A bool held as an int: written as 1 or 0, read back as 1 for any
// non-zero value.
template <class Block>
constexpr zelbmodSetupParam<Block> zelbmodBoolParam(const char* name,
                                                    int Block::*member) {
  return {name, zelbmodSetupType::Bool, member, nullptr, nullptr};
}
template <class Block>
constexpr zelbmodSetupParam<Block> zelbmodIntParam(const char* name,
                                                   int Block::*member) {
  return {name, zelbmodSetupType::Int, member, nullptr, nullptr};
}
template <class Block>
constexpr zelbmodSetupParam<Block> zelbmodDoubleParam(const char* name,
                                                      double Block::*member) {
  return {name, zelbmodSetupType::Double, nullptr, member, nullptr};
}
template <class Block>
constexpr zelbmodSetupParam<Block> zelbmodStringParam(
    const char* name, zelbmodSetupString Block::*member) {
  return {name, zelbmodSetupType::String, nullptr, nullptr, member};
}

template <class Block>
zelbmodSetupField zelbmodResolveSetupParam(Block& block,
                                           const zelbmodSetupParam<Block>& p) {
  void* value = nullptr;
  switch (p.type) {
    case zelbmodSetupType::Bool:
    case zelbmodSetupType::Int:
      value = &(block.*p.intMember);
      break;
    case zelbmodSetupType::Double:
      value = &(block.*p.doubleMember);
      break;
    case zelbmodSetupType::String:
      value = &(block.*p.stringMember);
      break;
  }
  return {p.name, p.type, value};
}

template <class Block, size_t N>
void zelbmodWriteSetup(Block& block, const zelbmodSetupParam<Block> (&table)[N]) {
  zelbmodSetupField fields[N];
  for (size_t k = 0; k < N; ++k) fields[k] = zelbmodResolveSetupParam(block, table[k]);
  zelbmodWriteSetupFields(fields, N);
}

template <class Block, size_t N>
const char* zelbmodReadSetup(Block& block,
                             const zelbmodSetupParam<Block> (&table)[N],
                             const char* text) {
  zelbmodSetupField fields[N];
  bool read[N];
  for (size_t k = 0; k < N; ++k) fields[k] = zelbmodResolveSetupParam(block, table[k]);
  return zelbmodReadSetupFields(fields, N, read, text);
}
