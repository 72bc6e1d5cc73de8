// Interface settings, language files and text modules. A text module reads
// the language file afresh at every load (nothing is cached between uses)
// and lends its texts, converted to cp1251, until it is used again.
#include <cstdlib>
#include <map>

#include "testhost/host_internal.h"
#include "testhost/objects.h"
#include "testhost/paths.h"
#include "testhost/process_state.h"

namespace testhost {

namespace {

// ---- cp1251 ----------------------------------------------------------------

// Code points of the bytes 0x80..0xBF; 0 where the code page has none.
const uint16_t kHighRow[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0000, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457};

// Bytes below 0x80 come back as they are, bytes 0xC0..0xFF as one run starting at 0x0410 (0xC5
// gives 0x0415), and the rest from kHighRow; an empty table slot comes back as 0, which
// cp1251ToUtf8 turns into U+FFFD.
uint32_t codePointOf(unsigned char b) {
  if (b < 0x80) return b;
  if (b >= 0xC0) return 0x0410 + (b - 0xC0);
  return kHighRow[b - 0x80];
}

// The inverse of codePointOf: a linear search of the 64 table slots, skipping empty ones, after
// the two direct ranges; -1 means no byte holds the code point, which makes utf8ToCp1251 reject
// the whole text.
int byteOf(uint32_t cp) {
  if (cp < 0x80) return static_cast<int>(cp);
  if (cp >= 0x0410 && cp <= 0x044F) return static_cast<int>(0xC0 + cp - 0x0410);
  for (int i = 0; i < 64; ++i)
    if (kHighRow[i] && kHighRow[i] == cp) return 0x80 + i;
  return -1;
}

// Three bytes at most suffice, since every code point codePointOf yields, and 0xFFFD, lies below
// 0x10000; for example 0x0415 is written as 0xD0 0x95.
void appendUtf8(std::string* out, uint32_t cp) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// ---- language files -----------------------------------------------------------

// One object of a group: its numbered parameters.
using Params = std::map<int32_t, std::string>;

// sections: section name, then key, then text; groups: group name, then object name, then
// parameter number, then text. Every stored text is already converted to cp1251.
struct LanguageFile {
  std::map<std::string, std::map<std::string, std::string>> sections;
  std::map<std::string, std::map<std::string, Params>> groups;
};

// Only space, tab and CR are stripped, so lines ending in CRLF parse like LF lines.
std::string trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t' || s[a] == '\r')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r')) --b;
  return s.substr(a, b - a);
}

bool unescape(const std::string& in, std::string* out) {
  out->clear();
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '\\') {
      out->push_back(in[i]);
      continue;
    }
    if (++i == in.size()) return false;
    switch (in[i]) {
      case 'n': out->push_back('\n'); break;
      case 't': out->push_back('\t'); break;
      case 's': out->push_back(' '); break;
      case '\\': out->push_back('\\'); break;
      default: return false;
    }
  }
  return true;
}

// Parses a language file's text; bad(line, why) hears of every malformed
// line, and the rest of the file still counts.
template <typename Bad>
void parseLanguageText(const std::string& raw, LanguageFile* file, Bad&& report) {
  // At most one of section and group is set. A well-formed header resets both, so after an empty
  // header every entry is reported as before any section; a header without ']' leaves the previous
  // one in force.
  std::map<std::string, std::string>* section = nullptr;
  std::map<std::string, Params>* group = nullptr;
  size_t lineNo = 0, pos = 0;
  // The <= bound reads a last line that has no newline; a file ending in a newline yields one
  // more, empty, line, which is skipped. Line numbers count from 1.
  while (pos <= raw.size()) {
    size_t lf = raw.find('\n', pos);
    if (lf == std::string::npos) lf = raw.size();
    std::string line = trim(raw.substr(pos, lf - pos));
    // Pointers into std::map elements stay valid as later lines insert more entries, so section
    // and group can be kept across lines.
    pos = lf + 1;
    ++lineNo;
    auto bad = [&](const std::string& why) { report(lineNo, why); };
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') {
      if (line.back() != ']') {
        bad("section header without ']'");
        continue;
      }
      std::string name = trim(line.substr(1, line.size() - 2));
      section = nullptr;
      group = nullptr;
      // The prefix includes the space: "[Group]" alone is an ordinary section named Group.
      if (name.compare(0, 6, "Group ") == 0) {
        group = &file->groups[trim(name.substr(6))];
      } else if (!name.empty()) {
        section = &file->sections[name];
      } else {
        bad("empty section name");
      }
      continue;
    }
    size_t eq = line.find('=');
    if (eq == std::string::npos) {
      bad("neither a section nor an entry");
      continue;
    }
    // Keys are used as written; only the value is trimmed, unescaped and converted to cp1251.
    std::string key = trim(line.substr(0, eq));
    std::string utf8;
    if (!unescape(trim(line.substr(eq + 1)), &utf8)) {
      bad("bad escape");
      continue;
    }
    std::string text;
    if (!utf8ToCp1251(utf8, &text)) {
      bad("text that is not UTF-8 of cp1251 characters");
      continue;
    }
    if (key.empty()) {
      bad("entry without a key");
    } else if (section) {
      // A repeated key keeps its first value; later ones are reported.
      if (!section->emplace(key, text).second) bad("key given twice");
    } else if (group) {
      // The last dot splits the key: "Btn.3" gives object "Btn", parameter 3, and "a.b.2" gives
      // object "a.b". No dot, a leading dot, "Btn." (strtol reads nothing, p stays 0), trailing
      // characters after the digits, or a number below 1 are all rejected.
      size_t dot = key.rfind('.');
      char* end = nullptr;
      long p = dot == std::string::npos
                   ? 0
                   : std::strtol(key.c_str() + dot + 1, &end, 10);
      if (dot == std::string::npos || dot == 0 || !end || *end || p < 1) {
        bad("group entry not of the form Object.<parameter>");
        continue;
      }
      Params& params = (*group)[key.substr(0, dot)];
      if (!params.emplace(static_cast<int32_t>(p), text).second)
        bad("parameter given twice");
    } else {
      bad("entry before any section");
    }
  }
}

// Parses the file at path. False when it cannot be read (no fault: a
// missing file is an ordinary case); a malformed line is a fault.
bool readLanguageFile(const std::string& path, LanguageFile* file) {
  // Malformed lines raise faults but the function still returns true, so callers go on with
  // whatever did parse.
  std::string raw;
  if (!readFile(path, &raw)) return false;
  parseLanguageText(raw, file, [&](size_t line, const std::string& why) {
    hostFault("language file " + path + " line " + std::to_string(line) + ": " + why);
  });
  return true;
}

// ---- the text module ------------------------------------------------------------

class TextModule : public HostObject {
 public:
  TextModule() : HostObject("text module") {}

  // Only stored by setInt and reported as n1 of the load events; nothing else reads it.
  int32_t mode = 0;           // property 12
  bool hasMessage = false;    // a single object is loaded
  std::string message;        // its text (parameter -1)
  std::map<std::string, Params> objects;  // the loaded group
  // Points into objects, so it must be cleared whenever objects changes; empty() does this, and
  // both loads call empty() before refilling.
  const Params* selected = nullptr;

  // Called at the start of every load and by command 3, so a failed load leaves the module with
  // nothing loaded and nothing selected.
  void empty() {
    hasMessage = false;
    message.clear();
    objects.clear();
    selected = nullptr;
  }

  int32_t setInt(int32_t id, int32_t property, int32_t value) override {
    if (id != 12 || property != 0)
      return HostObject::setInt(id, property, value);
    mode = value;
    return 1;
  }
  // Selects an object of the loaded group by name (null looks up ""); 1 when found. An unknown
  // name clears the selection rather than keeping the old one.
  int32_t setStr(int32_t id, int32_t property, const char* text) override {
    if (id != 1 || property != 0) return HostObject::setStr(id, property, text);
    auto it = objects.find(text ? text : "");
    selected = it == objects.end() ? nullptr : &it->second;
    return selected != nullptr;
  }
  int32_t command(int32_t command) override {
    if (command != 3) return HostObject::command(command);
    empty();
    return 1;
  }
};

// The values of uiMods are lent out as c_str pointers; one stays valid until setUICurrentMod sets
// that name again or the state is reset. emptyText supplies the pointer for unknown names.
struct TextModuleState {
  std::map<std::string, std::string> uiMods;  // lent to the libraries
  std::string emptyText;
};

TextModuleState& modules() {
  return processState<TextModuleState>();
}

// Reads the language file at the (macro) path the library passed.
bool loadFile(const char* path, LanguageFile* file) {
  // A null path, or one resolveFullPath cannot resolve, gives false with no fault, as a missing
  // file does.
  std::string full;
  if (!path || !resolveFullPath(path, nullptr, &full)) return false;
  return readLanguageFile(full, file);
}

}  // namespace

// Replacing the whole state makes every pointer lent by zelGetUICurrentMod invalid.
void resetTextModuleState() { modules() = TextModuleState(); }

// Accepts sequences of one to three bytes; a four-byte lead or a stray continuation byte as lead
// fails at once.
bool utf8ToCp1251(const std::string& utf8, std::string* cp1251) {
  cp1251->clear();
  for (size_t i = 0; i < utf8.size();) {
    unsigned char b = static_cast<unsigned char>(utf8[i]);
    uint32_t cp;
    size_t len;
    if (b < 0x80) {
      cp = b;
      len = 1;
    } else if ((b & 0xE0) == 0xC0) {
      cp = b & 0x1F;
      len = 2;
    } else if ((b & 0xF0) == 0xE0) {
      cp = b & 0x0F;
      len = 3;
    } else {
      return false;
    }
    // Checked before the continuation bytes are read, so a sequence cut off at the end fails
    // instead of reading past the text.
    if (i + len > utf8.size()) return false;
    for (size_t k = 1; k < len; ++k) {
      unsigned char c = static_cast<unsigned char>(utf8[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    // An over-long form is no UTF-8 (and could smuggle in a zero byte).
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800)) return false;
    // Any code point that cp1251 cannot hold fails the whole text, not just that character.
    int out = byteOf(cp);
    if (out < 0) return false;
    cp1251->push_back(static_cast<char>(out));
    i += len;
  }
  return true;
}

// Never fails: a byte with no code point becomes U+FFFD, written as EF BF BD.
std::string cp1251ToUtf8(const std::string& cp1251) {
  std::string out;
  for (char c : cp1251) {
    uint32_t cp = codePointOf(static_cast<unsigned char>(c));
    appendUtf8(&out, cp ? cp : 0xFFFD);
  }
  return out;
}

void setUICurrentMod(const std::string& name, const std::string& value) {
  modules().uiMods[name] = value;
}

// The file is looked up under the folder of the $ZEL$ macro, one folder per language.
std::string languageFilePath(const std::string& language) {
  return macroFolder("$ZEL$") + "/Interface/Language/" + language +
         "/Dll/W38.bin";
}

// Parses the text in memory without raising faults and keeps only the first complaint, as "line N:
// why"; the result is empty when every line parsed.
std::string languageTextError(const std::string& utf8) {
  LanguageFile file;
  std::string first;
  parseLanguageText(utf8, &file, [&](size_t line, const std::string& why) {
    if (first.empty()) first = "line " + std::to_string(line) + ": " + why;
  });
  return first;
}

bool writeLanguageFile(const std::string& language, const std::string& utf8,
                       std::string* error) {
  // Without a tree the path would lead out of it.
  std::string why;
  if (!makeTestTree(&why)) {
    if (error) *error = why;
    return false;
  }
  // The text is written as UTF-8, as given; conversion to cp1251 happens only when a module reads
  // the file.
  return writeFile(languageFilePath(language), utf8, error);
}

}  // namespace testhost

using namespace testhost;

extern "C" const char* ZELCALL zelGetUICurrentMod(const char* name,
                                                  int32_t flag) {
  return serviceBody<const char*>("", [&]() -> const char* {
    Event e = serviceCall(kSvc_zelGetUICurrentMod);
    TextModuleState& s = modules();
    // Inside the body the result is never null: an unset name gets emptyText's pointer.
    const char* result = s.emptyText.c_str();
    auto it = s.uiMods.find(name ? name : "");
    if (it != s.uiMods.end()) result = it->second.c_str();
    logCall(e, name, result, flag, 0, 0);
    return result;
  });
}

extern "C" ZelObject ZELCALL zelUIMODCreate(void) {
  return serviceBody<ZelObject>(nullptr, [&]() -> ZelObject {
    Event e = serviceCall(kSvc_zelUIMODCreate);
    ZelObject m = addObject(std::make_unique<TextModule>(), serviceOf(e));
    logCall(e, nullptr, nullptr, 0, 0, 0);
    return m;
  });
}

extern "C" int32_t ZELCALL zelUIMODLoadSingleObject(ZelObject module,
                                                    const char* path,
                                                    const char* section,
                                                    const char* key) {
  return serviceBody<int32_t>(0, [&]() -> int32_t {
    Event e = serviceCall(kSvc_zelUIMODLoadSingleObject);
    TextModule* m = findObjectAs<TextModule>(module, serviceOf(e));
    int32_t result = 0;
    if (m) {
      // Emptied before the file is read, so the previous message, group and selection are gone
      // even when this load fails.
      m->empty();
      LanguageFile file;
      // The file is read even when section or key is null, so its malformed lines still raise
      // faults; the result stays 0.
      if (loadFile(path, &file) && section && key) {
        auto sec = file.sections.find(section);
        if (sec != file.sections.end()) {
          auto entry = sec->second.find(key);
          if (entry != sec->second.end()) {
            m->hasMessage = true;
            m->message = entry->second;
            result = 1;
          }
        }
      }
    }
    // text: the path as passed; text2: section and key; n1: the module's mode.
    std::string where = std::string(section ? section : "(null)") + "/" +
                        (key ? key : "(null)");
    logCall(e, path, where.c_str(),
                  m ? m->mode : 0, result, 0);
    return result;
  });
}

extern "C" int32_t ZELCALL zelUIMODLoadGroup(ZelObject module, const char* path,
                                             const char* group) {
  return serviceBody<int32_t>(0, [&]() -> int32_t {
    Event e = serviceCall(kSvc_zelUIMODLoadGroup);
    TextModule* m = findObjectAs<TextModule>(module, serviceOf(e));
    int32_t result = 0;
    if (m) {
      m->empty();
      LanguageFile file;
      if (loadFile(path, &file) && group) {
        auto it = file.groups.find(group);
        if (it != file.groups.end()) {
          // The group's objects are copied in; nothing is selected afterwards, so the library must
          // call setStr with id 1 before reading numbered parameters.
          m->objects = it->second;
          result = 1;
        }
      }
    }
    logCall(e, path, group, m ? m->mode : 0, result, 0);
    return result;
  });
}

namespace {

// Parameter -1 is the single-object message; any other number is looked up in the selected object.
// def is only logged, never returned: when nothing is found the result is null. A nonzero second
// argument raises a fault and also gives null.
const char* moduleParam(const Event& e, ZelObject module, int32_t a, int32_t p,
                        const char* def) {
  TextModule* m = findObjectAs<TextModule>(module, serviceOf(e));
  const char* result = nullptr;
  if (m && a != 0) serviceFault(e, "second argument not 0");
  if (m && a == 0) {
    if (p == -1) {
      if (m->hasMessage) result = m->message.c_str();
    } else if (m->selected) {
      auto it = m->selected->find(p);
      if (it != m->selected->end()) result = it->second.c_str();
    }
  }
  // text is the result, text2 is def, and n1 is the parameter number.
  logCall(e, result, def, p);
  return result;
}

}  // namespace

extern "C" const char* ZELCALL zelUIMODGetParamString(ZelObject module,
                                                      int32_t a, int32_t p,
                                                      const char* def) {
  return serviceBody<const char*>(nullptr, [&]() -> const char* {
    Event e = serviceCall(kSvc_zelUIMODGetParamString);
    return moduleParam(e, module, a, p, def);
  });
}

// Behaves exactly like zelUIMODGetParamString; both go through moduleParam.
extern "C" const char* ZELCALL zelUIMODGetParamListString(ZelObject module,
                                                          int32_t a, int32_t p,
                                                          const char* def) {
  return serviceBody<const char*>(nullptr, [&]() -> const char* {
    Event e = serviceCall(kSvc_zelUIMODGetParamListString);
    return moduleParam(e, module, a, p, def);
  });
}
