#pragma once
// The two accessor-shaped framework members of every block object: the
// static guard and the holder of one setup text. The entry point never
// binds either of them.
#include <cstdint>

#include "framework/accessors.h"

// Stands where code might reach static data while a block is created or
// destroyed: its first access through either slot shows a fixed error
// message once, captioned with the library's model name.
class zelbmodStaticGuard : public zelbmodVar {
 public:
  // caption: the model name of the library ("OkvW38Mk2ArgMax4.mdl", ...);
  // it must outlive the guard.
  explicit zelbmodStaticGuard(const char* caption) : caption_(caption) {}

  int32_t GetArrayAccess(VarArrayAccessData* out) override;  // 0, out untouched
  void* GetDataPtr() override;                               // scratch

  unsigned char scratch[8] = {};  // zeros handed out by GetDataPtr
  int report = 1;                 // 1 until the message was shown

 private:
  void Report();
  const char* caption_;
};

// Owns one text in the host allocator; a null text is the empty text.
class zelbmodSetupString : public zelbmodVar {
 public:
  zelbmodSetupString() : textSlot(&text) {}
  ~zelbmodSetupString();
  zelbmodSetupString(const zelbmodSetupString&) = delete;
  zelbmodSetupString& operator=(const zelbmodSetupString&) = delete;

  // The address of the text field (a char**), the same for the holder's
  // whole life.
  void* GetDataPtr() override { return textSlot; }

  // Replaces the text by a host copy of value; the previous text is freed.
  void Assign(const char* value);
  // The text, or the empty text when none is held.
  const char* Get() const { return text != nullptr ? text : ""; }

  char* text = nullptr;
  char** textSlot;
};
