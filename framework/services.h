#pragma once
// The host service table of this library: one entry per host service, in
// binding order, filled once by BindHostServices at process attach. Every
// call of a host service goes through its entry.
#include "hostapi/services.h"

struct HostServiceTable {
#define ZEL_SERVICE(num, name, ret, params) name##_fn name;
#include "hostapi/services.def"
#undef ZEL_SERVICE
};

// The table (all null until bound) and the binder's names, in table order.
extern HostServiceTable Services;
extern const char* const kServiceNames[kZelServiceCount];

// The host's huge double, the marker of a missing value; 0.0 until loaded.
extern double HugeDouble;
