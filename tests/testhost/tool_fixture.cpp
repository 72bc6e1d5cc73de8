#include "tests/testhost/tool_fixture.h"

#include <algorithm>

#include "framework/binding.h"

namespace tool_test {

const char kTemplatePath[] = "$ZELINCLUDE$\\ZelW38Mk2\\OkvW38Mk2ArgMax.mdl";
const char kModelFileName[] = "$ZELINCLUDE$\\Models\\OkvW38Mk2ArgMax4.mdl";
const std::string kFunction =
    "V gamma V 0\nV r V 0\nV y V 0\nF\nTAgent target\nX\nC\n"
    "|return _f_Sigma(y,gamma)-_f_C(y,r);\n{Sigma\nTIncentive\nX\nP V y\nP V gamma\n"
    "|return y*gamma;\n}\n{C\nTCost\nX\nP V y\nP V r\n|return y*y/(2.0*r);\n}\n}\n"
    "#ORDER#\ny\ngamma\nr";

std::string ModelText(const std::string& function, int endStep) {
  return testhost::toolModelText("ArgMax", "OkvW38Mk2ArgMax4.mdl", "y", endStep, function,
                                 "model body\n");
}

std::string TemplateText() { return testhost::toolTemplateText("ArgMax", "template body\n"); }

void ToolTest::SetUp() {
  HostTest::SetUp();
  // The static makes BindHostServices run once per process; later SetUp calls only check the
  // stored result.
  static const bool bound = BindHostServices();
  ASSERT_TRUE(bound);
}

testhost::Block* ToolTest::NewBlock(const char* name) {
  static const testhost::BlockTypeInfo type = {"toolblock", "{DD}", {"FuncIn", "FuncOut"}};
  // The entry function ignores the call and answers 0, because these blocks only carry a name and
  // a model file.
  testhost::Block* b =
      testhost::createTestBlock(lib, type, [](const testhost::TestCall&) { return 0; });
  scheme.setName(b, name);
  return b;
}

std::string ToolTest::GiveModel(testhost::Block* block, const std::string& text) {
  testhost::setModelModule(1, "module first", "module second");
  return testhost::writeBlockModel(block, kModelFileName, text);
}

void ToolTest::WriteTemplate() {
  std::string full;
  ASSERT_TRUE(testhost::resolveFullPath(kTemplatePath, nullptr, &full));
  ASSERT_TRUE(testhost::writeFile(full, TemplateText()));
}

testhost::ToolCall ToolTest::OnlyCall(int32_t command) const {
  std::vector<testhost::ToolCall> calls = tool.calls(command);
  EXPECT_EQ(calls.size(), 1u) << "calls of command " << command;
  // A default ToolCall is returned when none was seen, so the caller can go on after the
  // expectation fails.
  return calls.empty() ? testhost::ToolCall() : calls.back();
}

void ToolTest::ExpectTakenExactly(const testhost::ToolCall& call,
                                  std::vector<int32_t> taken) const {
  EXPECT_TRUE(call.cleared) << "the record was not released";
  // Null outputs are skipped. Every other output must be either taken or cleared, never both and
  // never neither. A taken one must still be a live host block.
  for (int32_t i = 0; i < static_cast<int32_t>(call.outputs.size()); ++i) {
    if (!call.outputs[i]) continue;
    const bool isTaken = std::count(taken.begin(), taken.end(), i) != 0;
    const bool isCleared =
        std::count(call.clearedSlots.begin(), call.clearedSlots.end(), i) != 0;
    EXPECT_NE(isTaken, isCleared) << "output " << i;
    if (isTaken) {
      EXPECT_TRUE(h.isLiveBlock(call.outputs[i])) << "output " << i;
    }
  }
}

}  // namespace tool_test
