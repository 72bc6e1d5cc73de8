#pragma once
// The variable signature "{...}" of a block and the packed variable area it
// describes, computed at compile time: one entry per variable, S C L one
// byte, H two, I four, D eight, "M" plus element letter an eight-byte matrix
// cell. Cells follow each other without gaps, so a cell may start at any
// byte offset.
#include <cstddef>
#include <cstdint>

enum class zelbmodCell : uint8_t { S, C, L, H, I, D, ML, MD };

constexpr int zelbmodCellWidth(zelbmodCell cell) {
  switch (cell) {
    case zelbmodCell::S:
    case zelbmodCell::C:
    case zelbmodCell::L:
      return 1;
    case zelbmodCell::H:
      return 2;
    case zelbmodCell::I:
      return 4;
    case zelbmodCell::D:
    case zelbmodCell::ML:
    case zelbmodCell::MD:
      return 8;
  }
  return 0;
}

// One entry of a signature: how many characters it takes (0 when the text
// at that position is no entry) and its cell.
struct zelbmodSignatureEntry {
  int length;
  zelbmodCell cell;
};

constexpr zelbmodSignatureEntry zelbmodReadSignatureEntry(const char* at) {
  switch (at[0]) {
    case 'S': return {1, zelbmodCell::S};
    case 'C': return {1, zelbmodCell::C};
    case 'L': return {1, zelbmodCell::L};
    case 'H': return {1, zelbmodCell::H};
    case 'I': return {1, zelbmodCell::I};
    case 'D': return {1, zelbmodCell::D};
    case 'M':
      if (at[1] == 'L') return {2, zelbmodCell::ML};
      if (at[1] == 'D') return {2, zelbmodCell::MD};
      return {0, zelbmodCell::S};
    default:
      return {0, zelbmodCell::S};
  }
}

// Number of variables of a signature; -1 when the text is not a signature.
constexpr int zelbmodSignatureCount(const char* sig) {
  if (sig[0] != '{') return -1;
  int count = 0;
  int pos = 1;
  while (sig[pos] != '}') {
    const zelbmodSignatureEntry entry = zelbmodReadSignatureEntry(sig + pos);
    if (entry.length == 0) return -1;
    pos += entry.length;
    ++count;
  }
  return sig[pos + 1] == '\0' ? count : -1;
}

// Cell offsets, cells and area size of a signature with N variables.
template <int N>
struct zelbmodLayout {
  uint32_t offset[N];
  zelbmodCell cell[N];
  uint32_t areaSize;
};

template <int N>
constexpr zelbmodLayout<N> zelbmodMakeLayout(const char* sig) {
  zelbmodLayout<N> layout{};
  uint32_t at = 0;
  int pos = 1;
  for (int k = 0; k < N; ++k) {
    const zelbmodSignatureEntry entry = zelbmodReadSignatureEntry(sig + pos);
    layout.offset[k] = at;
    layout.cell[k] = entry.cell;
    at += static_cast<uint32_t>(zelbmodCellWidth(entry.cell));
    pos += entry.length;
  }
  layout.areaSize = at;
  return layout;
}

// The layout of a signature held in a constexpr character array defined at
// namespace scope; a block class names that array through a pointer member:
//   constexpr char kSig[] = "{SSHH}";  // namespace scope, not a class member
//   constexpr auto layout = zelbmodSignatureLayout<kSig>::value;
//   struct MyBlock { static constexpr const char* kSignature = kSig; ... };
template <const char* Sig>
struct zelbmodSignatureLayout {
  static constexpr int count = zelbmodSignatureCount(Sig);
  static_assert(count > 0, "not a variable signature");
  static constexpr zelbmodLayout<count> value = zelbmodMakeLayout<count>(Sig);
};
