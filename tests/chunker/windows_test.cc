/*
 * Checks window_lines, which packs consecutive lines into windows under a code-point budget,
 * slices over-long lines and trims blank lines at window edges. It also checks windowed_chunks,
 * which runs that over a file's line range and turns each window into a named chunk.
 */
#include "dravik/chunker/windows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dravik/base/text.h"

namespace dravik::chunker::detail {
namespace {

// Holds a window as its line span and its length in code points, so expectations stay compact.
struct Span {
  int start;
  int end;
  size_t chars;
  bool operator==(const Span&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Span& s) {
  return os << s.start << "-" << s.end << " (" << s.chars << ")";
}

// base_line is the number given to the first line in `lines`.
std::vector<Span> spans(const std::vector<std::string>& lines, int base_line = 1) {
  std::vector<Span> out;
  const std::vector<std::string_view> views(lines.begin(), lines.end());
  for (const Window& w : window_lines(views, base_line)) {
    out.push_back({w.start_line, w.end_line, text::length(w.text)});
  }
  return out;
}

std::vector<std::string> repeat(size_t count, const std::string& line) {
  return std::vector<std::string>(count, line);
}

// Each 39-char line costs 40 with its joining newline, so 48 lines give 48*39 + 47 = 1919 and a
// 49th would not fit. The windows therefore break every 48 lines, and the last holds 4 lines (4*39
// + 3 = 159).
TEST(WindowLines, FullWindowsAreFollowedWithoutOverlap) {
  EXPECT_EQ(spans(repeat(100, std::string(39, 'x'))),
            (std::vector<Span>{{1, 48, 1919}, {49, 96, 1919}, {97, 100, 159}}));
  EXPECT_EQ(spans(repeat(3, "ab"), 41), (std::vector<Span>{{41, 43, 8}}));
}

TEST(WindowLines, LongLinesAreCutIntoConsecutiveSlices) {
  // A 5000-char line is cut into slices of 1920, 1920 and 1160, and every slice keeps that line's
  // number.
  EXPECT_EQ(spans({std::string(5000, 'x')}, 7),
            (std::vector<Span>{{7, 7, 1920}, {7, 7, 1920}, {7, 7, 1160}}));
  // Slices count code points, not bytes.
  std::string wide;
  for (int i = 0; i < 2000; ++i) wide += "é";
  EXPECT_EQ(spans({wide}), (std::vector<Span>{{1, 1, 1920}, {1, 1, 80}}));

  // The one char left over after a 1920 slice opens the next window and shares it with "b".
  const std::string long_line(1921, 'x');
  const auto rest = window_lines({long_line, "b"}, 1);
  ASSERT_EQ(rest.size(), 2u);
  EXPECT_EQ(rest[1], (Window{"x\nb", 1, 2}));
  EXPECT_EQ(spans({std::string(1919, 'x')}), (std::vector<Span>{{1, 1, 1919}}));
  EXPECT_EQ(spans({std::string(1920, 'x'), "b"}), (std::vector<Span>{{1, 1, 1920}, {2, 2, 1}}));
}

TEST(WindowLines, CountedSizeDecidesWhereAWindowCloses) {
  // With 918 'y' the two lines total 1000 + 1 + 918 = 1919 and share a window. With 919 they would
  // reach 1920, so the second line starts a new window.
  EXPECT_EQ(spans({std::string(1000, 'x'), std::string(918, 'y'), "z"}),
            (std::vector<Span>{{1, 2, 1919}, {3, 3, 1}}));
  EXPECT_EQ(spans({std::string(1000, 'x'), std::string(919, 'y'), "z"}),
            (std::vector<Span>{{1, 1, 1000}, {2, 3, 921}}));
}

TEST(WindowLines, BlankLinesAtTheEdgesOfAWindowAreLeftOut) {
  EXPECT_TRUE(window_lines({}, 1).empty());
  // Input that is empty or all blank yields no windows at all.
  EXPECT_TRUE(window_lines({"", " \t", ""}, 1).empty());
  EXPECT_EQ(window_lines({"", "a", "", "b", "  "}, 1), (std::vector<Window>{{"a\n\nb", 2, 4}}));
  // The blank lines that close the first window open no window of their own.
  std::vector<std::string> lines = repeat(47, std::string(39, 'x'));
  const std::vector<std::string> blanks = repeat(300, "");
  lines.insert(lines.end(), blanks.begin(), blanks.end());
  lines.push_back("tail");
  EXPECT_EQ(spans(lines), (std::vector<Span>{{1, 47, 1879}, {348, 348, 4}}));
}

TEST(WindowedChunks, NameEveryWindowAndNumberTheFileLines) {
  const std::string source = "a\r\nb\n\n" + std::string(1917, 'c') + "\nd\n";
  const SourceLines lines(source);
  const auto chunks = windowed_chunks(lines, 2, 5, "f.go", "go", "hash", "F", "P");
  ASSERT_EQ(chunks.size(), 2u);
  EXPECT_EQ(chunks[0], make_chunk("f.go", "go", "hash", "b", 2, 2, "F", "P"));
  EXPECT_EQ(chunks[1],
            make_chunk("f.go", "go", "hash", std::string(1917, 'c') + "\nd", 4, 5, "F", "P"));
}

}  // namespace
}  // namespace dravik::chunker::detail
