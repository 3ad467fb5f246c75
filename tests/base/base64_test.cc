/*
 * Checks base64_encode and base64_decode against fixed pairs in both directions. It also checks
 * that decoding returns nullopt for text that is not valid base64.
 */
#include "dravik/base/base64.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace dravik {
namespace {

TEST(Base64, EncodesWithPaddingAndDecodesBack) {
  for (const auto& [bytes, encoded] :
       std::vector<std::pair<std::string, std::string>>{{"", ""},
                                                        {"f", "Zg=="},
                                                        {"fo", "Zm8="},
                                                        {"foo", "Zm9v"},
                                                        {std::string("\xff\x00\x01", 3), "/wAB"}}) {
    EXPECT_EQ(base64_encode(bytes), encoded);
    EXPECT_EQ(base64_decode(encoded), bytes);
  }
}

TEST(Base64, RefusesTextThatIsNotBase64) {
  for (const std::string& text : std::initializer_list<std::string>{
           "Zg=", "Z===", "Zg=a", "Zm9v!A==", std::string("Zm\0v", 4)}) {
    EXPECT_EQ(base64_decode(text), std::nullopt) << text;
  }
}

}  // namespace
}  // namespace dravik
