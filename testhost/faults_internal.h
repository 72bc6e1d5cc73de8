#pragma once
// The stand-in's answers to the platform layer's file and allocation hooks
// (platform/host_hooks.h), for the hooks' exports
// (testhost/posix/platform_hooks.cpp).
#include <cstddef>
#include <cstdint>

namespace testhost {

// PlatformHostFileCall, PlatformHostFileFailed, PlatformHostAllocation.
int32_t answerFileCall(int32_t call, uint32_t bytes);
void noteFileCallFailed(int32_t call);
int32_t answerLibraryAllocation(int32_t event, void* block, size_t bytes);

}  // namespace testhost
