#pragma once
// The host services: one typedef per service, generated from the ordered list.
#include "records.h"

#define ZEL_SERVICE(num, name, ret, params) typedef ret(ZELCALL* name##_fn) params;
#include "services.def"
#undef ZEL_SERVICE

// Number of services the host exports and a library binds.
enum { kZelServiceCount = 534 };
