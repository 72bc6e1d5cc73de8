#pragma once
// Queries over the connections of a block variable, through the host's
// connection enumeration (option 4), and the comparison of two double-matrix
// variables that decides whether a received matrix differs.
#include <cstdint>

#include "hostapi/records.h"
#include "semiauto/transfer_records.h"

// Option of zelEnumConnectedBlocksByVar that lists both ends of every
// connection of a variable.
const int32_t kEnumBothEnds = 4;

class W38_TransferParam;
class W38_IntArray;

// Enumeration callbacks (own end, far end, context) -> 1 go on, 0 stop.
int32_t ZELCALL W38_CountConnectionsCallback(const ConnEndInfo* own, const ConnEndInfo* far,
                                             void* context);
int32_t ZELCALL W38_ReportSourceCallback(const ConnEndInfo* own, const ConnEndInfo* far,
                                         void* context);
int32_t ZELCALL W38_CollectDownstreamCallback(const ConnEndInfo* own, const ConnEndInfo* far,
                                              void* context);

// True when the enumeration of the variable's connections gives non-zero;
// *count (when given) takes the enumeration's result.
bool W38_CountConnections(ZelHandle block, int32_t varIndex, int32_t* count);

// Calls callback(userData, nameId, kind, 1, source) for every connection of
// the entry's variable whose far end is an output; true when there was one.
bool W38_ForEachUpstreamBlock(ZelHandle block, const W38_TransferParam* entry, void* userData,
                              W38_ParamReportFn callback);

// Adds every block at the input end of a connection from the variable to the
// host block list and stores that end's endData at the block's list index.
void W38_CollectDownstreamBlocks(ZelHandle block, int32_t varIndex, ZelObject list,
                                 W38_IntArray* ends);

// True when the two matrix cells hold equal double matrices. Matrices that
// cannot be compared (no access, not doubles) count as equal and set
// *notComparable when given.
bool W38_SameDoubleMatrix(const void* a, const void* b, bool* notComparable);
