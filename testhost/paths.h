#pragma once
// The stand-in host's files, paths and text modules, as tests see them.
//
// Folder tree: every test gets its own, made on first use and removed when
// the host resets:
//   <root>/zel           $ZEL$ and system path 14
//   <root>/zel/include   $ZELINCLUDE$
//   <root>/zel/dll       $DLL$
//   <root>/zel/samples   $SAMPLES$
//   <root>/scheme        the base of relative names given without a base
//
// zelGetFullFilePath(name, base, 0): a null or empty name gives null; "\"
// becomes "/"; a leading "$MACRO$" is replaced by its folder (an unknown
// macro gives null); a full path ("/...", on Windows also "X:/...":
// folders.h) comes back unchanged; any other
// name is joined to base (itself resolved the same way) or, without a
// base, to the relative base.
//
// Language files are UTF-8 text that tests write; the text modules serve
// their texts to the libraries in cp1251. Form:
//   # comment (also ";"), blank lines ignored
//   [Messages]                 a section of messages, any name
//   Key = text                 blanks around "=" and at the ends are dropped
//   [Group SemiAutoArgMax]     a named group of objects
//   Object.1 = caption         parameter 1 (caption), 2, ..., 7 (item list)
// Texts take the escapes \n (LF), \t, \s (a blank, to keep one at an end)
// and \\. A malformed line is a host fault naming the file and the line.
#include <cstdint>
#include <string>

namespace testhost {

// ---- folder tree and paths ----------------------------------------------
std::string testRoot();  // makes the tree when there is none yet
// Makes the tree when there is none yet; false with *error = "<folder>:
// <reason>" when a folder of it cannot be made (under a TMPDIR that does
// not exist, is full or is not writable). Without a tree the calls that
// need one fault, and writeLanguageFile fails.
bool makeTestTree(std::string* error);
// The folder of a macro ("$ZEL$"); "" for an unknown macro.
std::string macroFolder(const std::string& macro);
void setMacroFolder(const std::string& macro, const std::string& folder);
void removeMacro(const std::string& macro);
void setRelativeBase(const std::string& folder);
// zelGetSystemPath(n); 14 is <root>/zel unless set.
void setSystemPath(int32_t n, const std::string& path);
// zelGetFullFilePath gives null for this exact name: every call (nth 0) or
// only the nth call from now.
void failFullPath(const std::string& name, int32_t nth = 0);
// What zelGetFullFilePath answers (knobs aside); false when it gives null.
bool resolveFullPath(const std::string& name, const char* base,
                     std::string* full);

// Plain file helpers for tests (folders are made as needed). writeFile's
// failure gives *error = "<file or folder>: <reason>" when error is given.
bool writeFile(const std::string& path, const std::string& bytes,
               std::string* error = nullptr);
bool readFile(const std::string& path, std::string* bytes);
bool fileExists(const std::string& path);

// ---- interface settings and language files --------------------------------
// What zelGetUICurrentMod(name, 0) answers; "" for a name not set.
void setUICurrentMod(const std::string& name, const std::string& value);
// Where the libraries' language file of a language lies in the tree.
std::string languageFilePath(const std::string& language);
// False with *error = "<file or folder>: <reason>" when it cannot be
// written (no tree, a full disk, a file-size limit).
bool writeLanguageFile(const std::string& language, const std::string& utf8,
                       std::string* error = nullptr);
// The first malformed line of a language file's text as the text modules
// would find it ("line 3: neither a section nor an entry"); "" for none.
std::string languageTextError(const std::string& utf8);

// ---- text encodings ---------------------------------------------------------
// False when the input holds a byte sequence that has no counterpart.
bool utf8ToCp1251(const std::string& utf8, std::string* cp1251);
std::string cp1251ToUtf8(const std::string& cp1251);

}  // namespace testhost
