// Names formed from file names, temporary files, the model editor and help.
#include <algorithm>
#include <set>

#include "testhost/host_internal.h"
#include "testhost/objects.h"
#include "testhost/model_files.h"
#include "testhost/process_state.h"

namespace testhost {

namespace {

// zelTransformFileName's mode that replaces the extension.
const int32_t kReplaceExtension = 4;

// Lives once per process through processState and is swapped for a fresh one by
// resetModelFileState. tempFiles keeps registration order and holds each name once, because
// zelTMPRememberFileName adds only names isTempFile does not find.
struct ModelFileState {
  FailKnob transformFail;
  std::vector<std::string> tempFiles;
  std::set<int32_t> openEditors;
};

ModelFileState& files() {
  return processState<ModelFileState>();
}

void resetModelFileState() { files() = ModelFileState(); }

// Registering at static initialization puts the reset hook in place before any test runs, so the
// failure knob, the temp-file register and the open editors all start empty.
[[maybe_unused]] const bool kRegistered = registerStateHooks(&resetModelFileState, nullptr);

// Only a dot inside the last component counts, with either slash as separator. "/a.b/c" gives
// start 5 and dot 2, so ext is appended; "/a/b.mdl" gives start 3 and dot 4, so "/a/b" + ext. A
// leading dot as in "/a/.rc" is replaced whole, giving "/a/" + ext.
std::string withExtension(const std::string& path, const std::string& ext) {
  size_t last = path.find_last_of("/\\");
  size_t start = last == std::string::npos ? 0 : last + 1;
  size_t dot = path.rfind('.');
  if (dot == std::string::npos || dot < start) return path + ext;
  return path.substr(0, dot) + ext;
}

}  // namespace

// Each call replaces the knob and drops any earlier setting. The first field is true only for nth
// 0.
void failTransformFileName(int32_t nth) { files().transformFail = FailKnob{nth == 0, nth}; }

// Returns a copy, which stays as it is when the register changes later.
std::vector<std::string> tempFileNames() { return files().tempFiles; }

bool isTempFile(const std::string& name) {
  const std::vector<std::string>& t = files().tempFiles;
  return std::find(t.begin(), t.end(), name) != t.end();
}

void setModelEditorOpen(int32_t modelId, bool open) {
  if (open)
    files().openEditors.insert(modelId);
  else
    files().openEditors.erase(modelId);
}

bool modelEditorOpen(int32_t modelId) { return files().openEditors.count(modelId) != 0; }

}  // namespace testhost

using namespace testhost;

extern "C" char* ZELCALL zelTransformFileName(const char* path, int32_t mode, const char* ext,
                                              int32_t flag) {
  return serviceBody<char*>(nullptr, [&]() -> char* {
    Event e = serviceCall(kSvc_zelTransformFileName);
    setText(e, path);
    e.n1 = mode;
    e.n2 = flag;
    char* result = nullptr;
    // Mode is checked before ext, and both fault. A null or empty path, or a firing knob, answers
    // null with no fault. Because of the short-circuit, an empty path never consults the knob and
    // does not count toward its nth call.
    if (mode != kReplaceExtension) {
      serviceFault(e, "mode " + std::to_string(mode) + " is not served");
    } else if (!ext) {
      serviceFault(e, "no extension");
    } else if (path && *path && !files().transformFail.fires()) {
      result = newText(withExtension(path, ext), serviceOf(e));
    }
    // Copied without a throw: the text is the caller's now.
    if (result) setText2(e, result);
    // The event is logged on every path, faults included.
    logEvent(e);
    return result;
  });
}

extern "C" int32_t ZELCALL zelTMPRememberFileName(int32_t owner, const char* name) {
  return serviceBody<int32_t>(0, [&]() -> int32_t {
    Event e = serviceCall(kSvc_zelTMPRememberFileName);
    setText(e, name);
    e.n1 = owner;
    // The event is logged before the fault, so the log still shows the attempt.
    if (!name) {
      logEvent(e);
      serviceFault(e, "no name");
      return 0;
    }
    // A repeated name is only logged, with n2 = 0.
    bool fresh = !isTempFile(name);
    if (fresh) files().tempFiles.push_back(name);
    e.n2 = fresh;
    logEvent(e);
    return 1;
  });
}

extern "C" int32_t ZELCALL zelTMPForgetFileName(int32_t owner, const char* name) {
  return serviceBody<int32_t>(0, [&]() -> int32_t {
    Event e = serviceCall(kSvc_zelTMPForgetFileName);
    setText(e, name);
    e.n1 = owner;
    std::vector<std::string>& t = files().tempFiles;
    // A null name matches nothing. Because the register holds no duplicates, erasing the first
    // match removes the name entirely.
    auto it = name ? std::find(t.begin(), t.end(), name) : t.end();
    e.n2 = it != t.end();
    if (it != t.end()) t.erase(it);
    logEvent(e);
    return e.n2;
  });
}

extern "C" int32_t ZELCALL zelcompIsEditorOpen(int32_t modelId) {
  return serviceBody<int32_t>(0, [&]() -> int32_t {
    Event e = serviceCall(kSvc_zelcompIsEditorOpen);
    e.n1 = modelId;
    // The answer comes only from the set that tests fill through setModelEditorOpen.
    e.n2 = modelEditorOpen(modelId);
    logEvent(e);
    return e.n2;
  });
}

extern "C" int32_t ZELCALL zelcompOpenBlockModelEditor(ZelHandle block) {
  return serviceBody<int32_t>(0, [&]() -> int32_t {
    Event e = serviceCall(kSvc_zelcompOpenBlockModelEditor);
    e.block = block;
    logEvent(e);
    // The event is logged before checkBlock, so a rejected handle still shows in the log. Either
    // way, the editor set stays unchanged.
    return checkBlock(block, e) ? 1 : 0;
  });
}

extern "C" int32_t ZELCALL zelShowHelp(const char* file, const char* topic, int32_t flag) {
  return serviceBody<int32_t>(0, [&]() -> int32_t {
    Event e = serviceCall(kSvc_zelShowHelp);
    setText(e, file);
    // hasText2 keeps a null topic apart from an empty one.
    e.hasText2 = topic != nullptr;
    if (topic) e.text2 = topic;
    e.n1 = flag;
    logEvent(e);
    return 1;
  });
}
