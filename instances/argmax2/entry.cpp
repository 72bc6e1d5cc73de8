// The one export of argmax2-model.
#include "framework/entry.h"
#include "instances/argmax2/argmax2.h"

ZELBMOD_DEFINE_ENTRY_POINT(ArgMax2Block);
