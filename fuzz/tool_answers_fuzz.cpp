// Scripted answers of the tool library into both setups and into
// AcceptFunction: any result, any output slots (null, empty, a model text,
// any bytes), any output count, an error block, no output array, for the
// commands the libraries send, followed by up to four operations: the
// SimpleCalc setup, the ArgMax setup dialog (buttons, check boxes, values,
// OK or cancel), a function sent along a chain of blocks, a function record
// delivered straight to a block. Invariant after each operation: every
// block's model file is there and not empty, and a setup that changed it
// left the text from before in the backup. An operation may run with one
// allocation of the host allocator failing.
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/harness.h"
#include "semiauto/transfer_records.h"
#include "testhost/paths.h"
#include "testhost/forms.h"
#include "testhost/scheme.h"
#include "testhost/tool.h"

namespace {

using testhost::Block;
using w38fuzz::fail;

struct Modelled {
  Block* block;
  std::string type;
  std::string path;
};

std::string fileText(const std::string& path, bool* exists) {
  std::string text;
  *exists = testhost::readFile(path, &text);
  return text;
}

std::string backupOf(const std::string& path) { return path.substr(0, path.size() - 4) + ".res"; }

// A text for an output slot.
std::string someText(w38fuzz::Bytes& in, const Modelled& m) {
  switch (in.below(8)) {
    case 0: return "";
    case 1: return w38fuzz::modelText(m.type, "F\nTnew\nX\n|new");
    case 2: return w38fuzz::modelText(m.type, "V y V 0\nF\nTx\nX\nC\n|return y;\n}\n#ORDER#\ny");
    case 3: return "V y V 0\nF\nTx\nX\nC\n|return y;\n}\n#ORDER#\ny";
    case 4: return std::to_string(static_cast<int>(in.below(4)) - 1);
    case 5: return "y, gamma";
    default: return in.text(120);
  }
}

// One scripted answer of a command the libraries send.
void scriptAnswer(w38fuzz::Bytes& in, const std::vector<Modelled>& blocks) {
  static const int32_t kCommands[] = {0, 1, 2, 3, 6, 7, 9, 11, 10};
  testhost::ToolAnswer a;
  const int32_t command = kCommands[in.below(9)];
  const uint8_t how = in.byte();
  a.result = how < 0xF0 ? static_cast<int32_t>(how % 4) - 1 : in.int32();
  const Modelled& m = blocks[in.below(static_cast<uint32_t>(blocks.size()))];
  for (uint32_t n = in.below(10); n > 0; --n)
    a.outputs.push_back(in.byte() < 0x20 ? testhost::ToolText()
                                         : testhost::ToolText(someText(in, m)));
  const uint8_t shape = in.byte();
  if (shape >= 0xE0) a.outCount = static_cast<int32_t>(shape % 16) - 2;
  a.noArray = shape >= 0xF8;
  if (in.byte() >= 0xE0)
    a.block = testhost::host().handle(blocks[in.below(static_cast<uint32_t>(blocks.size()))].block);
  testhost::standInTool().pushAnswer(command, a);
}

// The ArgMax dialog as a user might work it: buttons, the check boxes that
// are never disabled, the edit fields that are never disabled, then OK or
// cancel.
testhost::FormScript dialogScript(w38fuzz::Bytes& in) {
  static const int32_t kChecks[] = {1, 2, 12, 13};
  static const int32_t kValues[] = {3, 4, 5, 19};
  testhost::FormScript s;
  s.sendInitialValueChange(in.flag());
  for (uint32_t n = in.below(5); n > 0; --n) {
    switch (in.below(4)) {
      case 0: s.press(1003); break;
      case 1: s.press(1004); break;
      case 2: {
        const int32_t id = kChecks[in.below(4)];
        s.set(id, in.flag() ? 1 : 0);
        break;
      }
      case 3: {
        const int32_t id = kValues[in.below(4)];
        s.setDouble(id, in.real());
        break;
      }
    }
  }
  if (in.byte() < 0xC0)
    s.ok();
  else
    s.cancel();
  return s;
}

void sendFunction(w38fuzz::Bytes& in, const std::vector<Modelled>& blocks) {
  // A function record straight into a block, as one of another library
  // would send it.
  testhost::Host& h = testhost::host();
  const Modelled& m = blocks[in.below(static_cast<uint32_t>(blocks.size()))];
  const std::string text = someText(in, m);
  const char* texts[2] = {text.c_str(), in.flag() ? nullptr : "F\nTsecond\nX\n|second"};
  W38_FuncTransferData rec = {};
  rec.size = sizeof rec;
  rec.flags = static_cast<int32_t>(in.below(2));
  rec.texts = texts;
  rec.textCount = 1 + static_cast<int32_t>(in.below(2));
  rec.srcIndex = static_cast<int32_t>(in.below(3)) - 1;
  rec.dstIndex = static_cast<int32_t>(in.below(3)) - 1;
  rec.targetEndData = -1;
  h.callFunction(m.block, h.functionId(W38_FN_ACCEPT_FUNCTION), &rec);
}

void check(const std::vector<Modelled>& blocks, const std::vector<std::string>& before,
           const std::vector<std::string>& backupsBefore, bool setup) {
  for (size_t i = 0; i < blocks.size(); ++i) {
    bool exists = false;
    const std::string text = fileText(blocks[i].path, &exists);
    if (!exists) fail("the model file of " + blocks[i].type + " is gone");
    if (text.empty()) fail("the model file of " + blocks[i].type + " was emptied");
    if (!setup || text == before[i]) continue;
    bool backed = false;
    const std::string backup = fileText(backupOf(blocks[i].path), &backed);
    const std::string& wanted = backupsBefore[i].empty() ? before[i] : backupsBefore[i];
    if (!backed || backup != wanted)
      fail("a setup of " + blocks[i].type +
           " rewrote the model without the text from before in its backup");
  }
}

void show(const char* what, const std::vector<Modelled>& blocks,
          const std::vector<std::string>& before) {
  testhost::Host& h = testhost::host();
  std::string commands;
  for (const testhost::ToolCall& c : testhost::standInTool().calls())
    commands += " " + std::to_string(c.command) + (c.result ? "+" : "-");
  std::fprintf(stderr, "%s: tool calls%s\n", what, commands.c_str());
  if (const testhost::Form* f = testhost::lastForm())
    std::fprintf(stderr, "  last dialog: answer %d after %zu events\n", f->result,
                 f->delivered.size());
  for (const testhost::Event& e : h.events())
    if (e.what == "zelMessageBox" || e.what == "zelBlockMessageBox")
      std::fprintf(stderr, "  message: %s\n", testhost::cp1251ToUtf8(e.text).c_str());
  for (size_t i = 0; i < blocks.size(); ++i) {
    bool exists = false, backed = false;
    const std::string text = fileText(blocks[i].path, &exists);
    fileText(backupOf(blocks[i].path), &backed);
    if (text != before[i] || backed)
      std::fprintf(stderr, "  %s: model %s%s\n", blocks[i].type.c_str(),
                   text != before[i] ? "changed" : "kept", backed ? ", backup" : "");
  }
  testhost::standInTool().clearCalls();
  h.clearEvents();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  w38fuzz::loadDeliverables();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  w38fuzz::beginInput();
  testhost::Host& h = testhost::host();
  w38fuzz::prepareModelFiles();
  w38fuzz::Bytes in(data, size);

  // An argmax5 block sends its function along a -> s -> b; both kinds are
  // there to be set up.
  const char* const kinds[] = {"argmax5-model", "simplecalc4-model", "argmax4-model"};
  std::vector<Modelled> blocks;
  for (int i = 0; i < 3; ++i) {
    Modelled m;
    m.type = kinds[i];
    m.block = w38fuzz::newBlock(m.type, "b" + std::to_string(i), &m.path);
    blocks.push_back(m);
  }
  testhost::Scheme& scheme = testhost::scheme();
  scheme.connect(blocks[0].block, "FuncOut", blocks[1].block, "FuncIn");
  scheme.connect(blocks[1].block, "FuncOut", blocks[2].block, "FuncIn");
  for (const Modelled& m : blocks) h.call(m.block, 17);

  for (uint32_t n = in.below(12); n > 0; --n) scriptAnswer(in, blocks);
  for (int op = 0; op < 4 && !in.empty(); ++op) {
    std::vector<std::string> before, backupsBefore;
    for (const Modelled& m : blocks) {
      bool exists = false;
      before.push_back(fileText(m.path, &exists));
      backupsBefore.push_back(fileText(backupOf(m.path), &exists));
    }
    bool setup = false;
    const char* what = "a scripted answer";
    // Sometimes one allocation of the host allocator fails during the operation.
    if (in.byte() >= 0xF0) h.failNthAllocation(1 + in.below(400));
    switch (in.below(5)) {
      case 0:
        h.call(blocks[1].block, 5);
        setup = true;
        what = "the SimpleCalc setup";
        break;
      case 1: {
        testhost::scriptNextForm(dialogScript(in));
        h.call(blocks[in.below(2) ? 0 : 2].block, 5);
        setup = true;
        what = "the ArgMax setup";
        break;
      }
      case 2:
        h.call(blocks[0].block, 32);  // the send command
        what = "the send command";
        break;
      case 3:
        sendFunction(in, blocks);
        what = "a function record";
        break;
      case 4: scriptAnswer(in, blocks); break;
    }
    h.clearAllocationFailures();
    if (w38fuzz::showing()) show(what, blocks, before);
    check(blocks, before, backupsBefore, setup);
  }
  w38fuzz::endInput();
  return 0;
}
