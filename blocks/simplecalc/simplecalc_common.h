#pragma once
// Pieces of the SimpleCalc block that do not depend on the instance.
#include <cstdint>

#include "hostapi/records.h"
#include "semiauto/param_transfer.h"
#include "semiauto/transfer_records.h"

// The block's function arguments: y, gamma and the instance's third one.
constexpr int kSimpleCalcArgCount = 3;

// Bits of BlockData::Flags the block sets when it is created.
enum : int32_t { kSimpleCalcFlagsOnCreate = 0x200 | 0x400 };

// A lack of memory for the block's work (an entry of its transferable
// arguments): the calculation is stopped and the fixed bilingual text shown.
void W38_ShowSimpleCalcOutOfMemory();

// Sends each argument whose current value differs from its last published
// one (a NaN on either side counts as equal) through its transfer entry, to
// the blocks of the transfer's target list, only while a connection feeds
// it. When at least one differed, every lastSent value takes the current
// one, whether or not anything was sent; otherwise lastSent stays. True when
// one differed.
bool W38_PublishChangedArgs(W38_FuncTransfer* transfer, ZelHandle block,
                            W38_TransferParam* const* entries, const double* current,
                            double* lastSent, int count);
