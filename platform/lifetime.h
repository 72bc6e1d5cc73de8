#pragma once
// Calls LibraryEntry when the library is loaded and unloaded.
//
// Use: write PLATFORM_LIBRARY_LIFETIME() once per library, at global
// namespace scope, in the translation unit that defines the library's
// process-wide static objects, after their definitions.
//
// Order: the entry routine must see those objects built at attach and still
// alive at detach.
// - Windows: the C runtime builds a DLL's static objects before it calls
//   DllMain for process attach and destroys them after DllMain for process
//   detach, so the macro defines DllMain and forwards to LibraryEntry.
// - POSIX: there is no DllMain. The macro defines one static object whose
//   constructor and destructor call LibraryEntry. Objects of one
//   translation unit are constructed in the order of their definitions and
//   destroyed in the reverse order, so this object comes after the objects
//   defined above it and goes before them, at dlclose and at process exit
//   alike. (Constructor/destructor attributes would not do: at exit the
//   runtime destroys static objects before it runs the destructor functions
//   of a library that was never closed.)
#include "platform/kernel.h"
#include "platform/library_entry.h"

#if defined(_WIN32)

#define PLATFORM_LIBRARY_LIFETIME()                                          \
  extern "C" KBOOL KAPI DllMain(KHANDLE module, KDWORD reason,               \
                                void* reserved) {                            \
    return LibraryEntry(module, reason, reserved);                           \
  }                                                                          \
  static_assert(true, "")

#else

// The module (the load address of the shared object or executable) that
// holds address; null when the address belongs to none.
KHANDLE PlatformModuleOf(const void* address);

#define PLATFORM_LIBRARY_LIFETIME()                                          \
  namespace {                                                                \
  struct PlatformLibraryLifetime {                                           \
    PlatformLibraryLifetime() { LibraryEntry(PlatformModuleOf(this), 1, nullptr); } \
    ~PlatformLibraryLifetime() { LibraryEntry(PlatformModuleOf(this), 0, nullptr); } \
    PlatformLibraryLifetime(const PlatformLibraryLifetime&) = delete;        \
    PlatformLibraryLifetime& operator=(const PlatformLibraryLifetime&) = delete; \
  };                                                                         \
  PlatformLibraryLifetime platformLibraryLifetime;                           \
  }                                                                          \
  static_assert(true, "")

#endif
