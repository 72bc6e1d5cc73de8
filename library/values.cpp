/*
 * Implements owned texts and growable arrays on the host allocator. W38_String keeps one
 * allocation in text and frees or replaces it on each assignment. W38_StringArray holds W38_String
 * objects made with new, W38_IntArray grows its int block in steps, and W38_DblArray allocates a
 * fresh block when it grows. Null and empty texts compare equal throughout. A failed allocation
 * leaves the container empty or unchanged; only W38_DblArray::SetCount reports it.
 */
#include "library/values.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <new>

#include "framework/services.h"
#include "library/alloc.h"

// ---- W38_String -----------------------------------------------------------

W38_String::W38_String(const W38_String& source) {
  text = Services.zelDynStrCopy(source.text ? source.text : "");
}

W38_String::~W38_String() {
  Services.zelFree(text);
  text = nullptr;
}

const char* W38_String::Text() const {
  // Handed out to callers that may write into it: reset it every time.
  static char empty[1];
  if (text) return text;
  empty[0] = 0;
  return empty;
}

void W38_String::Assign(const char* src) {
  Services.zelFree(text);
  text = nullptr;
  // An empty or null source leaves text null instead of allocating an empty text, and a failed
  // allocation does the same.
  if (!src || !*src) return;
  size_t len = strlen(src);
  char* t = static_cast<char*>(W38_AllocBytes(static_cast<int64_t>(len) + 1));
  if (!t) return;
  memcpy(t, src, len + 1);
  text = t;
}

void W38_String::AssignPrefix(const char* src, int n) {
  Services.zelFree(text);
  text = nullptr;
  if (!src || !*src || n < 0) return;
  // strnlen stops at n or at the terminator, whichever comes first: ("abc", 2) holds "ab" and
  // ("abc", 9) holds "abc".
  size_t len = strnlen(src, static_cast<size_t>(n));
  char* t = static_cast<char*>(W38_AllocBytes(static_cast<int64_t>(len) + 1));
  if (!t) return;
  memcpy(t, src, len);
  t[len] = 0;
  text = t;
}

bool W38_String::IsBlank() const {
  if (!text) return true;
  for (const char* p = text; *p; ++p) {
    if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') return false;
  }
  return true;
}

void W38_String::SetInt(int value) {
  // The text is converted before the old one is freed and is then taken over without a copy.
  char* t = Services.zelItoA(value, 10, 0);
  Services.zelFree(text);
  text = t;
}

void W38_String::AppendInt(int value) {
  char* t = Services.zelItoA(value, 10, 0);
  // The temporary text is appended to the held one and then freed; a failed conversion appends
  // nothing.
  if (t) Services.zelAddToDynStr(&text, t, 1);
  Services.zelFree(t);
}

void W38_String::SetDouble(double value, int digits) {
  char* t = Services.zelDtoA(value, digits, 0);
  Services.zelFree(text);
  text = t;
}

void W38_String::AppendDouble(double value, int digits) {
  char* t = Services.zelDtoA(value, digits, 0);
  if (t) Services.zelAddToDynStr(&text, t, 1);
  Services.zelFree(t);
}

void W38_String::Swap(W38_String* other) {
  if (!other) return;
  char* t = text;
  text = other->text;
  other->text = t;
}

void W38_String::Substitute(const char* src, va_list pairs) {
  // current starts as the caller's src, which is never freed; each result of the replace service
  // is freed once its successor exists.
  char* current = const_cast<char*>(src);
  bool replaced = false;
  for (;;) {
    char* find = va_arg(pairs, char*);
    if (!find) break;
    char* replace = va_arg(pairs, char*);
    char* r = Services.zelStringReplace(current ? current : "", &find, &replace,
                                        1, 0);
    if (replaced) Services.zelFree(current);
    current = r;
    replaced = true;
  }
  if (replaced) {
    Services.zelFree(text);
    text = current;
  } else {
    // With no pairs the result is a plain copy of src.
    Assign(src);
  }
}

void W38_String::SubstituteArgs(const char* src, ...) {
  va_list pairs;
  va_start(pairs, src);
  Substitute(src, pairs);
  va_end(pairs);
}

// ---- W38_StringArray ------------------------------------------------------

namespace {

bool SameText(const char* a, const char* b) {
  return strcmp(a ? a : "", b ? b : "") == 0;
}

bool EmptyText(const char* t) { return !t || !*t; }

}  // namespace

W38_StringArray::~W38_StringArray() { Clear(); }

void W38_StringArray::Clear() {
  // Each element is a separate new'd W38_String, so it is deleted before the pointer array.
  for (int k = 0; k < count; ++k) delete items[k];
  delete[] items;
  items = nullptr;
  count = 0;
}

void W38_StringArray::EnsureIndex(int index) {
  // An index that is already valid needs nothing; INT_MAX is refused because index + 1 would
  // overflow.
  if (index < 0 || index < count || index == INT_MAX) return;
  int n = index + 1;
  // The new pointer array replaces the old one only once every element exists. For example, count
  // 2 with index 4 gives count 5, with elements 2 to 4 new and empty.
  W38_String** grown = new (std::nothrow) W38_String*[n];
  if (!grown) return;
  for (int k = 0; k < count; ++k) grown[k] = items[k];
  for (int k = count; k < n; ++k) {
    grown[k] = new (std::nothrow) W38_String;
    if (!grown[k]) {
      for (int j = count; j < k; ++j) delete grown[j];
      delete[] grown;
      return;
    }
  }
  delete[] items;
  items = grown;
  count = n;
}

bool W38_StringArray::Equals(const W38_StringArray* other) const {
  if (!other || other->count != count) return false;
  for (int k = 0; k < count; ++k) {
    if (!SameText(items[k]->text, other->items[k]->text)) return false;
  }
  return true;
}

int W38_StringArray::IndexOf(const char* text) const {
  for (int k = 0; k < count; ++k) {
    if (SameText(items[k]->text, text)) return k;
  }
  return -1;
}

void W38_StringArray::SetLines(const char* text) {
  Clear();
  if (EmptyText(text)) return;
  // The line count is the number of LFs plus one, so "a\nb\n" gives three elements, the last one
  // empty.
  int lines = 1;
  for (const char* p = text; *p; ++p) {
    if (*p == '\n') ++lines;
  }
  EnsureIndex(lines - 1);
  if (count != lines) return;  // allocation failed: nothing to fill
  const char* pos = text;
  for (int k = 0; k < count; ++k) {
    const char* lf = strchr(pos, '\n');
    if (!lf) {
      items[k]->Assign(pos);
      break;
    }
    // An empty line (an LF right after an LF) stays null.
    if (lf > pos) {
      items[k]->AssignPrefix(pos, static_cast<int>(lf - pos));
    }
    pos = lf + 1;
  }
  // One CR is removed in place after splitting, so "a\r\nb" gives "a" and "b".
  for (int k = 0; k < count; ++k) {
    char* t = items[k]->text;
    if (!t) continue;
    size_t len = strlen(t);
    if (len > 0 && t[len - 1] == '\r') t[len - 1] = 0;
  }
}

bool W38_StringArray::EqualsList(const char** texts, int n) const {
  if (n != count) return false;
  for (int k = 0; k < count; ++k) {
    const char* mine = items[k]->text;
    // A null texts counts as n empty entries; null and "" match either way.
    const char* theirs = texts ? texts[k] : nullptr;
    if (EmptyText(mine)) {
      if (!EmptyText(theirs)) return false;
    } else if (EmptyText(theirs) || strcmp(mine, theirs) != 0) {
      return false;
    }
  }
  return true;
}

bool W38_StringArray::DiffersFrom(const char** texts, int n) const {
  int walk = count > n ? count : n;
  // Only this array's non-empty elements are compared; its empty ones and any extra entries of
  // texts are passed over, so {"a", ""} does not differ from {"a", "x"}.
  for (int k = 0; k < walk; ++k) {
    if (k >= count) continue;
    const char* mine = items[k]->text;
    if (EmptyText(mine)) continue;
    const char* theirs = (k < n && texts) ? texts[k] : nullptr;
    if (EmptyText(theirs) || strcmp(mine, theirs) != 0) return true;
  }
  return false;
}

// ---- W38_IntArray ---------------------------------------------------------

namespace {

// A new block of slots slots holding the first keep items of old; null when
// the size does not fit the host allocator or the allocation failed.
int* RegrowInts(const int* old, int keep, int64_t slots) {
  int* fresh = static_cast<int*>(W38_AllocArray(slots, sizeof(int)));
  if (!fresh) return nullptr;
  if (old && keep > 0) memcpy(fresh, old, static_cast<size_t>(keep) * sizeof(int));
  return fresh;
}

}  // namespace

W38_IntArray::~W38_IntArray() { Services.zelFree(items); }

void W38_IntArray::Clear() {
  Services.zelFree(items);
  items = nullptr;
  count = 0;
  capacity = 0;
}

void W38_IntArray::Append(int value) {
  if (count >= capacity) {
    // A step of 0 or less would never make room.
    int64_t slots = static_cast<int64_t>(capacity) + (step > 0 ? step : 1);
    // The sum is computed in 64 bits so that the limit test sees a sum past INT_MAX. A refused or
    // failed growth drops the value. For example, capacity 10 with step 10 grows to 20.
    if (slots > INT_MAX) return;
    int* fresh = RegrowInts(items, count, slots);
    if (!fresh) return;
    Services.zelFree(items);
    items = fresh;
    capacity = static_cast<int>(slots);
  }
  items[count++] = value;
}

void W38_IntArray::SetAt(int index, int value) {
  if (index < 0) return;
  if (index < count) {
    items[index] = value;
    return;
  }
  if (index >= capacity) {
    // Growth goes to index + 1 plus the step: count 3, index 7 and step 10 give capacity 18 and
    // count 8. Slots between the old count and index are not written.
    int64_t slots = static_cast<int64_t>(index) + 1 + (step > 0 ? step : 0);
    if (slots > INT_MAX) return;
    int* fresh = RegrowInts(items, count, slots);
    if (!fresh) return;
    Services.zelFree(items);
    items = fresh;
    capacity = static_cast<int>(slots);
  }
  items[index] = value;
  count = index + 1;
}

void W38_IntArray::Fill(int n, int value) {
  if (n < 0) return;
  // The existing block is reused only when n is below its capacity; otherwise a block of exactly n
  // slots is taken.
  if (!items || n >= capacity) {
    Services.zelFree(items);
    items = static_cast<int*>(W38_AllocArray(n, sizeof(int)));
    if (!items) {
      count = 0;
      capacity = 0;
      return;
    }
    capacity = n;
  }
  count = n;
  for (int k = 0; k < n; ++k) items[k] = value;
}

int W38_IntArray::IndexOf(int value) const {
  for (int k = 0; k < count; ++k) {
    if (items[k] == value) return k;
  }
  return -1;
}

void W38_IntArray::AddUnique(int value) {
  if (IndexOf(value) == -1) Append(value);
}

void W38_IntArray::RemoveAt(int index) {
  if (index < 0 || index >= count) return;
  for (int k = index + 1; k < count; ++k) items[k - 1] = items[k];
  --count;
  // Removing the last item also frees the block and resets the capacity.
  if (count == 0) Clear();
}

void W38_IntArray::Join(W38_String* out) const {
  if (!out) return;
  // The text is built in a local string and swapped in, so the old text of out is freed with
  // joined. An empty array leaves out null.
  W38_String joined;
  for (int k = 0; k < count; ++k) {
    if (k > 0) Services.zelAddToDynStr(&joined.text, ",", 1);
    joined.AppendInt(items[k]);
  }
  out->Swap(&joined);
}

// ---- W38_DblArray ---------------------------------------------------------

W38_DblArray::~W38_DblArray() { Clear(); }

void W38_DblArray::Clear() {
  Services.zelFree(data);
  data = nullptr;
  count = 0;
}

bool W38_DblArray::SetCount(int n) {
  if (n <= 0) {
    Clear();
    return true;
  }
  // Shrinking only lowers count, and the block keeps its size.
  if (n < count) {
    count = n;
    return true;
  }
  Clear();
  data = static_cast<double*>(W38_AllocArray(n, sizeof(double)));
  if (!data) return false;
  count = n;
  return true;
}

// prevCount is not exchanged.
void W38_DblArray::Swap(W38_DblArray* other) {
  if (!other) return;
  double* d = data;
  data = other->data;
  other->data = d;
  int c = count;
  count = other->count;
  other->count = c;
}

void W38_DblArray::CopyValues(const W38_DblArray* src) {
  if (!src || !src->data || !data) return;
  // Copies as many values as both arrays hold.
  int n = count < src->count ? count : src->count;
  if (n > 0) memcpy(data, src->data, static_cast<size_t>(n) * sizeof(double));
}
