#include "semiauto/model_file.h"

#include <cstring>

#include "framework/services.h"
#include "library/file.h"
#include "library/values.h"
#include "platform/kernel.h"

namespace {

// The host's command that recompiles a block's model.
const int32_t kRebuildModelCommand = 9;
// zelTransformFileName: the path with its extension replaced.
const int32_t kReplaceExtension = 4;
const char kBackupExtension[] = ".res";
// The temporary-file services' "any owner".
const int32_t kAnyTempOwner = -1;
const char kModelKeyword[] = "w38_model";
// System integer 2 while the host saves (10) or loads (9) model texts.
const int32_t kSystemIntState = 2;
const int32_t kStateSavingModels = 10;
const int32_t kStateLoadingModels = 9;
// System integer 14 at 6: the model texts are loaded without a rebuild.
const int32_t kSystemIntSaveKind = 14;
const int32_t kSaveKindNoRebuild = 6;

// The file's text into text (old text released); empty after a failed read.
bool ReadWholeText(const char* fileName, W38_String* text) {
  W38_File file;
  char* buffer = file.ReadWhole(fileName, nullptr, true);
  Services.zelFree(text->text);
  text->text = buffer;
  return buffer && *buffer;
}

// The backup's name when the file and its backup both exist.
bool ExistingBackup(const char* path, W38_String* backup) {
  return W38_FileExists(path) && W38_ModelBackupName(path, backup) &&
         W38_FileExists(backup->text);
}

}  // namespace

bool W38_ModelFilePath(ZelHandle block, W38_String* path) {
  if (!path) return false;
  path->Assign(nullptr);
  if (!block) return false;
  const BlockModelInfo* info = Services.zelcompGetBlockModelData(block);
  if (!info) return false;
  path->text = Services.zelGetFullFilePath(info->fileName, nullptr, 0);
  return path->text && *path->text;
}

bool W38_ReadModelText(ZelHandle block, W38_String* text) {
  if (!text) return false;
  W38_String path;
  if (!W38_ModelFilePath(block, &path)) return false;
  return ReadWholeText(path.text, text);
}

bool W38_ReadTextFile(const char* fileName, W38_String* text) {
  if (!text) return false;
  return ReadWholeText(fileName, text);
}

bool W38_FileExists(const char* path) {
  if (!path || !*path) return false;
  K_WIN32_FIND_DATAA data;
  KHANDLE find = FindFirstFileA(path, &data);
  if (find == K_INVALID_HANDLE_VALUE) return false;
  FindClose(find);
  return true;
}

bool W38_ModelBackupName(const char* path, W38_String* name) {
  if (!path || !*path || !name) return false;
  char* n = Services.zelTransformFileName(path, kReplaceExtension, kBackupExtension, 0);
  if (!n) return false;
  Services.zelFree(name->text);
  name->text = n;
  return true;
}

namespace {

// W38_MakeModelBackup; false when a backup is due but cannot be named.
// *made: the backup this call moved the file to, if any.
bool MakeBackup(const char* path, W38_String* made) {
  if (!W38_FileExists(path)) return true;
  W38_String backup;
  if (!W38_ModelBackupName(path, &backup)) return false;
  // The first backup wins: it holds the text from before the pending edit.
  if (W38_FileExists(backup.text)) return true;
  const bool moved = MoveFileA(path, backup.text) != 0;
  Services.zelTMPRememberFileName(kAnyTempOwner, backup.text);
  if (moved && made) {
    // Handed over, not copied: nothing may fail between the move and the write.
    Services.zelFree(made->text);
    made->text = backup.text;
    backup.text = nullptr;
  }
  return true;
}

}  // namespace

void W38_MakeModelBackup(const char* path) { MakeBackup(path, nullptr); }

void W38_DiscardBackupFile(const char* path) {
  W38_String backup;
  if (!ExistingBackup(path, &backup)) return;
  DeleteFileA(backup.text);
  Services.zelTMPForgetFileName(kAnyTempOwner, backup.text);
}

void W38_DiscardModelBackup(ZelHandle block) {
  W38_String path;
  if (W38_ModelFilePath(block, &path)) W38_DiscardBackupFile(path.text);
}

void W38_RestoreBackupFile(const char* path) {
  W38_String backup;
  if (!ExistingBackup(path, &backup)) return;
  W38_String text;
  bool written = false;
  if (W38_ReadTextFile(backup.text, &text)) {
    W38_File file;
    written = file.WriteText(path, text.text, 0);
  }
  if (written) {
    DeleteFileA(backup.text);
  } else {
    // The backup itself becomes the model file again.
    DeleteFileA(path);
    MoveFileA(backup.text, path);
  }
  Services.zelTMPForgetFileName(kAnyTempOwner, backup.text);
}

void W38_RestoreModelBackup(ZelHandle block) {
  W38_String path;
  if (W38_ModelFilePath(block, &path)) W38_RestoreBackupFile(path.text);
}

bool W38_WriteModelText(ZelHandle block, const char* text, bool backup) {
  if (!text) return false;
  W38_String path;
  if (!W38_ModelFilePath(block, &path)) return false;
  // Without its backup the text from before would be lost: no write.
  W38_String made;
  if (backup && !MakeBackup(path.text, &made)) return false;
  W38_File file;
  if (file.WriteText(path.text, text, 0)) return true;
  file.Close();
  // The file this call moved away becomes the model file again.
  if (made.text) {
    DeleteFileA(path.text);
    if (MoveFileA(made.text, path.text)) Services.zelTMPForgetFileName(kAnyTempOwner, made.text);
  }
  return false;
}

bool W38_WriteModelString(ZelHandle block, const W38_String* text, bool backup) {
  if (!text) return false;
  return W38_WriteModelText(block, text->Text(), backup);
}

void W38_RebuildModel(ZelHandle block, bool flag) {
  if (!block) return;
  const BlockModelInfo* info = Services.zelcompGetBlockModelData(block);
  if (!info) return;
  const ModelModuleInfo* module = Services.zelcompGetModelModuleData(info->moduleId);
  if (!module) return;
  W38_String text;
  text.Assign(module->firstText);
  Services.zelAddToDynStr(&text.text, "\n", 1);
  if (module->secondText) Services.zelAddToDynStr(&text.text, module->secondText, 1);
  Services.zelExecuteCommand(kRebuildModelCommand, flag ? 1 : 0, text.Text(),
                             info->fileName);
}

void W38_SaveModelText(ZelHandle block, bool force) {
  if (!force && Services.zelGetSystemInt(kSystemIntState) != kStateSavingModels) return;
  W38_String text;
  if (!W38_ReadModelText(block, &text)) return;
  Services.zelWriteBlockDataText(nullptr, 1);
  Services.zelWriteWordStringText(kModelKeyword, text.text);
}

void W38_LoadModelText(ZelHandle block, const char* rest) {
  if (Services.zelGetSystemInt(kSystemIntState) != kStateLoadingModels) return;
  if (!rest) return;
  W38_String kept;
  const char* pos = rest;
  for (;;) {
    char stop = 0;
    const char* word = Services.zelGetTextWord(pos, &pos, &stop, 1);
    if (stop == 0) break;
    if (stop == '\n') continue;
    // Anything but the model line belongs to someone else: leave it all.
    if (!word || std::strcmp(word, kModelKeyword) != 0) return;
    // The last value wins.
    kept.Assign(Services.zelGetTextWord(pos, &pos, nullptr, 0));
  }
  if (!kept.text || !*kept.text) return;
  W38_String current;
  W38_ReadModelText(block, &current);
  if (std::strcmp(kept.text, current.Text()) == 0) return;
  W38_WriteModelString(block, &kept, false);
  if (Services.zelGetSystemInt(kSystemIntSaveKind) != kSaveKindNoRebuild) {
    W38_RebuildModel(block, true);
  }
}
