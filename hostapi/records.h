#pragma once
// Records that cross the boundary between the host and a model library.
// They are declared once for the libraries and the stand-in host: int fields
// are int32_t, pointers and handles native. The 32-bit layouts are the
// host's and are checked below on 32-bit targets.
#include <cstddef>
#include <cstdint>

#include "callconv.h"

// Opaque host handles: blocks and systems, and host objects (forms, text
// modules, block lists).
typedef void* ZelHandle;
typedef void* ZelObject;

// One block instance, passed with every call of the entry point.
struct BlockData {
  void* VarData;      // the block's packed variable area
  void* ModelObject;  // the library's block object
  ZelHandle Handle;   // the host's block handle
  int32_t reserved[2];
  int32_t Flags;      // the block's flag word
};

// ext of the inter-block function call (mode 15).
struct FunctionCallData {
  int32_t FunctionId;
  void* Data;
};

// ext of the draw-over-picture call (mode 151).
struct DrawOverlayData {
  uint8_t reserved[28];
  int32_t Left;
  int32_t Top;
  int32_t Width;
  int32_t Height;
};

// The host's memory block of a matrix variable; elements follow the header
// row by row.
struct VarArrayBlock {
  int32_t rows;
  int32_t cols;
  // elements follow
};

// The host's access record of a matrix variable.
struct VarArrayAccessData {
  int32_t valid;
  int32_t rows;
  int32_t cols;
  int32_t elemSize;
  void* data;
};

// One end of a connection, as the connection enumeration hands it over.
struct ConnEndInfo {
  int32_t reserved0[2];
  int32_t isOutput;
  int32_t reserved1[2];
  const char* varName;
  ZelHandle block;
  uint8_t reserved2[20];
  char typeLetter;
  uint8_t reserved3[3];
  int32_t endData;
};

// A block variable's description, filled by zelGetBlockVar as far as size
// covers.
struct BlockVarDesc {
  int32_t size;
  int32_t reserved0[2];
  const char* name;
  uint8_t reserved1[24];
};

// The block's model record, lent by the model compiler services.
struct BlockModelInfo {
  int32_t modelId;
  const char* fileName;
  int32_t reserved[3];
  int32_t moduleId;
};

// A model module's record, lent by the model compiler services.
struct ModelModuleInfo {
  int32_t reserved[2];
  const char* firstText;
  const char* secondText;
};

// The block's text rectangle.
struct TextRectParams {
  int32_t size;
  int32_t int4;
  const char* text;
  int32_t horzAlign;
  int32_t vertAlign;
  int32_t frameOn;
  int32_t frameWidth;
  int32_t int28;
  int32_t frameColour;
  int32_t fillOn;
  int32_t fillColour;
  int32_t int44;
};

// The host's font description; only its size field is the system's.
struct FontRecord {
  int32_t size;
  uint8_t body[292];
};

// A dialog event handed to the form callback.
struct FormEvent {
  int32_t event;
  int32_t controlId;
};

// The tool-library call record (carried by the host, read and filled by the
// tool library).
struct W38_ToolCallData {
  int32_t size;
  int32_t command;
  int32_t paramA;
  int32_t paramB;
  int32_t inCount;
  const char** inTexts;
  int32_t outCount;
  char** outTexts;
  int32_t result;
  ZelHandle block;
};

// Callbacks the host calls.
typedef int32_t(ZELCALL* ZelEnumConnCallback)(const ConnEndInfo* own,
                                              const ConnEndInfo* far,
                                              void* context);
typedef void(ZELCALL* ZelFormCallback)(ZelObject form, const FormEvent* event);

// The library's one export.
typedef int32_t(ZELEXPORTCALL* ZelBlockEntryPoint)(int32_t mode,
                                                   BlockData* block,
                                                   void* ext);

#define ZEL_ENTRY_POINT_NAME "zelbmodBlockEntryPoint"

#if UINTPTR_MAX == 0xffffffffu
// The host's 32-bit layouts.
static_assert(offsetof(BlockData, VarData) == 0x00, "BlockData");
static_assert(offsetof(BlockData, ModelObject) == 0x04, "BlockData");
static_assert(offsetof(BlockData, Handle) == 0x08, "BlockData");
static_assert(offsetof(BlockData, Flags) == 0x14, "BlockData");
static_assert(sizeof(BlockData) >= 24, "BlockData");
static_assert(offsetof(FunctionCallData, FunctionId) == 0, "FunctionCallData");
static_assert(offsetof(FunctionCallData, Data) == 4, "FunctionCallData");
static_assert(sizeof(FunctionCallData) == 8, "FunctionCallData");
static_assert(offsetof(DrawOverlayData, Left) == 0x1c, "DrawOverlayData");
static_assert(offsetof(DrawOverlayData, Top) == 0x20, "DrawOverlayData");
static_assert(offsetof(DrawOverlayData, Width) == 0x24, "DrawOverlayData");
static_assert(offsetof(DrawOverlayData, Height) == 0x28, "DrawOverlayData");
static_assert(sizeof(DrawOverlayData) == 44, "DrawOverlayData");
static_assert(offsetof(VarArrayBlock, rows) == 0, "VarArrayBlock");
static_assert(offsetof(VarArrayBlock, cols) == 4, "VarArrayBlock");
static_assert(sizeof(VarArrayBlock) == 8, "VarArrayBlock");
static_assert(offsetof(VarArrayAccessData, valid) == 0x00, "VarArrayAccessData");
static_assert(offsetof(VarArrayAccessData, rows) == 0x04, "VarArrayAccessData");
static_assert(offsetof(VarArrayAccessData, cols) == 0x08, "VarArrayAccessData");
static_assert(offsetof(VarArrayAccessData, elemSize) == 0x0c, "VarArrayAccessData");
static_assert(offsetof(VarArrayAccessData, data) == 0x10, "VarArrayAccessData");
static_assert(sizeof(VarArrayAccessData) == 20, "VarArrayAccessData");
static_assert(offsetof(ConnEndInfo, isOutput) == 0x08, "ConnEndInfo");
static_assert(offsetof(ConnEndInfo, varName) == 0x14, "ConnEndInfo");
static_assert(offsetof(ConnEndInfo, block) == 0x18, "ConnEndInfo");
static_assert(offsetof(ConnEndInfo, typeLetter) == 0x30, "ConnEndInfo");
static_assert(offsetof(ConnEndInfo, endData) == 0x34, "ConnEndInfo");
static_assert(sizeof(ConnEndInfo) == 0x38, "ConnEndInfo");
static_assert(offsetof(BlockVarDesc, size) == 0x00, "BlockVarDesc");
static_assert(offsetof(BlockVarDesc, name) == 0x0c, "BlockVarDesc");
static_assert(sizeof(BlockVarDesc) == 40, "BlockVarDesc");
static_assert(offsetof(BlockModelInfo, modelId) == 0, "BlockModelInfo");
static_assert(offsetof(BlockModelInfo, fileName) == 4, "BlockModelInfo");
static_assert(offsetof(BlockModelInfo, moduleId) == 20, "BlockModelInfo");
static_assert(sizeof(BlockModelInfo) == 24, "BlockModelInfo");
static_assert(offsetof(ModelModuleInfo, firstText) == 8, "ModelModuleInfo");
static_assert(offsetof(ModelModuleInfo, secondText) == 12, "ModelModuleInfo");
static_assert(sizeof(ModelModuleInfo) == 16, "ModelModuleInfo");
static_assert(offsetof(TextRectParams, size) == 0, "TextRectParams");
static_assert(offsetof(TextRectParams, int4) == 4, "TextRectParams");
static_assert(offsetof(TextRectParams, text) == 8, "TextRectParams");
static_assert(offsetof(TextRectParams, horzAlign) == 12, "TextRectParams");
static_assert(offsetof(TextRectParams, vertAlign) == 16, "TextRectParams");
static_assert(offsetof(TextRectParams, frameOn) == 20, "TextRectParams");
static_assert(offsetof(TextRectParams, frameWidth) == 24, "TextRectParams");
static_assert(offsetof(TextRectParams, int28) == 28, "TextRectParams");
static_assert(offsetof(TextRectParams, frameColour) == 32, "TextRectParams");
static_assert(offsetof(TextRectParams, fillOn) == 36, "TextRectParams");
static_assert(offsetof(TextRectParams, fillColour) == 40, "TextRectParams");
static_assert(offsetof(TextRectParams, int44) == 44, "TextRectParams");
static_assert(sizeof(TextRectParams) == 48, "TextRectParams");
static_assert(sizeof(FormEvent) == 8, "FormEvent");
static_assert(offsetof(W38_ToolCallData, size) == 0, "W38_ToolCallData");
static_assert(offsetof(W38_ToolCallData, command) == 4, "W38_ToolCallData");
static_assert(offsetof(W38_ToolCallData, paramA) == 8, "W38_ToolCallData");
static_assert(offsetof(W38_ToolCallData, paramB) == 12, "W38_ToolCallData");
static_assert(offsetof(W38_ToolCallData, inCount) == 16, "W38_ToolCallData");
static_assert(offsetof(W38_ToolCallData, inTexts) == 20, "W38_ToolCallData");
static_assert(offsetof(W38_ToolCallData, outCount) == 24, "W38_ToolCallData");
static_assert(offsetof(W38_ToolCallData, outTexts) == 28, "W38_ToolCallData");
static_assert(offsetof(W38_ToolCallData, result) == 32, "W38_ToolCallData");
static_assert(offsetof(W38_ToolCallData, block) == 36, "W38_ToolCallData");
static_assert(sizeof(W38_ToolCallData) == 40, "W38_ToolCallData");
#endif
// The same in every width: no pointers inside.
static_assert(offsetof(FontRecord, size) == 0, "FontRecord");
static_assert(sizeof(FontRecord) == 296, "FontRecord");
static_assert(offsetof(FormEvent, event) == 0, "FormEvent");
static_assert(offsetof(FormEvent, controlId) == 4, "FormEvent");
static_assert(sizeof(FormEvent) == 8, "FormEvent");
