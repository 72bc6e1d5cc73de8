#pragma once
// Owned texts and growable arrays. Texts and number arrays live in the host
// allocator so that texts made by host services are taken over without a
// copy and can be handed back to the host; a null text is the empty text.
#include <cstdarg>

// One owned text (host allocator); null is the empty text.
class W38_String {
 public:
  char* text = nullptr;

  W38_String() = default;
  // A copy always owns a text, possibly an empty one.
  W38_String(const W38_String& source);
  ~W38_String();
  W38_String& operator=(const W38_String&) = delete;

  // Never null: the empty text when nothing is held.
  const char* Text() const;
  // src must not be this string's own text (the old text goes first).
  void Assign(const char* src);
  // The first min(length, n) characters; n = 0 gives an allocated empty text.
  void AssignPrefix(const char* src, int n);
  // Null, empty, or only blanks, tabs, CR and LF.
  bool IsBlank() const;
  void SetInt(int value);
  void AppendInt(int value);
  void SetDouble(double value, int digits);
  void AppendDouble(double value, int digits);
  void Swap(W38_String* other);
  // src with the (find, replace) pairs applied in order, each on the result
  // of the one before; the list ends with a null find.
  void Substitute(const char* src, va_list pairs);
  void SubstituteArgs(const char* src, ...);
};

// A list of separately allocated texts.
class W38_StringArray {
 public:
  W38_String** items = nullptr;
  int count = 0;

  W38_StringArray() = default;
  ~W38_StringArray();
  W38_StringArray(const W38_StringArray&) = delete;
  W38_StringArray& operator=(const W38_StringArray&) = delete;

  void Clear();
  // Makes index a valid element (new elements hold the empty text); a failed
  // allocation leaves the array as it was.
  void EnsureIndex(int index);
  bool Equals(const W38_StringArray* other) const;
  int IndexOf(const char* text) const;
  // One element per LF-separated line, one trailing CR removed per line.
  void SetLines(const char* text);
  bool EqualsList(const char** texts, int n) const;
  bool DiffersFrom(const char** texts, int n) const;
};

// Integers with a grow step. The owner builds it with the values below.
class W38_IntArray {
 public:
  int* items = nullptr;
  int capacity = 0;
  int step = 10;
  int count = 0;

  W38_IntArray() = default;
  ~W38_IntArray();
  // A copy would free the same slots twice.
  W38_IntArray(const W38_IntArray&) = delete;
  W38_IntArray& operator=(const W38_IntArray&) = delete;

  void Clear();
  void Append(int value);
  void SetAt(int index, int value);
  void Fill(int n, int value);
  int IndexOf(int value) const;
  void AddUnique(int value);
  void RemoveAt(int index);
  // The items in decimal, separated by ",".
  void Join(W38_String* out) const;
};

// Doubles with a count; prevCount belongs to the array's users.
class W38_DblArray {
 public:
  double* data = nullptr;
  int count = 0;
  int prevCount = 0;

  W38_DblArray() = default;
  ~W38_DblArray();
  W38_DblArray(const W38_DblArray&) = delete;
  W38_DblArray& operator=(const W38_DblArray&) = delete;

  void Clear();
  // Shrinking keeps the values; growing (or the same count) gives a fresh,
  // uninitialised block. False when the allocation failed (array cleared).
  bool SetCount(int n);
  void Swap(W38_DblArray* other);
  void CopyValues(const W38_DblArray* src);
};
