#pragma once
// The host's system integers the libraries read (zelGetSystemInt) and the
// values they look for.
#include <cstdint>

// The host's state: loading model texts, saving them, a scheme just loaded.
const int32_t kSystemIntState = 2;
const int32_t kStateLoadingModels = 9;
const int32_t kStateSavingModels = 10;
const int32_t kStateAfterLoad = 11;
// The kind of load: model texts loaded without a rebuild.
const int32_t kSystemIntSaveKind = 14;
const int32_t kSaveKindNoRebuild = 6;
