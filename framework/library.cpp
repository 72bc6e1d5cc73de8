// The library's process-wide objects and its entry routine. The lifetime
// macro comes right after the five provider objects, so that the entry
// routine runs after they are built at load and before they are destroyed
// at unload.
#include "framework/binding.h"
#include "framework/functions.h"
#include "framework/services.h"
#include "platform/library_entry.h"
#include "platform/lifetime.h"

class zelbmodFunction0G zelbmodFunction0G;
class zelbmodFunction1G zelbmodFunction1G;
class zelbmodFunction2G zelbmodFunction2G;
class zelbmodFunction3G zelbmodFunction3G;
class zelbmodFunction4G zelbmodFunction4G;

PLATFORM_LIBRARY_LIFETIME();

extern "C" int LibraryEntry(KHANDLE module, KDWORD reason, void* reserved) {
  if (reason != 1) return 1;  // only process attach does anything
  if (!BindHostServices()) {
    // Tell the host, when it can be told; the binding is not retried.
    if (Services.zelIncompatibleDll != nullptr) Services.zelIncompatibleDll();
    return 1;
  }
  Services.zelGetHugeDouble(&HugeDouble);
  zelbmodFunction* const providers[5] = {&zelbmodFunction0G, &zelbmodFunction1G,
                                         &zelbmodFunction2G, &zelbmodFunction3G,
                                         &zelbmodFunction4G};
  for (int k = 0; k < 5; ++k) {
    providers[k]->id = Services.zelRegisterFunction(zelbmodFunctionNames[k]);
  }
  zelbmodServicesBound = true;
  return 1;
}
