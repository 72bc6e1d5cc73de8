#pragma once
// The stand-in host's model records: which model file a block has, the
// module texts the host's rebuild command takes, and the rebuild requests
// the libraries make. Reset with the host at every test.
//
// zelcompGetBlockModelData(block) lends the block's record (null for a block
// without one); zelcompGetModelModuleData(id) lends the module's record
// (null for a module never set). zelExecuteCommand is logged as the event
// "zelExecuteCommand": n1 = command, n2 = flag, text = the text,
// text2 = the file name; nothing is recompiled or reloaded.
#include <cstdint>
#include <string>

#include "testhost/testhost.h"

namespace testhost {

// The block's model record; fileName is stored as the host keeps it (it
// may start with a path macro such as "$ZELINCLUDE$").
void setBlockModel(Block* block, const std::string& fileName, int32_t modelId = 1,
                   int32_t moduleId = 1);
void clearBlockModel(Block* block);
// setBlockModel and the file's bytes written where zelGetFullFilePath puts
// the name; returns that full path ("" when the name does not resolve).
std::string writeBlockModel(Block* block, const std::string& fileName,
                            const std::string& text, int32_t modelId = 1,
                            int32_t moduleId = 1);
// The module's two rebuild texts; a null pointer is lent as null.
void setModelModule(int32_t moduleId, const char* firstText, const char* secondText);

}  // namespace testhost
