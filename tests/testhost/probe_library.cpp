// A model library built for the stand-in host's own tests: it binds the
// host's services through the framework like every deliverable, and answers
// a few private call modes that show what its binding and its process-wide
// state hold.
#include <cstdint>

#include "framework/binding.h"
#include "framework/functions.h"
#include "framework/services.h"
#include "hostapi/records.h"

namespace {

int32_t callsSeen = 0;  // process-wide state of this copy of the library

// Whole pages of zeros inside the loadable image, as a library's tables
// may hold: a sparse copy of the library has holes there, and still loads.
__attribute__((used)) const unsigned char kZeroPages[4 * 4096] = {};

int32_t BoundEntries() {
  int32_t n = 0;
#define ZEL_SERVICE(num, name, ret, params) n += Services.name != nullptr ? 1 : 0;
#include "hostapi/services.def"
#undef ZEL_SERVICE
  return n;
}

}  // namespace

// Private modes of the probe.
enum ProbeMode : int32_t {
  kBoundEntries = 1000,  // result: number of non-null service entries
  kCount = 1001,         // result: calls of this mode so far in this copy
  kHugeDouble = 1002,    // ext: double* := HugeDouble
  kFunctionIds = 1003,   // ext: int32_t[5] := the five registered ids
  kBound = 1004,         // result: 1 when the entry routine bound everything
  kCopyText = 1005,      // ext: const char*; result: 1 when the host's copy matched
};

extern "C" __attribute__((visibility("default"))) int32_t ZELEXPORTCALL
zelbmodBlockEntryPoint(int32_t mode, BlockData* block, void* ext) {
  switch (mode) {
    case kBoundEntries:
      return BoundEntries();
    case kCount:
      return ++callsSeen;
    case kHugeDouble:
      *static_cast<double*>(ext) = HugeDouble;
      return 0;
    case kFunctionIds: {
      int32_t* ids = static_cast<int32_t*>(ext);
      ids[0] = zelbmodFunction0G.id;
      ids[1] = zelbmodFunction1G.id;
      ids[2] = zelbmodFunction2G.id;
      ids[3] = zelbmodFunction3G.id;
      ids[4] = zelbmodFunction4G.id;
      return 0;
    }
    case kBound:
      return zelbmodServicesBound ? 1 : 0;
    case kCopyText: {
      const char* text = static_cast<const char*>(ext);
      char* copy = Services.zelDynStrCopy(text);
      int32_t same = 1;
      for (int i = 0; same && (text[i] || copy[i]); ++i) same = text[i] == copy[i];
      Services.zelFree(copy);
      return same;
    }
    default:
      return 0;
  }
}
