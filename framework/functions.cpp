/*
 * Defines the function names, registered by index 0 to 4 at load, and the provider's release
 * steps. Each step calls the host only in its own state and then resets that state, so repeating a
 * step does nothing.
 */
#include "framework/functions.h"

#include "framework/services.h"

const char* const zelbmodFunctionNames[5] = {
    "OKV.W38.UserFuncTransfer.IsFuncSource",
    "OKV.W38.UserFuncTransfer.AcceptFunction",
    "OKV.W38.UserFuncTransfer.AcceptParameter",
    "OKV.W38.UserFuncTransfer.IsParameterTransferredWithFunc",
    "OKV.W38.UserFuncTransfer.CheckParamTransfer",
};

zelbmodFunction::~zelbmodFunction() { Release(); }

void zelbmodFunction::Unregister() {
  if (state != 2) return;
  Services.zelUnregisterFuncProvider(id);
  state = 1;
}

void zelbmodFunction::Unsubscribe() {
  if (subscribed == 0) return;
  Services.zelUnsubscribeFromFuncProvider(id);
  subscribed = 0;
}

void zelbmodFunction::Release() {
  Unregister();
  Unsubscribe();
}

void zelbmodFunction::AssignId(int newId) {
  Release();
  id = newId;
  state = 1;
}
