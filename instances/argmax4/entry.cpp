// The one export of argmax4-model.
#include "framework/entry.h"
#include "instances/argmax4/argmax4.h"

ZELBMOD_DEFINE_ENTRY_POINT(ArgMax4Block);
