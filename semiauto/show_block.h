#pragma once
// Shows a block to the user from a setup dialog: the window of the system
// that holds it opens and scrolls to it (in edit mode with the block as the
// only selected block of that system), then, when asked, a box tells the
// user how to go back to the setup dialog.
#include "hostapi/records.h"

// A null block, or a block without a containing system, shows only the box.
void W38_ShowBlock(ZelHandle block, bool hint);
