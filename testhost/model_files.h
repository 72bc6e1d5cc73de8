#pragma once
// The stand-in host's side of a block's model files beyond the model
// records (models.h): the names the host forms from a file name,
// its register of temporary files, the model editor, and the help viewer.
// Reset with the host at every test. Every service below logs an event of
// its own name.
//
// zelTransformFileName(path, 4, ext, 0) gives a new text: the path with the
// extension of its last component replaced by ext, or ext appended when that
// component has none ("/a/b.mdl" -> "/a/b.res", "/a/b" -> "/a/b.res"). Other
// modes are not served (a host fault and null); failTransformFileName makes
// it answer null. Event: text = path, text2 = the answer, n1 = mode.
//
// zelTMPRememberFileName(owner, name) adds the name to the register (once);
// zelTMPForgetFileName(owner, name) removes it (an unknown name only
// logged). Events: text = name, n1 = owner, n2 = 1 when the name was (for
// forget) or was not yet (for remember) in the register.
//
// zelcompIsEditorOpen(modelId) answers whether the model's editor is open
// (event n1 = model id, n2 = answer); zelcompOpenBlockModelEditor(block) is
// logged (event with the block) and leaves the editor state as the test set
// it.
// zelShowHelp(file, topic, flag): event text = file, text2 = topic,
// n1 = flag; answers 1.
#include <cstdint>
#include <string>
#include <vector>

namespace testhost {

// zelTransformFileName answers null: every call (nth 0) or only the nth
// call from now.
void failTransformFileName(int32_t nth = 0);
// The names registered as temporary files now, in order of registration.
std::vector<std::string> tempFileNames();
bool isTempFile(const std::string& name);
// The editor of a model (by model id) is open or closed.
void setModelEditorOpen(int32_t modelId, bool open);
bool modelEditorOpen(int32_t modelId);

}  // namespace testhost
