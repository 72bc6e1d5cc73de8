/*
 * Writes and reads the setup-parameter frame through the host's word services, on fields the
 * header templates already resolved to block members. Writing emits the keyword, begin, then var,
 * name and value per field, and end. Reading walks the same words, matches each name to a field
 * not yet read, and converts its value into the member.
 */
#include "framework/setup_text.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "framework/services.h"

namespace {

const char kKeyword[] = "zelbmodsetupparameters";

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
         c == '\r';
}

bool Is(const char* word, const char* keyword) {
  return word != nullptr && std::strcmp(word, keyword) == 0;
}

// A Bool member holding 5 is written as 1, so it reads back as 1.
void WriteField(const zelbmodSetupField& field) {
  switch (field.type) {
    case zelbmodSetupType::Bool:
      Services.zelWriteWordValueText(
          field.name, *static_cast<const int*>(field.value) != 0 ? 1 : 0);
      break;
    case zelbmodSetupType::Int:
      Services.zelWriteWordValueText(field.name,
                                     *static_cast<const int*>(field.value));
      break;
    case zelbmodSetupType::Double:
      Services.zelWriteWordDoubleText(field.name,
                                      *static_cast<const double*>(field.value));
      break;
    case zelbmodSetupType::String:
      Services.zelWriteWordStringText(
          field.name,
          static_cast<const zelbmodSetupString*>(field.value)->Get());
      break;
  }
}

void StoreField(const zelbmodSetupField& field, const char* word) {
  switch (field.type) {
    case zelbmodSetupType::Bool:
      *static_cast<int*>(field.value) = zelbmodWordToInt(word) != 0 ? 1 : 0;
      break;
    case zelbmodSetupType::Int:
      *static_cast<int*>(field.value) = zelbmodWordToInt(word);
      break;
    case zelbmodSetupType::Double:
      *static_cast<double*>(field.value) =
          word != nullptr ? std::strtod(word, nullptr) : 0.0;
      break;
    case zelbmodSetupType::String:
      static_cast<zelbmodSetupString*>(field.value)->Assign(word);
      break;
  }
}

}  // namespace

int zelbmodWordToInt(const char* word) {
  if (word == nullptr) return 0;
  const char* at = word;
  while (IsBlank(*at)) ++at;
  bool negative = false;
  if (*at == '+' || *at == '-') {
    negative = *at == '-';
    ++at;
  }
  // Saved words come from outside: saturate instead of overflowing.
  const int64_t limit = negative ? -static_cast<int64_t>(INT_MIN) : INT_MAX;
  // Worked example: "-2147483648" gives limit 2147483648 and ends exactly at it, returning
  // INT_MIN. "99999999999" passes 2147483647 at its tenth digit and returns INT_MAX. The check
  // inside the loop keeps magnitude far inside int64_t.
  int64_t magnitude = 0;
  for (; *at >= '0' && *at <= '9'; ++at) {
    magnitude = magnitude * 10 + (*at - '0');
    if (magnitude > limit) {
      magnitude = limit;
      break;
    }
  }
  return static_cast<int>(negative ? -magnitude : magnitude);
}

// The reader keys on each var word and takes fields in any order, so the table order fixes only
// the saved layout.
void zelbmodWriteSetupFields(const zelbmodSetupField* fields, size_t count) {
  Services.zelWriteBlockDataText(kKeyword, 0);
  Services.zelWriteBlockDataText("begin", 1);
  for (size_t k = 0; k < count; ++k) {
    Services.zelWriteBlockDataText("var", 1);
    WriteField(fields[k]);
  }
  Services.zelWriteBlockDataText("end", 1);
}

const char* zelbmodReadSetupFields(const zelbmodSetupField* fields,
                                   size_t count, bool* read, const char* text) {
  const char* pos = text;
  if (!Is(Services.zelGetTextWord(text, &pos, nullptr, 1), kKeyword)) {
    // Text without a frame goes on to AfterLoad whole.
    return text;
  }
  // Each field takes only the first occurrence of its name.
  for (size_t k = 0; k < count; ++k) read[k] = false;
  for (;;) {
    const char* word = Services.zelGetTextWord(pos, &pos, nullptr, 1);
    // A missing or empty word ends the frame like end, so a cut-off text stops here.
    if (word == nullptr || word[0] == '\0' || Is(word, "end")) break;
    if (!Is(word, "var")) continue;  // "begin" and stray words
    // The name is lent until the next word is read: match it first.
    const char* name = Services.zelGetTextWord(pos, &pos, nullptr, 0);
    size_t match = count;
    for (size_t k = 0; k < count && name != nullptr; ++k) {
      if (!read[k] && std::strcmp(fields[k].name, name) == 0) {
        match = k;
        break;
      }
    }
    // Unknown or repeated name: its value word is read as the next keyword.
    if (match == count) continue;
    read[match] = true;
    // The value word is converted or copied into the member before the next read.
    StoreField(fields[match], Services.zelGetTextWord(pos, &pos, nullptr, 0));
  }
  // pos stands behind end, or behind the last word when the text ran out.
  return pos;
}
