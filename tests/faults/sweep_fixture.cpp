/*
 * Builds the host scene each sweep starts from and the helpers that read it back. SetUp records
 * host events, sets the clock to zero, writes an ArgMax and a SimpleCalc tool template into the
 * include directory, and sets the model module's text to "module text". NewBlock then gives each
 * block a model file of its own. ModelPath and BackupPath locate that file and its ".res" copy,
 * and Messages filters the recorded events down to message-box texts.
 */
#include "tests/faults/sweep_fixture.h"

#include <sstream>

#include "testhost/paths.h"
#include "testhost/models.h"
#include "testhost/tool.h"

namespace sweep_test {

// The three ArgMax deliverables carry argMax true and the two SimpleCalc ones false; the
// function-local static is built once, on the first call.
const std::vector<Deliverable>& Deliverables() {
  static const std::vector<Deliverable> all = {
      {ARGMAX4_PATH, "argmax4-model", true},         {ARGMAX5_PATH, "argmax5-model", true},
      {ARGMAX2_PATH, "argmax2-model", true},         {SIMPLECALC4_PATH, "simplecalc4-model", false},
      {SIMPLECALC5_PATH, "simplecalc5-model", false},
  };
  return all;
}

void SweepTest::SetUp() {
  HostTest::SetUp();
  h.recordEvents();  // Messages() reads the log
  h.setClock(0);
  for (const char* kind : {"ArgMax", "SimpleCalc"}) {
    std::string path;
    // The kind is appended directly to the fixed prefix, so "ArgMax" resolves to a file ending in
    // OkvW38Mk2ArgMax.mdl.
    ASSERT_TRUE(testhost::resolveFullPath(
        std::string("$ZELINCLUDE$\\ZelW38Mk2\\OkvW38Mk2") + kind + ".mdl", nullptr, &path));
    ASSERT_TRUE(testhost::writeFile(path, testhost::toolTemplateText(kind, "template body\n")));
  }
  testhost::setModelModule(1, "module text", nullptr);
}

testhost::Library* SweepTest::Load(const char* path) {
  testhost::Library* library = h.loadLibrary(path);
  EXPECT_NE(library, nullptr) << h.lastLoadError();
  return library;
}

std::string SweepTest::ModelText(bool argMax, const std::string& name,
                                 const std::string& function) {
  return testhost::toolModelText(argMax ? "ArgMax" : "SimpleCalc", name + ".mdl",
                                 argMax ? "y" : "", argMax ? 0 : -1, function, "model body\n");
}

testhost::Block* SweepTest::NewBlock(testhost::Library* library, const char* type,
                                     const std::string& name, const std::string& modelText) {
  testhost::Block* b = h.createBlock(library, *testhost::builtinBlockType(type));
  EXPECT_EQ(h.initBlock(b), 0);
  EXPECT_FALSE(testhost::writeBlockModel(b, "$ZELINCLUDE$\\Models\\" + name + ".mdl", modelText)
                   .empty());
  return b;
}

void SweepTest::LoadSettings(testhost::Block* b, const std::string& pairs) {
  std::istringstream in(pairs);
  // Each name/value pair becomes " var name value": "a 1 b 2" gives "zelbmodsetupparameters begin
  // var a 1 var b 2 end". A trailing word without a value is dropped, because the extraction
  // fails.
  std::string text = "zelbmodsetupparameters begin", name, value;
  while (in >> name >> value) text += " var " + name + " " + value;
  h.loadText(b, text + " end");
}

std::string SweepTest::ModelPath(const std::string& name) const {
  std::string path;
  testhost::resolveFullPath("$ZELINCLUDE$\\Models\\" + name + ".mdl", nullptr, &path);
  return path;
}

std::string SweepTest::BackupPath(const std::string& name) const {
  const std::string path = ModelPath(name);
  // Cuts the four-character ".mdl" ending, so "...\b1.mdl" gives "...\b1.res".
  return path.substr(0, path.size() - 4) + ".res";
}

std::string SweepTest::FileText(const std::string& path) const {
  std::string text;
  // An unreadable file yields the marker text rather than an error, so tests compare it like any
  // other content.
  return testhost::readFile(path, &text) ? text : "<missing>";
}

std::vector<std::string> SweepTest::Messages() const {
  std::vector<std::string> texts;
  for (const testhost::Event& e : h.events())
    if (e.what == "zelMessageBox" || e.what == "zelBlockMessageBox") texts.push_back(e.text);
  return texts;
}

}  // namespace sweep_test
