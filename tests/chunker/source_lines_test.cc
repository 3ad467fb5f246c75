/*
 * Checks SourceLines, which splits text into 1-based lines at "\n" only, drops a "\r" right before
 * it, maps byte offsets back to lines, and rejoins ranges.
 */
#include "dravik/chunker/source_lines.h"

#include <gtest/gtest.h>

namespace dravik::chunker::detail {
namespace {

TEST(SourceLines, EndAtLineFeedsOnly) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases{
      {"", {}},
      {"\n", {""}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"a\n\nb", {"a", "", "b"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\rb\fc\u2028d", {"a\rb\fc\u2028d"}},
      {"a\r", {"a\r"}},
  };
  // A trailing "\n" closes the last line without adding an empty one, while a lone "\r", form feed
  // or U+2028 stays inside the line.
  for (const Case& c : cases) {
    const SourceLines lines(c.text);
    std::vector<std::string> got;
    for (int n = 1; n <= lines.count(); ++n) got.emplace_back(lines.line(n));
    EXPECT_EQ(got, c.lines) << c.text;
  }
}

TEST(SourceLines, FindTheLineOfAByteAndJoinRanges) {
  const std::string text = "ab\r\n\ncd\n  \n";
  const SourceLines lines(text);
  ASSERT_EQ(lines.count(), 4);
  const std::vector<std::pair<std::size_t, int>> offsets{{0, 1}, {2, 1}, {3, 1}, {4, 2},
                                                         {5, 3}, {7, 3}, {8, 4}, {10, 4}};
  for (const auto& [offset, line] : offsets) EXPECT_EQ(lines.line_of(offset), line) << offset;
  EXPECT_EQ(lines.start_of(3), 5u);
  EXPECT_EQ(lines.join(1, 3), "ab\n\ncd");
  EXPECT_TRUE(lines.blank(2));
  EXPECT_TRUE(lines.blank(4));
  EXPECT_FALSE(lines.blank(3));
}

}  // namespace
}  // namespace dravik::chunker::detail
