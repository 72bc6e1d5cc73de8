#pragma once
// Localised texts: every text a block shows has a key and a built-in
// Russian default; the key is looked up in the language file of the host's
// current interface language and whatever the lookup lacks falls back to the
// default.
#include "hostapi/records.h"

// One text module over the language file, for one piece of work (one
// message, one dialog build); nothing is cached between uses. Texts it
// returns are borrowed from the module until it is used again or destroyed.
class W38_HelperLanguage {
 public:
  ZelObject module = nullptr;
  int loaded = 0;
  char* path = nullptr;  // host allocator; null without a language setting

  W38_HelperLanguage();
  ~W38_HelperLanguage();
  W38_HelperLanguage(const W38_HelperLanguage&) = delete;
  W38_HelperLanguage& operator=(const W38_HelperLanguage&) = delete;

  // mode: 1 for message boxes, 3 for the pop-up hint. A null section is
  // "Messages".
  const char* Message(const char* key, const char* section,
                      const char* defaultText, int mode);
  void LoadGroup(const char* group);
  // Parameter p of an object of the loaded group (1 caption, 2 second
  // caption).
  const char* GroupText(const char* object, int p, const char* defaultText);
  // The LF-separated item list of an object of the loaded group.
  const char* GroupList(const char* object, const char* defaultText);
};

// Looks the message up, applies the (find, replace) pairs that follow the
// section (ended by a null find) and shows it; returns the host's answer.
int W38_ShowLocalisedMessage(const char* defaultText, const char* caption,
                             int flags, const char* key, const char* section,
                             ...);
