#pragma once
// A block's variables, declared once. The block names them in one list, in
// signature order, each with its accessor class and the offset of its cell
// in the host's variable area, one entry a line (the lines joined by
// backslashes):
//
//   #define MY_VARIABLES(X) X(zelbmodVarS, Start, 0) X(zelbmodVarD, y, 1)
//
// and ZELBMOD_VARIABLES(MyClass, MY_VARIABLES) inside the class declares
// from that list one accessor member per variable and
//   kAccessors   the member pointers the entry point binds, in list order
//   kVarNames    the variables' names
//   kVarOffsets  the host's cell offsets
// The entry point checks the list against the signature at compile time
// (zelbmodVariableCheck): one accessor per signature entry, each of the
// class its letter names, each cell at the offset the host gives it. The
// cells are packed the same way on every target, so the check holds in
// every build.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <tuple>
#include <type_traits>
#include <utility>

#include "framework/accessors.h"
#include "framework/signature.h"

#define ZELBMOD_VAR_MEMBER_(Type, name, offset) Type name;
#define ZELBMOD_VAR_POINTER_(Type, name, offset) , std::make_tuple(&zelbmodVarOwner::name)
#define ZELBMOD_VAR_NAME_(Type, name, offset) #name,
#define ZELBMOD_VAR_OFFSET_(Type, name, offset) offset,

// The member pointers are joined with tuple_cat since a call's arguments
// cannot end in the comma every entry would bring.
#define ZELBMOD_VARIABLES(Class, LIST)                                      \
  LIST(ZELBMOD_VAR_MEMBER_)                                                 \
  using zelbmodVarOwner = Class;                                            \
  static constexpr auto kAccessors =                                        \
      std::tuple_cat(std::tuple<>() LIST(ZELBMOD_VAR_POINTER_));            \
  static constexpr const char* kVarNames[] = {LIST(ZELBMOD_VAR_NAME_)};     \
  static constexpr uint32_t kVarOffsets[] = {LIST(ZELBMOD_VAR_OFFSET_)}

template <class MemberPointer>
struct zelbmodAccessorOf;
template <class Owner, class Accessor>
struct zelbmodAccessorOf<Accessor Owner::*> {
  using type = Accessor;
};

template <class Listed, class Wanted>
constexpr bool zelbmodSameVariable(Listed listed, Wanted wanted) {
  if constexpr (std::is_same<Listed, Wanted>::value) {
    return listed == wanted;
  } else {
    return false;
  }
}

template <class Owner, class Member, size_t... I>
constexpr int zelbmodVarIndexIn(Member Owner::*member, std::index_sequence<I...>) {
  int found = -1;
  ((found = found < 0 && zelbmodSameVariable(std::get<I>(Owner::kAccessors), member)
                ? static_cast<int>(I)
                : found),
   ...);
  return found;
}

// The number of the variable a member pointer names in the list of Owner
// (the class that declares it); -1 for a null pointer.
template <class Owner, class Member>
constexpr int zelbmodVarIndex(Member Owner::*member) {
  using Accessors = std::remove_cv_t<decltype(Owner::kAccessors)>;
  return zelbmodVarIndexIn<Owner>(member,
                                  std::make_index_sequence<std::tuple_size<Accessors>::value>{});
}

// The name of the variable a member pointer names; null for a null pointer.
template <class Owner, class Member>
constexpr const char* zelbmodVarName(Member Owner::*member) {
  const int k = zelbmodVarIndex<Owner>(member);
  return k < 0 ? nullptr : Owner::kVarNames[k];
}

// The list of a block class against its signature, as predicates.
template <class Block>
struct zelbmodVariableList {
  using Layout = zelbmodSignatureLayout<Block::kSignature>;
  using Accessors = std::remove_cv_t<decltype(Block::kAccessors)>;
  static constexpr size_t count = static_cast<size_t>(Layout::count);

  static constexpr bool CountMatches() {
    return std::tuple_size<Accessors>::value == count && std::size(Block::kVarOffsets) == count;
  }
  template <size_t... I>
  static constexpr bool CellsMatch(std::index_sequence<I...>) {
    return ((zelbmodAccessorOf<std::tuple_element_t<I, Accessors>>::type::kCell ==
             Layout::value.cell[I]) && ...);
  }
  static constexpr bool CellsMatch() {
    if constexpr (CountMatches()) {
      return CellsMatch(std::make_index_sequence<count>{});
    } else {
      return false;
    }
  }
  static constexpr bool OffsetsMatch() {
    if (!CountMatches()) return false;
    for (size_t k = 0; k < count; ++k)
      if (Block::kVarOffsets[k] != Layout::value.offset[k]) return false;
    return true;
  }
};

// The same as compile-time checks; instantiated by the entry point.
template <class Block>
struct zelbmodVariableCheck {
  using List = zelbmodVariableList<Block>;
  static_assert(List::CountMatches(), "one variable of the list per variable of the signature");
  static_assert(List::CellsMatch(), "accessor classes follow the signature letters");
  static_assert(List::OffsetsMatch(), "every cell at the host's offset");
  static constexpr bool ok = true;
};
