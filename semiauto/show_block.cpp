/*
 * Brings a block into view from a setup dialog and can follow it with a localised information box
 * on returning to setup; the box appears even without a block.
 */
#include "semiauto/show_block.h"

#include "framework/services.h"
#include "library/language.h"

namespace {

const char kReturnHintKey[] = "PressOkOrEscToReturnIntoSetupWin";
const char kReturnHintText[] = "Нажмите OK или клавишу [Esc] для возврата в окно настроек";
const char kMessagesSection[] = "Messages";
// An information box.
const int kInfoBoxFlags = 64;

}  // namespace

void W38_ShowBlock(ZelHandle block, bool hint) {
  if (block) {
    ZelHandle system = Services.zelGetParentBlock(block, 0);
    // Edit mode is read once; only in edit mode is the whole system deselected before the block is
    // selected, after the window has scrolled to it.
    const bool editMode = Services.zelSystemInEditMode() != 0;
    if (system) {
      if (editMode) Services.zelSelectAll(system, 0, 0);
      Services.zelOpenSystemWindow(system);
      Services.zelScrollWindowToBlock(block);
      if (editMode) Services.zelSelectBlock(block, 1, 1);
    }
  }
  if (hint) {
    W38_ShowLocalisedMessage(kReturnHintText, nullptr, kInfoBoxFlags, kReturnHintKey,
                             kMessagesSection, static_cast<const char*>(nullptr));
  }
}
