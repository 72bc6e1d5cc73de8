// The wire records: the size-first rule, their layouts, and the transfer id.
#include <climits>
#include <cstddef>
#include <iostream>

#include "semiauto/transfer_records.h"
#include "tests/semiauto/transfer_fixture.h"

namespace semiauto_test {
namespace {

struct FieldCase {
  const char* name;
  size_t offset;
  size_t width;
};

#define FIELD(rec, f) {#f, offsetof(rec, f), sizeof(rec::f)}

// A field is covered exactly when the size reaches its last byte.
TEST(RecordCovers, AFieldCoveredOnlyPartlyIsNotCovered) {
  const FieldCase fields[] = {
      FIELD(W38_ParamTransferData, targetEndData), FIELD(W38_ParamTransferData, callback),
      FIELD(W38_ParamTransferData, queue),         FIELD(W38_ParamTransferData, transferId),
      FIELD(W38_FuncTransferData, delegate),       FIELD(W38_ParamQueryData, origin),
  };
  alignas(8) unsigned char record[128] = {};
  for (const FieldCase& f : fields) {
    const int32_t full = static_cast<int32_t>(f.offset + f.width);
    EXPECT_TRUE(W38_RecordCovers(record, full, record + f.offset, f.width)) << f.name;
    EXPECT_FALSE(W38_RecordCovers(record, full - 1, record + f.offset, f.width)) << f.name;
  }
  // A field before the record never counts as inside it.
  EXPECT_FALSE(W38_RecordCovers(record + 8, 64, record, 4));
}

// The layouts every library shares; the 32-bit build checks the host's
// numbers (32, 12, 52, 20, 28) at compile time and prints them here.
TEST(RecordLayout, FieldsFollowEachOtherAndSizesEndAtTheLastField) {
  EXPECT_EQ(offsetof(W38_FuncTransferData, size), 0u);
  EXPECT_EQ(offsetof(W38_ParamTransferData, size), 0u);
  EXPECT_EQ(offsetof(W38_ParamCheckData, size), 0u);
  EXPECT_EQ(offsetof(W38_ParamQueryData, size), 0u);
  EXPECT_LT(offsetof(W38_ParamTransferData, targetEndData),
            offsetof(W38_ParamTransferData, probeSender));
  EXPECT_LT(offsetof(W38_ParamTransferData, queue), offsetof(W38_ParamTransferData, transferId));
  EXPECT_GE(sizeof(W38_ParamTransferData),
            offsetof(W38_ParamTransferData, transferId) + sizeof(int32_t));
  EXPECT_EQ(sizeof(W38_TransferDelegate),
            offsetof(W38_TransferDelegate, transferId) + sizeof(void*));
  std::cout << "record sizes: W38_FuncTransferData " << sizeof(W38_FuncTransferData)
            << ", W38_TransferDelegate " << sizeof(W38_TransferDelegate)
            << ", W38_ParamTransferData " << sizeof(W38_ParamTransferData)
            << ", W38_ParamCheckData " << sizeof(W38_ParamCheckData)
            << ", W38_ParamQueryData " << sizeof(W38_ParamQueryData) << "\n";
#if UINTPTR_MAX == 0xffffffffu
  EXPECT_EQ(sizeof(W38_FuncTransferData), 32u);
  EXPECT_EQ(sizeof(W38_TransferDelegate), 12u);
  EXPECT_EQ(sizeof(W38_ParamTransferData), 52u);
  EXPECT_EQ(sizeof(W38_ParamCheckData), 20u);
  EXPECT_EQ(sizeof(W38_ParamQueryData), 28u);
#endif
}

using TransferIdTest = TransferTest;

// The shared counter wraps from the largest int to the smallest and never
// gives 0; every transfer object of every library draws from it.
TEST_F(TransferIdTest, CounterWrapsAndSkipsZero) {
  int32_t* counter = h.globalInt(W38_TRANSFER_COUNTER_NAME);
  W38_FuncTransfer a;
  W38_FuncTransfer b;
  ASSERT_EQ(a.transferCounter, counter);
  ASSERT_EQ(b.transferCounter, counter);
  const struct {
    int32_t before;
    int32_t next;
  } cases[] = {{0, 1}, {41, 42}, {INT_MAX, INT_MIN}, {INT_MIN, INT_MIN + 1}, {-2, -1}, {-1, 1}};
  for (const auto& c : cases) {
    *counter = c.before;
    EXPECT_EQ(a.NextTransferId(), c.next) << c.before;
    EXPECT_EQ(*counter, c.next);
  }
  *counter = 7;
  a.NextTransferId();
  EXPECT_EQ(b.NextTransferId(), 9);
  a.transferCounter = nullptr;
  EXPECT_EQ(a.NextTransferId(), 0);
}

}  // namespace
}  // namespace semiauto_test
