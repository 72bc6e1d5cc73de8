#pragma once
// The stand-in tool library: the maker's "ProcessVarAndFunc" in
// "$DLL$\W38.dll", played in-process behind the host's zelExecToolExt.
//
// zelExecToolExt(flag, function, library, record) resolves the library
// name through zelGetFullFilePath's rules; when the tool is installed, a
// file named W38.dll exists at that path and the function is
// "ProcessVarAndFunc", the tool answers the record; otherwise the record
// stays as it went in. Logged as the event "zelExecToolExt": text =
// function, text2 = library as given, n1 = flag, n2 = command, n3 = 1 when
// the tool answered. Every output text and the output array come from the
// host allocator. zelClearExecToolExtResults frees every non-null output
// and the array, then nulls them (event "zelClearExecToolExtResults", n1 =
// texts freed).
//
// The tool checks what the call record must hold on entry (size, zero
// outputs and result, the inputs of each command, its parameters) and
// reports every mismatch as a host fault.
//
// Texts the tool owns (only the tool reads them; the libraries copy them
// around whole). Lines end with LF; a CR before it is ignored.
//   Template:  W38TEMPLATE <kind>              kind: ArgMax or SimpleCalc
//              <body lines>                    copied into every built model
//   Model:     W38MODEL <kind> <model name>
//              MAXIMIZED <name>,<name>         optional (ArgMax)
//              ENDSTEP <0|1>                   optional (ArgMax)
//              FUNCTION                        one section per function slot
//              <a function text, its lines as they travel>
//              ENDFUNCTION
//              <body lines>
//
// What the tool does without a script, command by command:
//   10 Probe: result 1.
//   1 SplitModel: four texts: the first function section, the inputs (the
//     names of its "V"/"S" declaration lines not maximised, in line order),
//     the maximised names, the function name (after "T" on the first "T"
//     line after the line "F"), lists joined with ", "; result 1. An
//     unreadable model: four empty texts, result 0.
//   2 BuildModel: "W38MODEL <kind> <name>", the model's MAXIMIZED line, the
//     line "ENDSTEP <digit after "EndStep=">", the first function section
//     and the template body; outputs the new model and the function text,
//     result 1. A template and model of different or no kind: result 0.
//   3 SetFunction: the template path must name a file; the function text
//     (not empty) replaces section paramA of the model file, which is
//     written back; result 1, else 0.
//   6 SetFunctions: text i (when not empty) replaces section i; as 3.
//   9: the model file's body is replaced by the template body; as 3.
//   8: result 1, nothing else.
//   0 EditFunction: accepts unchanged: result 1 and eight texts: the model
//     text, its split (four), "", the decimal of paramB, the text input (or
//     ""). The editor keeps a session per block info text (input 4).
//   7 ContinueEdit: the same from the session of the block info text
//     (input 0); without a session result 0.
//   11 BlockText: kind paramB 0 gives 0; otherwise the text (input 2) with
//     "%TITLE%" replaced by the model's function title and "%MODEL%" by its
//     model name; result 1. An unreadable model file gives 0.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hostapi/records.h"

namespace testhost {

// An output slot of a scripted answer: a text, or a null slot.
typedef std::optional<std::string> ToolText;

// A scripted answer of one call.
struct ToolAnswer {
  int32_t result = 1;
  std::vector<ToolText> outputs;  // slot by slot
  ZelHandle block = nullptr;      // into the record's block
  // Answers another library may give: a count other than the number of
  // outputs (-1: that number; a larger one gets null slots, any other
  // negative one is reported as it is), and a count without any output
  // array.
  int32_t outCount = -1;
  bool noArray = false;
};

// One call as it reached the tool, and what the tool handed back.
struct ToolCall {
  const void* record = nullptr;  // the record's address
  int32_t size = 0;
  int32_t command = 0;
  int32_t paramA = 0;
  int32_t paramB = 0;
  int32_t inCount = 0;
  ZelHandle blockIn = nullptr;     // the record's block on entry
  std::vector<std::string> inputs;  // the inCount texts
  // The answer.
  int32_t result = 0;
  ZelHandle blockOut = nullptr;
  int32_t outCount = 0;
  const void* outArray = nullptr;
  std::vector<const void*> outputs;  // the slots as handed out (null slots too)
  // What zelClearExecToolExtResults found of it.
  bool cleared = false;
  std::vector<int32_t> clearedSlots;  // the slots it freed
};

// One function section of a model text and the rest around it.
struct ToolModel {
  bool valid = false;
  std::string kind, name;
  bool hasMaximized = false;  // a MAXIMIZED line, possibly empty
  std::vector<std::string> maximized;
  int32_t endStep = -1;  // -1: no ENDSTEP line
  std::vector<std::string> functions;
  std::string body;  // the lines after the last section, LF-ended
};

class StandInTool {
 public:
  // Present: a W38.dll file at "$DLL$" and calls reach the tool.
  void install();
  // Absent: the file goes and calls leave the record as it went in.
  void remove();
  bool installed() const;

  // Answers for the next calls of a command, in order; afterwards the
  // tool works as described above.
  void pushAnswer(int32_t command, const ToolAnswer& answer);
  // Every call of the command answers result 0 without outputs.
  void refuse(int32_t command, bool on = true);

  const std::vector<ToolCall>& calls() const;
  std::vector<ToolCall> calls(int32_t command) const;
  size_t callCount(int32_t command) const;
  void clearCalls();

  // The answer of an editor that accepted the model text: the model, its
  // split, "", the kind and the text (eight outputs).
  ToolAnswer editAnswer(const std::string& modelText, int32_t trParams,
                        const std::string& trText, int32_t result = 1) const;
};

// The one stand-in tool of the host; reset with it at every test (absent).
StandInTool& standInTool();

// The tool's texts.
std::string toolTemplateText(const std::string& kind, const std::string& body);
std::string toolModelText(const std::string& kind, const std::string& name,
                          const std::string& maximized, int32_t endStep,
                          const std::string& functionText, const std::string& body);
ToolModel parseToolModel(const std::string& text);
// SplitModel's four texts of a model text (empty ones when it is unreadable).
std::vector<std::string> splitToolModel(const std::string& text);

}  // namespace testhost
