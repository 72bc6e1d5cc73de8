// A probe model library: the framework's entry point over the probe block.
#include "framework/entry.h"
#include "tests/framework/probe_block.h"

#if defined(PROBE_LAYOUT_ARGMAX4)
using ProbeModelBlock = ProbeBlock<ProbeArgMax4Vars>;
#else
using ProbeModelBlock = ProbeBlock<ProbeSimpleCalcVars>;
#endif

ZELBMOD_DEFINE_ENTRY_POINT(ProbeModelBlock);
