// Matrix variables: the host's blocks behind the cells and the services
// over them.
#include <cmath>
#include <cstring>

#include "testhost/exports.h"
#include "testhost/gtest/host_test.h"
#include "tests/testhost/test_block.h"

namespace testhost {
namespace {

// Every test gets a fresh block of the small type and the cell addresses of its two matrix
// variables; a test that moves the area has to fetch the cells again.
class MatrixTest : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    b = h.createBlock(TestEntry, SmallType());
    md = h.varCell(b, "md");
    ml = h.varCell(b, "ml");
  }
  Block* b = nullptr;
  void* md = nullptr;
  void* ml = nullptr;
};

TEST_F(MatrixTest, EmptyMatrixIsAccessibleAndUnknownCellsAreNot) {
  VarArrayAccessData a{};
  // An empty matrix is still accessible: 0 x 0 with null data, and the element size follows the
  // element type, 8 bytes for 'D' and 1 for 'L'.
  ASSERT_EQ(zelGetVarArrayAccessData(md, &a), 1);
  EXPECT_EQ(a.valid, 1);
  EXPECT_EQ(a.rows, 0);
  EXPECT_EQ(a.cols, 0);
  EXPECT_EQ(a.elemSize, 8);
  EXPECT_EQ(a.data, nullptr);
  ASSERT_EQ(zelGetVarArrayAccessData(ml, &a), 1);
  EXPECT_EQ(a.elemSize, 1);
  EXPECT_EQ(zelGetVarArrayElementType(md), 'D');
  EXPECT_EQ(zelGetVarArrayElementType(ml), 'L');
  // A zero cell of the library's own, and a scalar cell: no access, the
  // record untouched, no fault.
  static const unsigned char unbound[8] = {};
  // Filled with 7s so that a refusal can be seen to leave the record unwritten.
  VarArrayAccessData untouched{7, 7, 7, 7, nullptr};
  EXPECT_EQ(zelGetVarArrayAccessData(unbound, &untouched), 0);
  EXPECT_EQ(zelGetVarArrayAccessData(h.varCell(b, "d"), &untouched), 0);
  EXPECT_EQ(untouched.valid, 7);
  EXPECT_EQ(zelGetVarArrayElementType(unbound), 0);
}

TEST_F(MatrixTest, ResizeKeepsShapeAndElementsAndEmptiesOnZeroByZero) {
  h.setMatrix(b, "md", 2, 2, {1, 2, 3, 4});
  VarArrayAccessData a{};
  // From 2 x 2 to 3 x 1 the elements keep their row and column: with row-major {1, 2, 3, 4}, (0,0)
  // stays 1 and (1,0) stays 3, and the new (2,0) is NaN.
  ASSERT_EQ(zelResizeVarArray(md, 3, 1, 0, &a), 1);
  EXPECT_EQ(a.rows, 3);
  EXPECT_EQ(a.cols, 1);
  MatrixValue m = h.getMatrix(b, "md");
  ASSERT_TRUE(m.present);
  EXPECT_EQ(m.at(0, 0), 1.0);
  EXPECT_EQ(m.at(1, 0), 3.0);
  EXPECT_TRUE(std::isnan(m.at(2, 0)));  // a new element
  // The element data starts 8 bytes into the host's matrix block, past its header.
  EXPECT_EQ(a.data, reinterpret_cast<uint8_t*>(h.matrixBlock(b, "md")) + 8);
  // 0 rows keep their columns, 1 x 0 keeps its row.
  ASSERT_EQ(zelResizeVarArray(md, 0, 3, 0, &a), 1);
  EXPECT_EQ(a.rows, 0);
  EXPECT_EQ(a.cols, 3);
  ASSERT_EQ(zelGetVarArrayAccessData(md, &a), 1);
  EXPECT_EQ(a.cols, 3);
  ASSERT_NE(h.matrixBlock(b, "md"), nullptr);
  EXPECT_EQ(h.matrixBlock(b, "md")->cols, 3);
  ASSERT_EQ(zelResizeVarArray(md, 1, 0, 0, nullptr), 1);
  EXPECT_EQ(h.getMatrix(b, "md").rows, 1);
  // Only 0 x 0 releases the block and leaves the matrix absent.
  ASSERT_EQ(zelResizeVarArray(md, 0, 0, 0, &a), 1);
  EXPECT_EQ(h.matrixBlock(b, "md"), nullptr);
  EXPECT_FALSE(h.getMatrix(b, "md").present);
  // Negative sizes are refused, and so is 2^20 x 2^20, which is 2^40 elements.
  EXPECT_EQ(zelResizeVarArray(md, -1, 2, 0, nullptr), 0);
  EXPECT_EQ(zelResizeVarArray(md, 1 << 20, 1 << 20, 0, nullptr), 0);  // too large
}

TEST_F(MatrixTest, CopyIsDeepAndFollowsTheSource) {
  Block* other = h.createBlock(TestEntry, SmallType());
  void* src = h.varCell(other, "md");
  h.setMatrix(other, "md", 1, 3, {5, 6, 7});
  ASSERT_EQ(zelCopyVarArray(md, src), 1);
  MatrixValue m = h.getMatrix(b, "md");
  EXPECT_EQ(m.doubles(), (std::vector<double>{5, 6, 7}));
  // The copy gets a block of its own, not the source's block.
  EXPECT_NE(h.matrixBlock(b, "md"), h.matrixBlock(other, "md"));
  h.clearMatrix(other, "md");
  ASSERT_EQ(zelCopyVarArray(md, src), 1);  // an empty source empties
  EXPECT_FALSE(h.getMatrix(b, "md").present);
  h.setMatrixBytes(b, "ml", 1, 2, {1, 0});
  EXPECT_EQ(zelCopyVarArray(md, ml), 0);  // element types differ: unchanged
  EXPECT_FALSE(h.getMatrix(b, "md").present);
}

TEST_F(MatrixTest, InjectedFailuresPerVariable) {
  VarArrayAccessData a{};
  // With 2, only the second access fails; the third succeeds again, and the other variable is
  // never affected.
  h.failArrayAccess(b, "md", 2);  // the second access only
  EXPECT_EQ(zelGetVarArrayAccessData(md, &a), 1);
  EXPECT_EQ(zelGetVarArrayAccessData(md, &a), 0);
  EXPECT_EQ(zelGetVarArrayAccessData(md, &a), 1);
  EXPECT_EQ(zelGetVarArrayAccessData(ml, &a), 1);
  h.failResize(b, "md");  // every resize
  h.setMatrix(b, "md", 1, 1, {9});
  // A failed resize leaves the old 1 x 1 value in place; the failure lasts until clearVarFailures
  // and touches md only.
  EXPECT_EQ(zelResizeVarArray(md, 2, 2, 0, &a), 0);
  EXPECT_EQ(h.getMatrix(b, "md").doubles(), std::vector<double>{9});
  EXPECT_EQ(zelResizeVarArray(ml, 2, 2, 0, &a), 1);
  h.clearVarFailures(b);
  EXPECT_EQ(zelResizeVarArray(md, 2, 2, 0, &a), 1);
}

TEST_F(MatrixTest, ACellThatLostItsMatrixIsAFault) {
  h.setMatrix(b, "md", 1, 1, {1});
  std::memset(md, 0x5a, sizeof(void*));  // a library scribbled over the cell
  VarArrayAccessData a{};
  // Once the cell no longer points at the host's block, each of the two services returns 0 and
  // records one fault.
  EXPECT_EQ(zelGetVarArrayAccessData(md, &a), 0);
  EXPECT_EQ(zelResizeVarArray(md, 1, 1, 0, &a), 0);
  EXPECT_EQ(h.takeErrors().size(), 2u);
  // clearMatrix frees the block through the host's own record, not through the overwritten cell.
  h.clearMatrix(b, "md");  // the host still frees its own block
}

TEST_F(MatrixTest, AMovedAreaTakesItsMatricesAlong) {
  h.setMatrix(b, "md", 1, 1, {4});
  void* oldCell = md;
  // Moving the area changes every cell address; the matrix goes with the variable, and the old
  // cell must not be used.
  ASSERT_TRUE(h.moveArea(b));
  void* newCell = h.varCell(b, "md");
  EXPECT_NE(newCell, oldCell);
  VarArrayAccessData a{};
  ASSERT_EQ(zelGetVarArrayAccessData(newCell, &a), 1);
  EXPECT_EQ(a.rows, 1);
  EXPECT_EQ(h.getMatrix(b, "md").doubles(), std::vector<double>{4});
}

}  // namespace
}  // namespace testhost
