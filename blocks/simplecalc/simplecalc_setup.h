#pragma once
// The SimpleCalc block's setup: the block has no dialog of its own; the
// tool library's editor is its whole user interface. It gets the block's
// model text, the SimpleCalc template and the appearance settings; when the
// user accepts, the appearance settings are kept and a changed model text is
// written (with a ".res" backup of the old one) and rebuilt by the host.
#include <cstdint>

#include "framework/accessors.h"
#include "framework/holders.h"
#include "hostapi/records.h"

// What the setup reads and writes of the block.
struct W38_SimpleCalcSetupBlock {
  BlockData* block;
  int funcInIndex;
  int* trParams;  // handed to the tool itself: every answer may change it
  zelbmodSetupString* trText;
  zelbmodVarS* start;
};

// The setup of call mode 5: *result := 1 when the user accepted, 0 when
// not; untouched when the open model editor refuses the setup.
void W38_SimpleCalcSetup(const W38_SimpleCalcSetupBlock& b, int32_t* result);
