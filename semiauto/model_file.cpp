#include "semiauto/model_file.h"

#include <cstring>

#include "framework/services.h"
#include "library/file.h"
#include "library/values.h"
#include "platform/kernel.h"
#include "semiauto/system_ints.h"

namespace {

// The host's command that recompiles a block's model.
const int32_t kRebuildModelCommand = 9;
// zelTransformFileName: the path with its extension replaced.
const int32_t kReplaceExtension = 4;
const char kBackupExtension[] = ".res";
// Appended to the model file's path for the new text while it is written.
const char kSideSuffix[] = ".tmp";
// The temporary-file services' "any owner".
const int32_t kAnyTempOwner = -1;
const char kModelKeyword[] = "w38_model";

// The file's text into text (old text released); empty after a failed read.
bool ReadWholeText(const char* fileName, W38_String* text) {
  W38_File file;
  char* buffer = file.ReadWhole(fileName, nullptr, true);
  Services.zelFree(text->text);
  text->text = buffer;
  return buffer && *buffer;
}

enum BackupState { kNoBackup, kHasBackup, kNoBackupName };

// Whether the file has a backup (backup := its name).
BackupState FindBackup(const char* path, W38_String* backup) {
  if (!path || !*path) return kNoBackup;
  if (!W38_ModelBackupName(path, backup)) return kNoBackupName;
  return W38_FileExists(backup->text) ? kHasBackup : kNoBackup;
}

// A block with a model record has a model file, even when its path could
// not be made.
bool HasModelRecord(ZelHandle block) {
  return block && Services.zelcompGetBlockModelData(block);
}

// W38_MakeModelBackup; backup := the backup's name when one was made.
W38_BackupResult MakeBackup(const char* path, W38_String* backup) {
  if (!W38_FileExists(path)) return W38_BackupNotNeeded;
  // Without a name there is no backup, and the file must not be overwritten.
  if (!W38_ModelBackupName(path, backup)) return W38_BackupFailed;
  // The first backup wins: it holds the text from before the pending edit.
  if (W38_FileExists(backup->text)) return W38_BackupNotNeeded;
  if (!MoveFileA(path, backup->text)) return W38_BackupFailed;
  Services.zelTMPRememberFileName(kAnyTempOwner, backup->text);
  return W38_BackupMade;
}

// side := the name of the file beside path that a new text goes into.
bool SideName(const char* path, W38_String* side) {
  side->Assign(path);
  if (!side->text) return false;
  Services.zelAddToDynStr(&side->text, kSideSuffix, 1);
  return side->text && std::strlen(side->text) == std::strlen(path) + sizeof kSideSuffix - 1;
}

// A new text of the file goes into a file beside it first (side := its
// name), which then takes the file's place in one step: whatever fails, the
// file holds a whole text, the old one or the new one. False (no side file
// left) when the text could not be written there.
bool WriteBeside(const char* path, const char* text, W38_String* side) {
  if (!SideName(path, side)) return false;
  W38_File file;
  if (file.WriteText(side->text, text, 0)) return true;
  DeleteFileA(side->text);
  return false;
}

// The text beside the file takes its place; false (the side file gone) when
// it could not.
bool PutInPlace(const char* path, const char* side) {
  if (MoveFileExA(side, path, K_MOVEFILE_REPLACE_EXISTING)) return true;
  DeleteFileA(side);
  return false;
}

// Replaces the file's contents by text (up to its NUL) in one step.
bool ReplaceWithText(const char* path, const char* text) {
  W38_String side;
  return WriteBeside(path, text, &side) && PutInPlace(path, side.text);
}

// The backup becomes the model file again; unregistered either way, so that
// a text that could not be put back does not go with the temporary files.
bool PutBackupBack(const char* path, const char* backup) {
  const bool moved = MoveFileExA(backup, path, K_MOVEFILE_REPLACE_EXISTING) != 0;
  Services.zelTMPForgetFileName(kAnyTempOwner, backup);
  return moved;
}

// What a write may leave when every file call after its backup fails: its
// new text beside the model file, and the model file missing with the old
// text only in the backup (no longer registered). Before the model file is
// read, written, saved, restored or dropped, the side file is removed and
// the backup put back. False when the old text is still only in the backup.
bool PutBackLostModel(const char* path) {
  W38_String side;
  if (SideName(path, &side) && W38_FileExists(side.text)) DeleteFileA(side.text);
  if (W38_FileExists(path)) return true;
  W38_String backup;
  if (FindBackup(path, &backup) != kHasBackup) return true;
  return PutBackupBack(path, backup.text);
}

// Appends add to text; false when the text did not take all of it.
bool AppendWhole(W38_String* text, const char* add) {
  const size_t before = std::strlen(text->Text());
  Services.zelAddToDynStr(&text->text, add, 1);
  return text->text && std::strlen(text->text) == before + std::strlen(add);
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
  PutBackLostModel(path.text);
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

W38_BackupResult W38_MakeModelBackup(const char* path) {
  W38_String backup;
  return MakeBackup(path, &backup);
}

bool W38_DiscardBackupFile(const char* path) {
  // Without the model file the backup holds the only text: it is kept.
  if (!PutBackLostModel(path)) return false;
  W38_String backup;
  const BackupState state = FindBackup(path, &backup);
  if (state != kHasBackup) return state == kNoBackup;
  // A backup that stays is left to the host's temporary files.
  if (!DeleteFileA(backup.text)) return false;
  Services.zelTMPForgetFileName(kAnyTempOwner, backup.text);
  return true;
}

bool W38_DiscardModelBackup(ZelHandle block) {
  W38_String path;
  if (W38_ModelFilePath(block, &path)) return W38_DiscardBackupFile(path.text);
  return !HasModelRecord(block);
}

bool W38_RestoreBackupFile(const char* path) {
  if (!PutBackLostModel(path)) return false;
  W38_String backup;
  const BackupState state = FindBackup(path, &backup);
  if (state != kHasBackup) return state == kNoBackup;
  // The text is written anew, so the model file is newer than the model
  // built from the edit.
  W38_String text;
  if (W38_ReadTextFile(backup.text, &text) && ReplaceWithText(path, text.text)) {
    // A backup that stays holds the text the file now holds; it is left to
    // the host's temporary files.
    if (DeleteFileA(backup.text)) Services.zelTMPForgetFileName(kAnyTempOwner, backup.text);
    return true;
  }
  // An empty or unreadable backup, or a failed write: the backup itself
  // becomes the model file again.
  return PutBackupBack(path, backup.text);
}

bool W38_RestoreModelBackup(ZelHandle block) {
  W38_String path;
  if (W38_ModelFilePath(block, &path)) return W38_RestoreBackupFile(path.text);
  return !HasModelRecord(block);
}

bool W38_WriteModelText(ZelHandle block, const char* text, bool backup) {
  if (!text) return false;
  W38_String path;
  if (!W38_ModelFilePath(block, &path)) return false;
  // Written over, the old text would be left to a backup no edit made.
  if (!PutBackLostModel(path.text)) return false;
  W38_String side;
  if (!WriteBeside(path.text, text, &side)) return false;
  W38_String backupName;
  const W38_BackupResult made =
      backup ? MakeBackup(path.text, &backupName) : W38_BackupNotNeeded;
  // Without its backup the old text would be lost to the write.
  if (made == W38_BackupFailed) {
    DeleteFileA(side.text);
    return false;
  }
  if (PutInPlace(path.text, side.text)) return true;
  // The old text lives only in the backup now: it becomes the model file
  // again, so that a failed write leaves the model as it was.
  if (made == W38_BackupMade) PutBackupBack(path.text, backupName.text);
  return false;
}

bool W38_WriteModelString(ZelHandle block, const W38_String* text, bool backup) {
  if (!text) return false;
  return W38_WriteModelText(block, text->Text(), backup);
}

bool W38_RebuildModel(ZelHandle block, bool flag) {
  if (!block) return true;
  const BlockModelInfo* info = Services.zelcompGetBlockModelData(block);
  if (!info) return true;
  const ModelModuleInfo* module = Services.zelcompGetModelModuleData(info->moduleId);
  if (!module) return true;
  // A text short of a part would have the host build another model.
  W38_String text;
  text.Assign(module->firstText);
  if (module->firstText && *module->firstText && !text.text) return false;
  if (!AppendWhole(&text, "\n")) return false;
  if (module->secondText && !AppendWhole(&text, module->secondText)) return false;
  Services.zelExecuteCommand(kRebuildModelCommand, flag ? 1 : 0, text.Text(),
                             info->fileName);
  return true;
}

bool W38_SaveModelText(ZelHandle block, bool force) {
  if (!force && Services.zelGetSystemInt(kSystemIntState) != kStateSavingModels) return true;
  W38_String path;
  if (!W38_ModelFilePath(block, &path)) return !HasModelRecord(block);
  // Saved without it, the text would live only beside this scheme.
  if (!PutBackLostModel(path.text)) return false;
  W38_String text;
  if (!ReadWholeText(path.text, &text)) {
    // A missing or empty model file has no text to carry; one that is
    // there and cannot be read leaves the saved data without its model.
    return text.text || !W38_FileExists(path.text);
  }
  Services.zelWriteBlockDataText(nullptr, 1);
  Services.zelWriteWordStringText(kModelKeyword, text.text);
  return true;
}

bool W38_LoadModelText(ZelHandle block, const char* rest) {
  if (Services.zelGetSystemInt(kSystemIntState) != kStateLoadingModels) return true;
  if (!rest) return true;
  W38_String kept;
  const char* pos = rest;
  for (;;) {
    char stop = 0;
    const char* word = Services.zelGetTextWord(pos, &pos, &stop, 1);
    if (stop == 0) break;
    if (stop == '\n') continue;
    // Anything but the model line belongs to someone else: leave it all.
    if (!word || std::strcmp(word, kModelKeyword) != 0) return true;
    // The last value wins.
    const char* value = Services.zelGetTextWord(pos, &pos, nullptr, 0);
    kept.Assign(value);
    // A text that could not be kept is not written.
    if (value && *value && !kept.text) return false;
  }
  if (!kept.text || !*kept.text) return true;
  W38_String current;
  W38_ReadModelText(block, &current);
  if (std::strcmp(kept.text, current.Text()) == 0) return true;
  const bool written = W38_WriteModelString(block, &kept, false);
  const bool rebuilt = Services.zelGetSystemInt(kSystemIntSaveKind) == kSaveKindNoRebuild ||
                       W38_RebuildModel(block, true);
  return written && rebuilt;
}
