// Model records of blocks and modules, and the host's rebuild command.
#include <map>
#include <memory>
#include <string>

#include "testhost/host_internal.h"
#include "testhost/objects.h"
#include "testhost/paths.h"
#include "testhost/models.h"
#include "testhost/process_state.h"

namespace testhost {

namespace {

// A lent record and the texts it points to; never moved once made.
struct BlockModel {
  // info.fileName points into fileName, so a record must stay where it was made; ModelState holds
  // it by unique_ptr.
  std::string fileName;
  BlockModelInfo info{};
};

// first and second back the pointers in info; an unset text stays empty while its pointer is null.
struct ModelModule {
  std::string first, second;
  ModelModuleInfo info{};
};

// The unique_ptr values keep each lent record at one address while the maps insert and erase
// around it.
struct ModelState {
  std::map<ZelHandle, std::unique_ptr<BlockModel>> blocks;
  std::map<int32_t, std::unique_ptr<ModelModule>> modules;
};

ModelState& models() {
  return processState<ModelState>();
}

}  // namespace

// Clearing frees every record, so any pointer a service lent earlier dangles after a reset.
void resetModelState() {
  models().blocks.clear();
  models().modules.clear();
}

// A null block is ignored. Setting a block again frees its old record, which invalidates any
// pointer already lent for it.
void setBlockModel(Block* block, const std::string& fileName, int32_t modelId,
                   int32_t moduleId) {
  if (!block) return;
  std::unique_ptr<BlockModel> m(new BlockModel);
  m->fileName = fileName;
  m->info.modelId = modelId;
  m->info.fileName = m->fileName.c_str();
  m->info.moduleId = moduleId;
  models().blocks[block->handle] = std::move(m);
}

void clearBlockModel(Block* block) {
  if (block) models().blocks.erase(block->handle);
}

std::string writeBlockModel(Block* block, const std::string& fileName,
                            const std::string& text, int32_t modelId, int32_t moduleId) {
  // The record is set before the name is resolved, so it stays even when the function returns ""
  // and writes nothing. A failed write raises a host fault but still returns the path.
  setBlockModel(block, fileName, modelId, moduleId);
  std::string full;
  if (!resolveFullPath(fileName, nullptr, &full)) return std::string();
  if (!writeFile(full, text)) hostFault("writeBlockModel: cannot write " + full);
  return full;
}

void setModelModule(int32_t moduleId, const char* firstText, const char* secondText) {
  std::unique_ptr<ModelModule> m(new ModelModule);
  if (firstText) m->first = firstText;
  if (secondText) m->second = secondText;
  // A null argument stays null in info rather than becoming an empty text.
  m->info.firstText = firstText ? m->first.c_str() : nullptr;
  m->info.secondText = secondText ? m->second.c_str() : nullptr;
  models().modules[moduleId] = std::move(m);
}

}  // namespace testhost

using namespace testhost;

extern "C" const BlockModelInfo* ZELCALL zelcompGetBlockModelData(ZelHandle block) {
  return serviceBody<const BlockModelInfo*>(nullptr, [&]() -> const BlockModelInfo* {
    Event e = serviceCall(kSvc_zelcompGetBlockModelData);
    // checkBlock runs before the lookup; a valid block without a record answers null.
    if (!checkBlock(block, e)) return nullptr;
    auto it = models().blocks.find(block);
    return it == models().blocks.end() ? nullptr : &it->second->info;
  });
}

extern "C" const ModelModuleInfo* ZELCALL zelcompGetModelModuleData(int32_t moduleId) {
  return serviceBody<const ModelModuleInfo*>(nullptr, [&]() -> const ModelModuleInfo* {
    noteCall(kSvc_zelcompGetModelModuleData);
    auto it = models().modules.find(moduleId);
    return it == models().modules.end() ? nullptr : &it->second->info;
  });
}

extern "C" int32_t ZELCALL zelExecuteCommand(int32_t command, int32_t flag,
                                             const char* text, const char* fileName) {
  return serviceBody<int32_t>(0, [&]() -> int32_t {
    Event e = serviceCall(kSvc_zelExecuteCommand);
    e.n1 = command;
    e.n2 = flag;
    e.hasText = text != nullptr;
    if (text) e.text = text;
    e.hasText2 = fileName != nullptr;
    if (fileName) e.text2 = fileName;
    // The command is only logged, and the answer is always 1.
    logEvent(e);
    return 1;
  });
}
