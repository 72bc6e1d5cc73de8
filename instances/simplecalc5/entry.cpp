// The one export of simplecalc5-model.
#include "framework/entry.h"
#include "instances/simplecalc5/simplecalc5.h"

ZELBMOD_DEFINE_ENTRY_POINT(SimpleCalc5Block);
