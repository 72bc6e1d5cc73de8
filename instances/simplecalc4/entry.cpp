// The one export of simplecalc4-model.
#include "framework/entry.h"
#include "instances/simplecalc4/simplecalc4.h"

ZELBMOD_DEFINE_ENTRY_POINT(SimpleCalc4Block);
