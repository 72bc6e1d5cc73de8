// Variable areas laid out from a signature: packed cells, unaligned access.
#include <cstring>

#include "testhost/gtest/host_test.h"
#include "tests/testhost/test_block.h"

namespace testhost {
namespace {

// Parses the signature and returns each variable's byte offset in declaration order; a signature
// that fails to parse is only a non-fatal failure, and the offsets of whatever it parsed are still
// returned.
std::vector<size_t> Offsets(const std::string& signature) {
  std::vector<VarLayout> vars;
  size_t size = 0;
  EXPECT_TRUE(parseSignature(signature, &vars, &size));
  std::vector<size_t> out;
  for (const VarLayout& v : vars) out.push_back(v.offset);
  return out;
}

TEST(LayoutTest, OffsetsOfTheDeliverables) {
  // The cells are packed with no padding, so consecutive offsets differ by exactly the earlier
  // cell's size: the int at 17 ends at 21, where the next cell begins, and a double can start at
  // an odd byte such as 31.
  EXPECT_EQ(Offsets(builtinBlockType("argmax4-model")->signature),
            (std::vector<size_t>{0,  1,  2,  4,  6,  7,  8,  16,  17,  21,  25,  26,  27,
                                 28, 29, 30, 31, 39, 40, 41, 42, 50,  58,  66,  74,  82,
                                 90, 98, 106, 114, 122, 130, 138, 146, 154, 162, 170}));
  EXPECT_EQ(Offsets(builtinBlockType("simplecalc4-model")->signature),
            (std::vector<size_t>{0, 1, 2, 4, 6, 7, 8, 16, 17, 25, 33}));
  // An area's size is its last offset plus that cell's size: 170 + 8 = 178 for argmax4-model and
  // 33 + 8 = 41 for simplecalc4-model.
  const std::pair<const char*, size_t> areas[] = {
      {"argmax4-model", 178}, {"argmax5-model", 139}, {"argmax2-model", 139},
      {"simplecalc4-model", 41}, {"simplecalc5-model", 41}};
  for (const auto& [name, area] : areas) {
    SCOPED_TRACE(name);
    const BlockTypeInfo* t = builtinBlockType(name);
    ASSERT_NE(t, nullptr);
    std::vector<VarLayout> vars;
    size_t size = 0;
    ASSERT_TRUE(parseSignature(t->signature, &vars, &size));
    EXPECT_EQ(size, area);
    // Each parsed variable must have one name in the type's list, and each name one variable.
    EXPECT_EQ(vars.size(), t->varNames.size());
  }
  // The areas table above covers all five builtin types.
  EXPECT_EQ(builtinBlockTypes().size(), 5u);
}

TEST(LayoutTest, MalformedSignaturesAreRefused) {
  // Refused are an empty string, a brace left open, letters with no braces, an unknown letter, an
  // M alone or followed by another M, and text after the closing brace.
  for (const char* bad : {"", "{", "SSD", "{SX}", "{M}", "{MM}", "{MDS", "{S}}"}) {
    SCOPED_TRACE(bad);
    // Null outputs are accepted, so only the verdict is checked here.
    EXPECT_FALSE(parseSignature(bad, nullptr, nullptr));
  }
  // size starts non-zero so the check shows that "{}" writes 0 rather than leaving it as it was.
  size_t size = 1;
  EXPECT_TRUE(parseSignature("{}", nullptr, &size));
  EXPECT_EQ(size, 0u);
}

// The host's records as this build lays them out. A 32-bit build has the
// host's own sizes; a 64-bit one only grows where a record holds pointers.
TEST(LayoutTest, HostRecordSizes) {
  struct Case {
    const char* name;
    size_t size;
    size_t host;  // the host's 32-bit size
  };
  const Case cases[] = {
      {"BlockData", sizeof(BlockData), 24},
      {"FunctionCallData", sizeof(FunctionCallData), 8},
      {"DrawOverlayData", sizeof(DrawOverlayData), 44},
      {"VarArrayBlock", sizeof(VarArrayBlock), 8},
      {"VarArrayAccessData", sizeof(VarArrayAccessData), 20},
      {"ConnEndInfo", sizeof(ConnEndInfo), 56},
      {"BlockVarDesc", sizeof(BlockVarDesc), 40},
      {"BlockModelInfo", sizeof(BlockModelInfo), 24},
      {"ModelModuleInfo", sizeof(ModelModuleInfo), 16},
      {"TextRectParams", sizeof(TextRectParams), 48},
      {"FontRecord", sizeof(FontRecord), 296},
      {"FormEvent", sizeof(FormEvent), 8},
      {"W38_ToolCallData", sizeof(W38_ToolCallData), 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::testing::Test::RecordProperty(c.name, std::to_string(c.size));
    if (sizeof(void*) == 4)
      EXPECT_EQ(c.size, c.host);
    else
      EXPECT_GE(c.size, c.host);
  }
}

using BlockAreaTest = HostTest;

TEST_F(BlockAreaTest, VariablesByNameLandInTheirPackedCells) {
  Block* b = h.createBlock(TestEntry, *builtinBlockType("argmax4-model"));
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(h.areaSize(b), 178u);
  // The host hands the block the same area through BlockData: VarData points at it and Handle is
  // the block's handle.
  uint8_t* area = static_cast<uint8_t*>(h.area(b));
  EXPECT_EQ(h.blockData(b)->VarData, area);
  EXPECT_EQ(h.blockData(b)->Handle, h.handle(b));
  h.setInt(b, "WorkModeVar", -5);          // I at 17
  h.setDouble(b, "SearchTime", 2.5);       // D at 31
  h.setVar(b, "FuncOut", 7);               // C at 40
  h.setDouble(b, "FirstMaxValue", -1e300); // D at 170, the last cell
  int32_t i;
  double d;
  // memcpy reads the cells at unaligned offsets such as 17 and 31 without dereferencing a
  // misaligned pointer.
  std::memcpy(&i, area + 17, 4);
  EXPECT_EQ(i, -5);
  std::memcpy(&d, area + 31, 8);
  EXPECT_EQ(d, 2.5);
  EXPECT_EQ(area[40], 7);
  std::memcpy(&d, area + 170, 8);
  EXPECT_EQ(d, -1e300);
  EXPECT_EQ(h.getVar(b, "WorkModeVar"), -5.0);
  // varCell gives the address of the named cell inside the area, here 90 bytes in.
  EXPECT_EQ(h.varCell(b, "r"), area + 90);
  // Wrong kinds and unknown names are faults.
  h.setDouble(b, "Start", 1.0);
  h.getInt(b, "r");
  h.setVar(b, "MaximaMatrix", 1.0);
  h.getVar(b, "nosuch");
  // Each of the four calls above adds exactly one fault.
  EXPECT_EQ(h.takeErrors().size(), 4u);
}

}  // namespace
}  // namespace testhost
