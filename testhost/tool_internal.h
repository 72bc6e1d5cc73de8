#pragma once
// Between the stand-in tool's call handling (tool.cpp) and its commands
// (tool_commands.cpp).
#include <map>
#include <string>
#include <vector>

#include "testhost/tool.h"

namespace testhost {

// A call as a command sees it: the record's inputs, already checked.
struct ToolRequest {
  int32_t command = 0;
  int32_t paramA = 0;
  int32_t paramB = 0;
  ZelHandle block = nullptr;
  std::vector<std::string> inputs;
};

// The tool's editor keeps what it edits per block info text, so that
// ContinueEdit (which brings only that text) goes on where it stopped.
struct EditorSession {
  std::string model;
  int32_t trParams = 0;
  std::string trText;
};
typedef std::map<std::string, EditorSession> EditorSessions;

// The tool's own answer to a call (no script).
ToolAnswer runToolCommand(const ToolRequest& request, EditorSessions* sessions);
// A scripted answer of the editor carries on its session.
void noteEditorAnswer(const ToolRequest& request, const ToolAnswer& answer,
                      EditorSessions* sessions);
// The session key of an editor call (command 0 or 7).
std::string editorSessionKey(const ToolRequest& request);

}  // namespace testhost
