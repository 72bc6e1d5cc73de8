#pragma once
// The block's appearance: the text rectangle the host shows on the block's
// picture, described by the two setup parameters TR_params (the kind) and
// TR_text (the user's text, without the function name). Kinds:
//   0  set in the block's general parameters: the rectangle is left alone;
//   1  the function name, a line feed, then the text;
//   2  the text, a line feed, then the function name;
//   3  the text only (so is any other non-zero kind).
// The line feed goes in only when neither part is blank. The appearance tab
// of a setup form edits both settings together with the rectangle's
// alignment, font, fill and frame.
//
// Also here: the process-wide cached test for the help and examples files.
#include "hostapi/records.h"

class W38_String;

// The appearance tab's control ids.
enum W38_AppearanceControl : int32_t {
  W38_AppearanceKindControl = 10000,
  W38_AppearanceTextControl = 10002,
  W38_AppearanceFontControl = 10003,
  W38_AppearanceHorzAlignControl = 10004,
  W38_AppearanceVertAlignControl = 10005,
  W38_AppearanceFuncNameControl = 10006,
  W38_AppearanceFillControl = 10008,
  W38_AppearanceFrameControl = 10009,
  W38_AppearanceFrameWidthControl = 10010,
};

// Sets the text of the block's rectangle from the kind, the user's text and
// the function title. Nothing for a null block, kind 0 or a block without a
// rectangle. With a non-zero check flag nothing happens either when the tool
// library does not answer, and the rectangle is not set again when it shows
// the composed text already.
void W38_SetBlockTitleText(ZelHandle block, int kind, const char* text, const char* title,
                           int checkFlag);

// Adds the appearance tab to the form as tab number tab and fills it from
// the block's rectangle and font, the kind and the text.
void W38_AddAppearanceTab(ZelHandle block, ZelObject form, int kind, const char* text,
                          int tab);

// Enables the tab's controls by the chosen appearance and the frame check
// box.
void W38_EnableAppearanceTab(ZelObject form);

// Reads the tab back: *kind and *text receive the chosen kind and the typed
// text; for a kind other than 0 the tab is applied to the block's rectangle
// and font, with the text composed from the typed text and the title.
void W38_ApplyAppearanceTab(ZelHandle block, ZelObject form, int* kind, W38_String* text,
                            const char* title);

// True when the file exists (resolved against the host's system path 14).
// *cache keeps the first answer for the life of the process: 0 not tested
// yet, 1 absent, 2 present.
bool W38_FileExistsCached(const char* path, int* cache);

// The help and examples files and their caches, shared by every block of
// the library.
extern const char W38_HelpFileName[];
extern const char W38_ExamplesFileName[];
extern int W38_HelpFileCache;
extern int W38_ExamplesFileCache;
