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
// message.
#include "hostapi/records.h"

class W38_String;

// path := the full path of the block's model file (emptied first); true when
// it is not empty. No block or no model record: false.
bool W38_ModelFilePath(ZelHandle block, W38_String* path);

// text := the whole model file; true when it is not empty. Without a model
// path text is left alone; a failed read leaves it empty.
bool W38_ReadModelText(ZelHandle block, W38_String* text);
// The same for any file name (host path macros allowed).
bool W38_ReadTextFile(const char* fileName, W38_String* text);

// True when the operating system's file search finds the path.
bool W38_FileExists(const char* path);

// name := the host's ".res" name of the path; false (name unchanged) for an
// empty path or when the host makes no name.
bool W38_ModelBackupName(const char* path, W38_String* name);

// Moves the file to its backup name unless it is missing or a backup exists.
// The name is registered as a temporary file even when the move fails.
void W38_MakeModelBackup(const char* path);
// Deletes the file's backup (when both exist) and unregisters it.
void W38_DiscardBackupFile(const char* path);
void W38_DiscardModelBackup(ZelHandle block);
// Puts the backup's text back into the file and removes the backup; an empty
// or unreadable backup, or a failed write, replaces the file by the backup
// itself. Unregisters the backup.
void W38_RestoreBackupFile(const char* path);
void W38_RestoreModelBackup(ZelHandle block);

// Writes the text as the block's model file, first making the backup when
// asked. False for a null text, without a model path, when the backup is
// due but cannot be named (nothing is written), or when the write failed
// (a file this call moved to the backup is put back).
bool W38_WriteModelText(ZelHandle block, const char* text, bool backup);
// The same with a string (a null text writes an empty file).
bool W38_WriteModelString(ZelHandle block, const W38_String* text, bool backup);

// Asks the host to rebuild the block's model (command 9) with the module's
// rebuild text; without a model record or module nothing happens.
void W38_RebuildModel(ZelHandle block, bool flag);

// Appends the "w38_model" line with the whole model file to the saved data
// of the block being saved. Without force only while the host's system
// integer 2 is 10.
void W38_SaveModelText(ZelHandle block, bool force);
// Reads the "w38_model" line from the rest of the block's saved data (only
// while system integer 2 is 9) and puts a text that differs from the model
// file into it, without backup; then the model is rebuilt unless system
// integer 14 is 6. A rest that holds any other word writes nothing.
void W38_LoadModelText(ZelHandle block, const char* rest);
