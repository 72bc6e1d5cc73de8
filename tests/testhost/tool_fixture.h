#pragma once
// Blocks with a model file on the stand-in host, the stand-in tool, and the
// texts of a small ArgMax-like model.
#include <gtest/gtest.h>

#include <string>

#include "framework/services.h"
#include "testhost/gtest/host_test.h"
#include "testhost/testblocks.h"
#include "testhost/paths.h"
#include "testhost/models.h"
#include "testhost/scheme.h"
#include "testhost/tool.h"

namespace tool_test {

// Texts as the blocks hand them over.
extern const char kTemplatePath[];   // as the libraries name it (macros)
extern const char kModelFileName[];  // as the host stores it
extern const std::string kFunction;  // a function text of y, gamma and r
std::string ModelText(const std::string& function = kFunction, int endStep = 0);
std::string TemplateText();

class ToolTest : public testhost::HostTest {
 protected:
  void SetUp() override;

  // A block of the test executable, named name in the root system.
  testhost::Block* NewBlock(const char* name = "B1");
  // Gives the block its model file (and the host module for the rebuild).
  std::string GiveModel(testhost::Block* block, const std::string& text = ModelText());
  void WriteTemplate();
  ZelHandle Handle(testhost::Block* block) const { return h.handle(block); }
  // The one call of the command the tool saw (a failure unless exactly one).
  testhost::ToolCall OnlyCall(int32_t command) const;
  // Every output the tool handed out is either taken (still live) or was
  // freed by the host's clear, and a slot was never both.
  void ExpectTakenExactly(const testhost::ToolCall& call, std::vector<int32_t> taken) const;

  testhost::StandInTool& tool = testhost::standInTool();
  testhost::Scheme& scheme = testhost::scheme();
  testhost::TestLibrary lib;
};

}  // namespace tool_test
