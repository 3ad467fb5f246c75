/*
 * Checks first_and_more and first_and_ellipsis, which name up to shown of the given names and
 * account for the rest of total, and first_names, which joins the first few names with the
 * separator it is given.
 */
#include "dravik/base/named_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dravik::text {
namespace {

TEST(NamedListTest, NamesTheFirstAndCountsTheRestOfTheTotal) {
  struct Case {
    std::vector<std::string> names;
    std::size_t shown;
    std::size_t total;
    std::string more;
    std::string ellipsis;
  };
  // Worked counts: 4 names with shown 2 leave 4 - 2 = 2 more; 2 names with shown 5 and total 7 can
  // name only 2, so 7 - 2 = 5 remain, and an empty list gives an empty string.
  const Case cases[] = {
      {{}, 3, 0, "", ""},
      {{"a"}, 3, 1, "a", "a"},
      {{"a", "b", "c"}, 3, 3, "a, b, c", "a, b, c"},
      {{"a", "b", "c", "d"}, 2, 4, "a, b and 2 more", "a, b, …"},
      // Fewer names were kept than the total counts.
      {{"a", "b"}, 5, 7, "a, b and 5 more", "a, b, …"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(first_and_more(c.names, c.shown, c.total), c.more) << c.more;
    EXPECT_EQ(first_and_ellipsis(c.names, c.shown, c.total), c.ellipsis) << c.ellipsis;
  }
  EXPECT_EQ(first_names(std::vector<std::string>{"a", "b", "c"}, 2, "; "), "a; b");
}

}  // namespace
}  // namespace dravik::text
