// The binary interface as the host and the module see it: the fields that cross the boundary
// stand where the original platform put them.
#include <gtest/gtest.h>

#include <cstddef>

#include "binary_interface.h"

TEST(BinaryInterface, TossRecordPointersFollowTheAreaTagAtPointerWidth) {
  EXPECT_EQ(offsetof(toss_record, header), 254u);
  EXPECT_EQ(offsetof(toss_record, ctrlinfo), 254u + sizeof(void*));
  EXPECT_EQ(offsetof(toss_record, text), 254u + 2 * sizeof(void*));
  EXPECT_EQ(sizeof(msg_header), 238u);
}
