/*
 * Holds the host service table, its name list, the huge-double marker and the bound flag, and
 * fills the table by name from the process's main module. Every list here expands the same
 * services.def, so names, numbers and entries share one order; the static checks reject a list not
 * numbered 1, 2, 3 onward.
 */
#include "framework/services.h"

#include "framework/binding.h"
#include "platform/kernel.h"

HostServiceTable Services;

const char* const kServiceNames[kZelServiceCount] = {
#define ZEL_SERVICE(num, name, ret, params) #name,
#include "hostapi/services.def"
#undef ZEL_SERVICE
};

// The list must hold every service once, numbered in table order.
constexpr int kListedNumbers[] = {
#define ZEL_SERVICE(num, name, ret, params) num,
#include "hostapi/services.def"
#undef ZEL_SERVICE
};
constexpr bool NumberedInOrder() {
  for (int k = 0; k < kZelServiceCount; ++k) {
    if (kListedNumbers[k] != k + 1) return false;
  }
  return true;
}
static_assert(sizeof kListedNumbers / sizeof kListedNumbers[0] == kZelServiceCount,
              "service list");
static_assert(NumberedInOrder(), "service list order");

double HugeDouble = 0.0;

bool zelbmodServicesBound = false;

namespace {

// Entries of the table in table order, for the one lookup loop.
template <class Fn>
void Store(Fn& entry, K_FARPROC address) {
  entry = reinterpret_cast<Fn>(address);
}

}  // namespace

bool BindHostServices() {
  KHANDLE host = GetModuleHandleA(nullptr);
  bool complete = true;
  int k = 0;
// The flag is and-ed after each store instead of returning at the first miss, so every entry is
// still looked up; k walks kServiceNames in step with the expansion.
#define ZEL_SERVICE(num, name, ret, params)                   \
  Store(Services.name, GetProcAddress(host, kServiceNames[k])); \
  complete = complete && Services.name != nullptr;            \
  ++k;
#include "hostapi/services.def"
#undef ZEL_SERVICE
  return complete;
}
