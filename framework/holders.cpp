#include "framework/holders.h"

#include "framework/services.h"

int32_t zelbmodVar::GetArrayAccess(VarArrayAccessData* out) { return 0; }

void* zelbmodVar::GetDataPtr() { return nullptr; }

void zelbmodStaticGuard::Report() {
  if (report == 0) return;
  Services.zelMessageBox(
      "При инициализации и очистке блока нельзя обращаться к статическим "
      "переменным",
      caption_, 16);
  report = 0;
}

int32_t zelbmodStaticGuard::GetArrayAccess(VarArrayAccessData* out) {
  Report();
  return 0;
}

void* zelbmodStaticGuard::GetDataPtr() {
  Report();
  return scratch;
}

zelbmodSetupString::~zelbmodSetupString() {
  if (text != nullptr) Services.zelFree(text);
}

void zelbmodSetupString::Assign(const char* value) {
  // Copy before freeing, so that a value that is the held text itself
  // survives its own replacement.
  char* copy = Services.zelDynStrCat(value, nullptr, 1);
  if (text != nullptr) Services.zelFree(text);
  text = copy;
}
