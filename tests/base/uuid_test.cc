/*
 * Draws 200 ids from uuid4_hex and requires each to be 32 lowercase hex digits, with the version
 * digit 4 at index 12 and a variant digit from 8 to b at index 16, and no two ids equal.
 */
#include "dravik/base/uuid.h"

#include <gtest/gtest.h>

#include <set>

namespace dravik {
namespace {

TEST(Uuid4Test, ThirtyTwoLowerHexDigitsWithVersionAndVariantBits) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    std::string id = uuid4_hex();
    ASSERT_EQ(id.size(), 32u);
    ASSERT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
    EXPECT_EQ(id[12], '4') << id;
    EXPECT_NE(std::string("89ab").find(id[16]), std::string::npos) << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 200u);
}

}  // namespace
}  // namespace dravik
