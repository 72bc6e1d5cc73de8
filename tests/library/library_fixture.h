#pragma once
// The block library's tests play the host with the stand-in: the library's
// service table is bound to the stand-in's exports and HugeDouble is the
// stand-in's. Matrix variables live in blocks of the test executable, with
// accessors bound to their cells as the entry point would bind them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/accessors.h"
#include "framework/binding.h"
#include "framework/services.h"
#include "testhost/gtest/host_test.h"
#include "testhost/testhost.h"

namespace library_test {

class LibraryTest : public testhost::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    static const bool bound = BindHostServices();
    ASSERT_TRUE(bound);
    Services.zelGetHugeDouble(&HugeDouble);
    ASSERT_EQ(HugeDouble, h.hugeDouble());
  }
};

extern "C" inline int32_t ZELEXPORTCALL LibraryTestEntry(int32_t, BlockData*,
                                                         void*) {
  return 0;
}

// A block with three double matrices, a byte matrix and a double, and
// accessors bound to them. Made by Create, after the host's reset at the
// start of a test.
struct MatrixBlock {
  enum Var { A = 0, B = 1, C = 2, L = 3, D = 4 };

  testhost::Block* block = nullptr;
  zelbmodMatrixD a, b, c;
  zelbmodMatrixL l;
  zelbmodVarD d;

  void Create() {
    static const testhost::BlockTypeInfo type = {
        "matrices", "{MDMDMDMLD}", {"a", "b", "c", "l", "d"}};
    testhost::Host& h = testhost::host();
    block = h.createBlock(&LibraryTestEntry, type);
    std::vector<testhost::VarLayout> vars;
    testhost::parseSignature(type.signature, &vars, nullptr);
    auto* area = static_cast<unsigned char*>(h.area(block));
    a.Bind(A, area + vars[A].offset);
    b.Bind(B, area + vars[B].offset);
    c.Bind(C, area + vars[C].offset);
    l.Bind(L, area + vars[L].offset);
    d.Bind(D, area + vars[D].offset);
  }
  void Set(const char* name, int rows, int cols,
           const std::vector<double>& values) {
    testhost::host().setMatrix(block, name, rows, cols, values);
  }
  testhost::MatrixValue Get(const char* name) {
    return testhost::host().getMatrix(block, name);
  }
};

}  // namespace library_test
