#pragma once
// The block's model file: the source text of the block's model, which the
// host compiles and the tool library regenerates. Where it lies, reading and
// writing it whole, the ".res" backup that keeps the text from before an
// edit until the host asks to restore or drop it, the host's rebuild of the
// model, and the copy of the model text kept in the block's saved data under
// "w38_model".
//
// Backup: the first write with backup moves the model file to its ".res"
// name (unless a backup is already there: the first backup wins) and
// registers that name with the host as a temporary file; restoring or
// dropping the backup unregisters it. None of these operations shows a
// message; those with a result report a failure to their caller.
//
// No failure loses the model text: a write that fails after its own backup
// puts the backup back; every other rewrite of the model file (no backup
// asked, one kept from before, a restore) writes the new text beside the
// file and then puts it in the file's place in one step. While the model
// file is missing, its backup holds the only text: every operation below
// that reads, writes, saves, restores or drops the model file first puts
// the backup back, and removes a new text a failed write left beside the
// file.
#include "hostapi/records.h"

class W38_String;

// path := the full path of the block's model file (emptied first); true when
// it is not empty. No block or no model record: false.
bool W38_ModelFilePath(ZelHandle block, W38_String* path);

// text := the whole model file; true when it is not empty. Without a model
// path text is left alone; a failed read leaves it empty (so does a model
// file that is missing and could not be put back from its backup).
bool W38_ReadModelText(ZelHandle block, W38_String* text);
// The same for any file name (host path macros allowed).
bool W38_ReadTextFile(const char* fileName, W38_String* text);

// True when the operating system's file search finds the path.
bool W38_FileExists(const char* path);

// name := the host's ".res" name of the path; false (name unchanged) for an
// empty path or when the host makes no name.
bool W38_ModelBackupName(const char* path, W38_String* name);

// What W38_MakeModelBackup did.
enum W38_BackupResult {
  W38_BackupNotNeeded,  // no file to keep, or a backup from before is kept
  W38_BackupMade,       // the file is now the backup, registered as a temporary file
  W38_BackupFailed,     // the file is still there without a backup: keep it as it is
};
// Moves the file to its backup name unless it is missing or a backup exists;
// only a backup that was made is registered as a temporary file. A file
// whose backup name cannot be made counts as a failed backup.
W38_BackupResult W38_MakeModelBackup(const char* path);
// Deletes the file's backup and unregisters it (a backup that cannot be
// deleted stays registered). False when the backup is still there, or when
// it was to be put back for a missing file and could not be.
bool W38_DiscardBackupFile(const char* path);
bool W38_DiscardModelBackup(ZelHandle block);
// Puts the backup's text back into the file and removes the backup; an empty
// or unreadable backup, or a failed write, replaces the file by the backup
// itself. Unregisters the backup. False when the file did not get the
// backup's text. Without a backup both do nothing and give true.
bool W38_RestoreBackupFile(const char* path);
bool W38_RestoreModelBackup(ZelHandle block);

// Writes the text as the block's model file, first making the backup when
// asked. False for a null text, without a model path, when the backup could
// not be made or a missing model file could not be put back from its
// backup (nothing is written then), or when the write failed; a backup made
// by this call is then put back as the model file at once.
bool W38_WriteModelText(ZelHandle block, const char* text, bool backup);
// The same with a string (a null text writes an empty file).
bool W38_WriteModelString(ZelHandle block, const W38_String* text, bool backup);

// Asks the host to rebuild the block's model (command 9) with the module's
// rebuild text; without a model record or module nothing happens. False
// (nothing sent) when the text could not be made whole.
bool W38_RebuildModel(ZelHandle block, bool flag);

// Appends the "w38_model" line with the whole model file to the saved data
// of the block being saved. Without force only while the host's system
// integer 2 is 10. False when the block has a model file whose text could
// not be read, or whose text is only in its backup and could not be put
// back (the saved data then carries no model text).
bool W38_SaveModelText(ZelHandle block, bool force);
// Reads the "w38_model" line from the rest of the block's saved data (only
// while system integer 2 is 9) and puts a text that differs from the model
// file into it, without backup; then the model is rebuilt unless system
// integer 14 is 6. A rest that holds any other word writes nothing. False
// only when a text to write could not be written or its rebuild could not
// be asked for.
bool W38_LoadModelText(ZelHandle block, const char* rest);
