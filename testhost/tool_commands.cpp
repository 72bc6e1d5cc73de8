// The stand-in tool's commands and its model-text format (tool.h).
#include <cstdlib>
#include <string>
#include <vector>

#include "testhost/host_internal.h"
#include "testhost/paths.h"
#include "testhost/tool_internal.h"

namespace testhost {

namespace {

// ---- texts ----------------------------------------------------------------

struct Line {
  // Raw byte offsets into the scanned text, so sections can be replaced in place.
  size_t begin = 0;  // first byte
  // One past the LF, or the text size for a last line without one.
  size_t next = 0;   // first byte of the next line
  std::string text;  // without LF and a CR before it
};

// "a\r\nb" gives "a" (begin 0, next 3) and "b" (begin 3, next 4); a final LF adds no empty line,
// and an empty text gives no lines.
std::vector<Line> scanLines(const std::string& s) {
  std::vector<Line> lines;
  size_t pos = 0;
  while (pos < s.size()) {
    size_t lf = s.find('\n', pos);
    size_t end = lf == std::string::npos ? s.size() : lf;
    Line l;
    l.begin = pos;
    l.next = lf == std::string::npos ? s.size() : lf + 1;
    l.text = s.substr(pos, end - pos);
    // Only one CR, the one right before the LF, is dropped.
    if (!l.text.empty() && l.text.back() == '\r') l.text.pop_back();
    lines.push_back(l);
    pos = l.next;
  }
  return lines;
}

// A string shorter than the prefix compares unequal, so no length check is needed.
bool startsWith(const std::string& s, const char* prefix) {
  return s.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

// Trims only spaces and tabs; a text of nothing else gives "".
std::string trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return std::string();
  size_t b = s.find_last_not_of(" \t");
  return s.substr(a, b - a + 1);
}

std::string join(const std::vector<std::string>& items, const char* sep) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += sep;
    out += items[i];
  }
  return out;
}

// A model with the byte ranges of its sections, for rewriting in place.
struct ParsedModel {
  ToolModel model;
  // Raw byte ranges of each section's content, from after its FUNCTION line to the start of its
  // ENDFUNCTION line, CRs included.
  std::vector<std::pair<size_t, size_t>> sections;  // content [begin, end)
  // First byte after the last ENDFUNCTION line, where the body starts.
  size_t bodyBegin = 0;
};

// Any failure returns early with valid false, possibly with kind, name or earlier sections already
// filled.
ParsedModel parseModel(const std::string& text) {
  ParsedModel p;
  ToolModel& m = p.model;
  std::vector<Line> lines = scanLines(text);
  if (lines.empty() || !startsWith(lines[0].text, "W38MODEL ")) return p;
  // 9 is the length of "W38MODEL ". The kind is the first word and the name the rest, spaces and
  // all: "W38MODEL ArgMax my model" gives "ArgMax" and "my model".
  std::string head = lines[0].text.substr(9);
  size_t blank = head.find(' ');
  m.kind = head.substr(0, blank);
  if (blank != std::string::npos) m.name = head.substr(blank + 1);
  if (m.kind.empty()) return p;
  size_t i = 1;
  // Header lines run up to the first FUNCTION line; lines other than MAXIMIZED and ENDSTEP are
  // ignored, and repeated MAXIMIZED lines add up.
  for (; i < lines.size() && lines[i].text != "FUNCTION"; ++i) {
    const std::string& l = lines[i].text;
    if (l == "MAXIMIZED" || startsWith(l, "MAXIMIZED ")) {
      m.hasMaximized = true;
      // 10 is the length of "MAXIMIZED ". "MAXIMIZED a, ,b" gives a and b; a bare MAXIMIZED sets
      // hasMaximized with an empty list.
      std::string list = l.size() > 10 ? l.substr(10) : std::string();
      size_t pos = 0;
      // The <= reads the item after the last comma; pos then moves past the end and stops the
      // loop.
      while (pos <= list.size()) {
        size_t comma = list.find(',', pos);
        if (comma == std::string::npos) comma = list.size();
        std::string name = trim(list.substr(pos, comma - pos));
        if (!name.empty()) m.maximized.push_back(name);
        pos = comma + 1;
      }
    } else if (startsWith(l, "ENDSTEP ")) {
      // Only "0" gives 0; any other value gives 1.
      m.endStep = trim(l.substr(8)) == "0" ? 0 : 1;
    }
  }
  // Sections must follow one another directly; from the first other line on, everything, later
  // FUNCTION lines included, is body.
  while (i < lines.size() && lines[i].text == "FUNCTION") {
    size_t begin = lines[i].next;
    std::vector<std::string> body;
    size_t j = i + 1;
    for (; j < lines.size() && lines[j].text != "ENDFUNCTION"; ++j) body.push_back(lines[j].text);
    if (j == lines.size()) return p;  // a section that never ends
    // The function text is its lines joined by LF, with no final LF and no CRs, while the range
    // keeps the raw bytes.
    m.functions.push_back(join(body, "\n"));
    p.sections.push_back({begin, lines[j].begin});
    p.bodyBegin = lines[j].next;
    i = j + 1;
  }
  if (m.functions.empty()) return p;
  // Each body line gets an LF, even a last line that had none.
  for (; i < lines.size(); ++i) m.body += lines[i].text + "\n";
  m.valid = true;
  return p;
}

// The kind of a template text; "" when it is none.
std::string templateKind(const std::string& text, std::string* body) {
  std::vector<Line> lines = scanLines(text);
  // 12 is the length of "W38TEMPLATE ". The body is the raw text after the header line.
  if (lines.empty() || !startsWith(lines[0].text, "W38TEMPLATE ")) return std::string();
  if (body) *body = text.substr(lines[0].next);
  return trim(lines[0].text.substr(12));
}

// The declared names of a function text (its lines before "F") and its
// title (after "T" on the first "T" line after "F").
void readFunction(const std::string& function, std::vector<std::string>* names,
                  std::string* title) {
  bool inMain = false;
  // Lines "V x 1", "S y", "F", "Tmain" give the names x and y and the title "main"; without a T
  // line the title is left as it was.
  for (const Line& l : scanLines(function)) {
    if (!inMain) {
      if (l.text == "F") {
        inMain = true;
      } else if (startsWith(l.text, "V ") || startsWith(l.text, "S ")) {
        std::string rest = l.text.substr(2);
        names->push_back(rest.substr(0, rest.find(' ')));
      }
    } else if (!l.text.empty() && l.text[0] == 'T') {
      *title = l.text.substr(1);
      return;
    }
  }
}

bool isMaximized(const ToolModel& m, const std::string& name) {
  for (const std::string& x : m.maximized)
    if (x == name) return true;
  return false;
}

ToolAnswer answerOf(int32_t result, std::vector<ToolText> outputs = {}) {
  ToolAnswer a;
  a.result = result;
  a.outputs = std::move(outputs);
  return a;
}

// The files a command names: the template path must name a file, the
// model file must read.
bool readModelFile(const std::string& name, std::string* full, std::string* text) {
  // full is set once the name resolves, even if reading then fails.
  return resolveFullPath(name, nullptr, full) && readFile(*full, text);
}

bool templateFileThere(const std::string& name, std::string* text) {
  std::string full;
  // Without text only the file's existence is checked.
  return resolveFullPath(name, nullptr, &full) && fileExists(full) &&
         (!text || readFile(full, text));
}

// ---- one function per command ------------------------------------------------

ToolAnswer probe(const ToolRequest&) { return answerOf(1); }

ToolAnswer splitModel(const ToolRequest& r) {
  // The split and the result both come from parsing input 1; an unreadable model still gets four
  // empty texts, with result 0.
  std::vector<std::string> parts = splitToolModel(r.inputs[1]);
  bool valid = parseToolModel(r.inputs[1]).valid;
  return answerOf(valid ? 1 : 0, {parts[0], parts[1], parts[2], parts[3]});
}

ToolAnswer buildModel(const ToolRequest& r) {
  std::string body;
  // Input 0 is the template text and input 1 the model text; their kinds must match exactly.
  const std::string kind = templateKind(r.inputs[0], &body);
  const ToolModel m = parseToolModel(r.inputs[1]);
  if (kind.empty() || !m.valid || m.kind != kind) return answerOf(0);
  int32_t endStep = m.endStep;
  // In "x EndStep=0" the byte after the 8-character key is '0', so 0; any other byte gives 1, and
  // a key at the very end keeps the model's value.
  size_t at = r.inputs[2].find("EndStep=");
  if (at != std::string::npos && at + 8 < r.inputs[2].size())
    endStep = r.inputs[2][at + 8] == '0' ? 0 : 1;
  std::string out = "W38MODEL " + m.kind + " " + m.name + "\n";
  // The names are joined with "," and no spaces, blank names dropped; every section of the model
  // is copied, not only the first.
  if (m.hasMaximized) out += "MAXIMIZED " + join(m.maximized, ",") + "\n";
  if (endStep >= 0) out += "ENDSTEP " + std::to_string(endStep) + "\n";
  for (const std::string& f : m.functions)
    out += "FUNCTION\n" + f + (f.empty() ? "" : "\n") + "ENDFUNCTION\n";
  out += body;
  // A valid model has at least one section, so functions[0] exists.
  return answerOf(1, {out, m.functions[0]});
}

// Replaces the sections named by texts (slot -> text) in the model file.
ToolAnswer rewriteSections(const ToolRequest& r,
                           const std::vector<std::pair<size_t, std::string>>& texts) {
  std::string full, text;
  // The template only has to exist; its text is not read here.
  if (!templateFileThere(r.inputs[0], nullptr)) return answerOf(0);
  if (!readModelFile(r.inputs[1], &full, &text)) return answerOf(0);
  ParsedModel p = parseModel(text);
  if (!p.model.valid || texts.empty()) return answerOf(0);
  // An out-of-range slot or an empty text fails the whole command before anything is written.
  for (const auto& t : texts)
    if (t.first >= p.sections.size() || t.second.empty()) return answerOf(0);
  // From the last section back, so that earlier ranges stay where they are.
  std::string out = text;
  for (size_t k = p.sections.size(); k-- > 0;) {
    for (const auto& t : texts) {
      if (t.first != k) continue;
      const auto& range = p.sections[k];
      // The added LF keeps the ENDFUNCTION line at the start of a line.
      out.replace(range.first, range.second - range.first, t.second + "\n");
    }
  }
  return answerOf(writeFile(full, out) ? 1 : 0);
}

ToolAnswer setFunction(const ToolRequest& r) {
  // Checked before the cast, which would turn a negative slot into a huge one.
  if (r.paramA < 0) return answerOf(0);
  return rewriteSections(r, {{static_cast<size_t>(r.paramA), r.inputs[2]}});
}

ToolAnswer setFunctions(const ToolRequest& r) {
  std::vector<std::pair<size_t, std::string>> texts;
  // Input i from 2 on is section i-2: non-empty inputs 2 and 4 replace sections 0 and 2; if all
  // are empty, texts is empty and the result is 0.
  for (size_t i = 2; i < r.inputs.size(); ++i)
    if (!r.inputs[i].empty()) texts.push_back({i - 2, r.inputs[i]});
  return rewriteSections(r, texts);
}

// The model file brought onto the template's body.
ToolAnswer command9(const ToolRequest& r) {
  std::string templ, full, text, body;
  if (!templateFileThere(r.inputs[0], &templ)) return answerOf(0);
  if (!readModelFile(r.inputs[1], &full, &text)) return answerOf(0);
  ParsedModel p = parseModel(text);
  if (!p.model.valid || templateKind(templ, &body) != p.model.kind) return answerOf(0);
  // Keeps the header and sections byte for byte up to bodyBegin and puts the template body after
  // them.
  return answerOf(writeFile(full, text.substr(0, p.bodyBegin) + body) ? 1 : 0);
}

ToolAnswer command8(const ToolRequest&) { return answerOf(1); }

// What the editor answers when the user accepts the session as it stands.
ToolAnswer acceptSession(const EditorSession& s) {
  return standInTool().editAnswer(s.model, s.trParams, s.trText);
}

ToolAnswer editFunction(const ToolRequest& r, EditorSessions* sessions) {
  // operator[] makes the session or starts it over for this key (input 4, or "" when there are
  // fewer than five inputs).
  EditorSession& s = (*sessions)[editorSessionKey(r)];
  s.model = r.inputs[1];
  s.trParams = r.paramB;
  s.trText = r.inputs.size() >= 6 ? r.inputs[5] : std::string();
  return acceptSession(s);
}

ToolAnswer continueEdit(const ToolRequest& r, EditorSessions* sessions) {
  // find, unlike editFunction, makes no session; an unknown key answers 0.
  auto it = sessions->find(editorSessionKey(r));
  if (it == sessions->end()) return answerOf(0);
  return acceptSession(it->second);
}

std::string replaceAll(std::string text, const std::string& find, const std::string& with) {
  // The search resumes after the inserted text, so a replacement that holds the pattern is not
  // replaced again.
  for (size_t pos = text.find(find); pos != std::string::npos;
       pos = text.find(find, pos + with.size())) {
    text.replace(pos, find.size(), with);
  }
  return text;
}

ToolAnswer blockText(const ToolRequest& r) {
  if (r.paramB == 0) return answerOf(0);  // the block's general parameters decide
  std::string full, text;
  if (!readModelFile(r.inputs[1], &full, &text)) return answerOf(0);
  const ToolModel m = parseToolModel(text);
  if (!m.valid) return answerOf(0);
  std::vector<std::string> names;
  std::string title;
  // Title and model name come from the first section and the header; without a T line %TITLE%
  // becomes "".
  readFunction(m.functions[0], &names, &title);
  std::string out = replaceAll(r.inputs[2], "%TITLE%", title);
  out = replaceAll(out, "%MODEL%", m.name);
  return answerOf(1, {out});
}

}  // namespace

std::string toolTemplateText(const std::string& kind, const std::string& body) {
  return "W38TEMPLATE " + kind + "\n" + body;
}

std::string toolModelText(const std::string& kind, const std::string& name,
                          const std::string& maximized, int32_t endStep,
                          const std::string& functionText, const std::string& body) {
  std::string out = "W38MODEL " + kind + " " + name + "\n";
  if (!maximized.empty()) out += "MAXIMIZED " + maximized + "\n";
  // A negative endStep writes no line and any nonzero one writes 1: ("ArgMax", "m", "a,b", 5, "F",
  // "") gives "W38MODEL ArgMax m\nMAXIMIZED a,b\nENDSTEP 1\nFUNCTION\nF\nENDFUNCTION\n".
  if (endStep >= 0) out += "ENDSTEP " + std::to_string(endStep ? 1 : 0) + "\n";
  // An empty function text gives a section with no lines, which parses back as "".
  out += "FUNCTION\n" + functionText + (functionText.empty() ? "" : "\n") + "ENDFUNCTION\n";
  return out + body;
}

ToolModel parseToolModel(const std::string& text) { return parseModel(text).model; }

std::vector<std::string> splitToolModel(const std::string& text) {
  // Starts as four empty texts, which is what an unreadable model returns.
  std::vector<std::string> out(4);
  const ToolModel m = parseToolModel(text);
  if (!m.valid) return out;
  std::vector<std::string> names, inputs;
  readFunction(m.functions[0], &names, &out[3]);
  // With MAXIMIZED y and declarations x and y, the inputs are "x" and the maximised names "y".
  for (const std::string& n : names)
    if (!isMaximized(m, n)) inputs.push_back(n);
  out[0] = m.functions[0];
  out[1] = join(inputs, ", ");
  out[2] = join(m.maximized, ", ");
  return out;
}

std::string editorSessionKey(const ToolRequest& r) {
  // Command 7 keys by input 0 and others by input 4; a missing input gives the key "".
  if (r.command == 7) return r.inputs.empty() ? std::string() : r.inputs[0];
  return r.inputs.size() >= 5 ? r.inputs[4] : std::string();
}

void noteEditorAnswer(const ToolRequest& r, const ToolAnswer& a, EditorSessions* sessions) {
  // Command 0 first seeds the session as editFunction does, so the find below always succeeds for
  // it.
  if (r.command == 0) {
    EditorSession& s = (*sessions)[editorSessionKey(r)];
    s.model = r.inputs[1];
    s.trParams = r.paramB;
    s.trText = r.inputs.size() >= 6 ? r.inputs[5] : std::string();
  }
  auto it = sessions->find(editorSessionKey(r));
  // Command 7 without a session, and answers without an array, leave the sessions as they are.
  if (it == sessions->end() || a.noArray) return;
  EditorSession& s = it->second;
  if (a.outputs.size() > 0 && a.outputs[0]) s.model = *a.outputs[0];
  // strtol gives 0 for a text that does not start with a number.
  if (a.outputs.size() > 6 && a.outputs[6]) s.trParams = static_cast<int32_t>(std::strtol(a.outputs[6]->c_str(), nullptr, 10));
  if (a.outputs.size() > 7 && a.outputs[7]) s.trText = *a.outputs[7];
}

ToolAnswer runToolCommand(const ToolRequest& r, EditorSessions* sessions) {
  // Commands 4, 5 and any unknown number answer 0 with no outputs.
  switch (r.command) {
    case 0: return editFunction(r, sessions);
    case 1: return splitModel(r);
    case 2: return buildModel(r);
    case 3: return setFunction(r);
    case 6: return setFunctions(r);
    case 7: return continueEdit(r, sessions);
    case 8: return command8(r);
    case 9: return command9(r);
    case 10: return probe(r);
    case 11: return blockText(r);
    default: return answerOf(0);  // a command this tool does not know
  }
}

}  // namespace testhost
