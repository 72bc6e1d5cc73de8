#pragma once
// The library's entry routine, called at load and unload: on Windows from
// DllMain, elsewhere from the lifetime object of platform/lifetime.h. Either
// way it runs after the library's static objects are built and before they
// are destroyed.
#include "platform/kernel.h"

// reason: 0 process detach, 1 process attach, 2 thread attach, 3 thread detach.
extern "C" int LibraryEntry(KHANDLE module, KDWORD reason, void* reserved);
