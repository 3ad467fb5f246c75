#include "dravik/git/git.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dravik::git {
namespace {

TEST(StageListing, SplitsRecordsAtTheFirstTabOnly) {
  using namespace std::string_literals;
  std::string output =
      "100644 abc 0\ta\tb.py\0"
      "no tab here\0"
      "100644 abc\ttwo-field header\0"
      "100644  abc 0\tdouble blank\0"
      "100644 abc 2\tstage two\0"
      "\0"
      "120000 def 0\tl\ni nk\0"s;
  std::vector<TrackedEntry> expected = {{"100644", "a\tb.py", "abc"}, {"120000", "l\ni nk", "def"}};
  EXPECT_EQ(parse_stage_listing(output), expected);
}

TEST(StageListing, CountsEveryRecordButGitlinks) {
  using namespace std::string_literals;
  EXPECT_EQ(count_non_gitlinks("100644 a 0\tx\0"
                               "160000 b 0\tsub\0"
                               "1600001 c 0\todd\0"
                               "100644 a 1\tconflict\0"s),
            3u);
}

}  // namespace
}  // namespace dravik::git
