#include "dravik/base/base64.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace dravik {
namespace {

TEST(Base64, EncodesWithPadding) {
  for (const auto& [bytes, encoded] :
       std::vector<std::pair<std::string, std::string>>{{"", ""},
                                                        {"f", "Zg=="},
                                                        {"fo", "Zm8="},
                                                        {"foo", "Zm9v"},
                                                        {std::string("\xff\x00\x01", 3), "/wAB"}}) {
    EXPECT_EQ(base64_encode(bytes), encoded);
  }
}

}  // namespace
}  // namespace dravik
