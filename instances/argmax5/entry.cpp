// The one export of argmax5-model.
#include "framework/entry.h"
#include "instances/argmax5/argmax5.h"

ZELBMOD_DEFINE_ENTRY_POINT(ArgMax5Block);
