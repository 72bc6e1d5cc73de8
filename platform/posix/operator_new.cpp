// The libraries' own operator new(std::nothrow) and every operator delete,
// linked into each library on POSIX and never into an executable (there
// they would replace the process's own). An allocation first asks the
// host's allocation hook (platform/host_hooks.h), so that a test host can
// fail it (and is told when its refusal is returned); the host is told of
// every block handed out and given back, to find leaks. The memory itself
// comes from the process's operators, found by name: the library's own
// definitions are not exported, so the lookup passes them, and the
// sanitizers still see matching pairs.
#include <dlfcn.h>

#include <cstddef>
#include <new>
#include <type_traits>

#include "platform/host_hooks.h"

namespace {

typedef void* (*NewFn)(std::size_t, const std::nothrow_t&) noexcept;
typedef void (*DeleteFn)(void*) noexcept;

// The names of the process's operators (size_t is unsigned long on 64-bit
// targets, unsigned int on 32-bit ones).
constexpr bool kLongSize = std::is_same<std::size_t, unsigned long>::value;
const char* const kNewName = kLongSize ? "_ZnwmRKSt9nothrow_t" : "_ZnwjRKSt9nothrow_t";
const char* const kNewArrayName = kLongSize ? "_ZnamRKSt9nothrow_t" : "_ZnajRKSt9nothrow_t";
const char kDeleteName[] = "_ZdlPv";
const char kDeleteArrayName[] = "_ZdaPv";

struct Operators {
  bool resolved = false;
  NewFn newOne = nullptr;
  NewFn newArray = nullptr;
  DeleteFn deleteOne = nullptr;
  DeleteFn deleteArray = nullptr;
  PlatformHostAllocationFn hook = nullptr;
};

// Constant-initialised, so it is usable before any constructor of the
// library runs.
Operators operators;

const Operators& Resolved() {
  if (!operators.resolved) {
    operators.newOne = reinterpret_cast<NewFn>(dlsym(RTLD_DEFAULT, kNewName));
    operators.newArray = reinterpret_cast<NewFn>(dlsym(RTLD_DEFAULT, kNewArrayName));
    operators.deleteOne = reinterpret_cast<DeleteFn>(dlsym(RTLD_DEFAULT, kDeleteName));
    operators.deleteArray = reinterpret_cast<DeleteFn>(dlsym(RTLD_DEFAULT, kDeleteArrayName));
    operators.hook =
        reinterpret_cast<PlatformHostAllocationFn>(dlsym(RTLD_DEFAULT, PLATFORM_HOST_ALLOCATION));
    operators.resolved = true;
  }
  return operators;
}

void* Allocate(NewFn real, std::size_t bytes) {
  const Operators& ops = Resolved();
  if (real == nullptr) return nullptr;
  if (ops.hook != nullptr && ops.hook(kPlatformNewAsk, nullptr, bytes) != 0) {
    ops.hook(kPlatformNewRefused, nullptr, bytes);
    return nullptr;
  }
  void* block = real(bytes, std::nothrow);
  if (block != nullptr && ops.hook != nullptr) ops.hook(kPlatformNewMade, block, bytes);
  return block;
}

void Release(DeleteFn real, void* block) {
  if (block == nullptr) return;
  if (operators.hook != nullptr) operators.hook(kPlatformDeleted, block, 0);
  if (real != nullptr) real(block);
}

}  // namespace

void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept {
  return Allocate(Resolved().newOne, bytes);
}

void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept {
  return Allocate(Resolved().newArray, bytes);
}

void operator delete(void* block) noexcept { Release(Resolved().deleteOne, block); }
void operator delete[](void* block) noexcept { Release(Resolved().deleteArray, block); }
void operator delete(void* block, std::size_t) noexcept { Release(Resolved().deleteOne, block); }
void operator delete[](void* block, std::size_t) noexcept {
  Release(Resolved().deleteArray, block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
  Release(Resolved().deleteOne, block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
  Release(Resolved().deleteArray, block);
}
