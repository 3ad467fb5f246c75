#include "dravik/namefinder/extract_tokens.h"

#include <gtest/gtest.h>

namespace dravik::namefinder {
namespace {

TEST(ExtractTokens, SplitsLowersFiltersAndDeduplicates) {
  struct Case {
    std::string query;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"Where is the UserService login handled?", {"userservice", "login", "handled"}},
      {"foo Foo FOO", {"foo"}},
      {"...Config.load...", {"config.load"}},
      {"a b io", {}},
      {"i++ x-ray $ref", {"i++", "x-ray", "$ref"}},
      {"naïve", {}},
      {"user of the service", {"user", "service"}},
      {"... . ..", {}},
      {"snake_case/path\\to:thing", {"snake_case", "path", "thing"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    // Streaming the query makes a failing case name its own input.
    EXPECT_EQ(extract_tokens(c.query), c.want) << c.query;
  }
}

}  // namespace
}  // namespace dravik::namefinder
