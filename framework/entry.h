#pragma once
// The library's one export, written once for every model library as a
// template over the library's block class. A deliverable defines it with
//
//   ZELBMOD_DEFINE_ENTRY_POINT(MyBlock)
//
// in one of its source files. The block class supplies:
//
//   static constexpr const char* kSignature = kMySignature;  // built-in signature
//   ZELBMOD_VARIABLES(MyBlock, MY_VARIABLES);  // its variables in signature
//       // order (framework/variables.h), in the class or in a base
//   explicit MyBlock(BlockData* block);
//   void AfterCreate();
//   void CalcStep(void* ext);
//   void RegisterParams();
//   void Setup(int32_t* result);
//   void RequestRun(void* ext);
//   void CalcReset();
//   void RefreshLinks();
//   void PopupHint(void* ext, int32_t* result);
//   void UpdateFlags(void* ext);
//   const char* ReadSetup(const char* text);  // position behind the setup text
//   void AfterLoad(const char* rest);
//   void WriteSetup();                          // runs before any binding
//   void AfterSave();
//   void DrawOverlay(const DrawOverlayData* draw);
//   void OtherEvent(int32_t mode, void* ext, int32_t* result);
//   void IsFuncSource(FunctionCallData* call, int32_t* result);
//   void AcceptFunction(void* data, FunctionCallData* call, int32_t* result);
//   void AcceptParameter(void* data, FunctionCallData* call, int32_t* result);
//   void IsParameterTransferredWithFunc(void* data, FunctionCallData* call,
//                                       int32_t* result);
//   void CheckParamTransfer(void* data, FunctionCallData* call, int32_t* result);
//
// The variable list is checked against the signature at compile time.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <tuple>
#include <type_traits>
#include <utility>

#include "framework/accessors.h"
#include "framework/binding.h"
#include "framework/functions.h"
#include "framework/signature.h"
#include "framework/variables.h"
#include "hostapi/records.h"
#include "platform/fpguard.h"

// The host's event codes with an operation of their own; every other code
// goes to OtherEvent.
enum class CallMode : uint32_t {
  Init = 0,
  Cleanup = 1,
  CalcStep = 2,
  VarCheck = 4,
  Setup = 5,
  CalcStart = 10,
  CalcReset = 12,
  FunctionCall = 15,
  RefreshLinks = 17,
  PopupHint = 18,
  UpdateFlags = 25,
  LoadText = 51,
  SaveText = 53,
  DrawOverlay = 151,
};

// Result of a variable check whose signature differs from the built-in one.
constexpr int32_t VarCheckMismatch = 2;

// Compile-time facts of a block class: its layout, and the check of its
// variable list against its signature.
template <class Block>
struct zelbmodBlockTraits {
  using Layout = zelbmodSignatureLayout<Block::kSignature>;
  static constexpr int count = Layout::count;
  static constexpr auto& layout = Layout::value;
  static_assert(zelbmodVariableCheck<Block>::ok, "the variable list");
};

// The binding pass: every accessor gets its number and its cell in the
// area of this call. Plain stores only.
template <class Block, size_t... I>
inline void zelbmodBindAccessors(Block* self, unsigned char* area,
                                 std::index_sequence<I...>) {
  using Traits = zelbmodBlockTraits<Block>;
  ((self->*std::get<I>(Block::kAccessors))
       .Bind(static_cast<int>(I), area + Traits::layout.offset[I]),
   ...);
}

template <class Block>
inline void zelbmodBind(Block* self, BlockData* block) {
  zelbmodBindAccessors(
      self, static_cast<unsigned char*>(block->VarData),
      std::make_index_sequence<static_cast<size_t>(zelbmodBlockTraits<Block>::count)>{});
}

template <class Block>
void zelbmodFunctionCall(Block* self, BlockData* block, FunctionCallData* call,
                         int32_t* result) {
  const int32_t id = call->FunctionId;
  if (id == zelbmodFunction0G.id) {
    zelbmodBind(self, block);
    self->IsFuncSource(call, result);
  } else if (id == zelbmodFunction1G.id) {
    zelbmodBind(self, block);
    self->AcceptFunction(call->Data, call, result);
  } else if (id == zelbmodFunction2G.id) {
    zelbmodBind(self, block);
    self->AcceptParameter(call->Data, call, result);
  } else if (id == zelbmodFunction3G.id) {
    zelbmodBind(self, block);
    self->IsParameterTransferredWithFunc(call->Data, call, result);
  } else if (id == zelbmodFunction4G.id) {
    zelbmodBind(self, block);
    self->CheckParamTransfer(call->Data, call, result);
  }
  // Any other id: no binding, no operation.
}

template <class Block>
void zelbmodDispatch(int32_t mode, BlockData* block, void* ext, int32_t* result) {
  Block* self = static_cast<Block*>(block->ModelObject);
  // Codes compare unsigned: a negative code is one of the large ones.
  const CallMode code = static_cast<CallMode>(static_cast<uint32_t>(mode));
  if (code == CallMode::Init) {
    Block* created = new (std::nothrow) Block(block);
    block->ModelObject = created;
    if (created != nullptr) created->AfterCreate();
    return;
  }
  // No object (its creation failed): nothing to bind, nothing to run.
  if (self == nullptr) return;
  switch (code) {
    case CallMode::Init:
      break;
    case CallMode::Cleanup:
      delete self;  // ModelObject keeps its value
      break;
    case CallMode::CalcStep:
      zelbmodBind(self, block);
      self->CalcStep(ext);
      break;
    case CallMode::VarCheck:
      if (std::strcmp(static_cast<const char*>(ext), Block::kSignature) != 0) {
        *result = VarCheckMismatch;
        break;
      }
      zelbmodBind(self, block);
      self->RegisterParams();
      break;
    case CallMode::Setup:
      zelbmodBind(self, block);
      self->Setup(result);
      break;
    case CallMode::CalcStart:
      zelbmodBind(self, block);
      self->RequestRun(ext);
      break;
    case CallMode::CalcReset:
      zelbmodBind(self, block);
      self->CalcReset();
      break;
    case CallMode::FunctionCall:
      zelbmodFunctionCall(self, block, static_cast<FunctionCallData*>(ext), result);
      break;
    case CallMode::RefreshLinks:
      zelbmodBind(self, block);
      self->RefreshLinks();
      break;
    case CallMode::PopupHint:
      zelbmodBind(self, block);
      self->PopupHint(ext, result);
      break;
    case CallMode::UpdateFlags:
      zelbmodBind(self, block);
      self->UpdateFlags(ext);
      break;
    case CallMode::LoadText: {
      zelbmodBind(self, block);
      const char* rest = self->ReadSetup(static_cast<const char*>(ext));
      self->AfterLoad(rest);
      break;
    }
    case CallMode::SaveText:
      // The setup text comes first and needs no variable.
      self->WriteSetup();
      zelbmodBind(self, block);
      self->AfterSave();
      break;
    case CallMode::DrawOverlay:
      zelbmodBind(self, block);
      self->DrawOverlay(static_cast<const DrawOverlayData*>(ext));
      break;
    default:
      zelbmodBind(self, block);
      self->OtherEvent(mode, ext, result);
      break;
  }
}

// One call of the host: the floating-point guard around the dispatch. While
// the services are not bound (a missing service at load) only the guard
// runs and the result is 0.
template <class Block>
int32_t zelbmodEntry(int32_t mode, BlockData* block, void* ext) {
  int32_t result = 0;
  FpState saved;
  FpGuardOn(&saved);
  if (zelbmodServicesBound) zelbmodDispatch<Block>(mode, block, ext, &result);
  FpGuardOff(&saved);
  return result;
}

#if defined(_WIN32)
#define ZELBMOD_EXPORT
#else
#define ZELBMOD_EXPORT __attribute__((visibility("default")))
#endif

#define ZELBMOD_DEFINE_ENTRY_POINT(BlockClass)                              \
  extern "C" ZELBMOD_EXPORT int32_t ZELEXPORTCALL zelbmodBlockEntryPoint(   \
      int32_t mode, BlockData* block, void* ext) {                          \
    return zelbmodEntry<BlockClass>(mode, block, ext);                      \
  }                                                                         \
  static_assert(std::is_same<decltype(&zelbmodBlockEntryPoint),             \
                             ZelBlockEntryPoint>::value,                    \
                "entry point type")
