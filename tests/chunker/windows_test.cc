#include "dravik/chunker/windows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dravik/base/text.h"

namespace dravik::chunker::detail {
namespace {

struct Span {
  int start;
  int end;
  size_t chars;
  bool operator==(const Span&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Span& s) {
  return os << s.start << "-" << s.end << " (" << s.chars << ")";
}

std::vector<Span> spans(const std::vector<std::string>& lines, int base_line = 1) {
  std::vector<Span> out;
  for (const Window& w : window_lines(lines, base_line)) {
    out.push_back({w.start_line, w.end_line, text::length(w.text)});
  }
  return out;
}

std::vector<std::string> repeat(size_t count, const std::string& line) {
  return std::vector<std::string>(count, line);
}

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(WindowLines, FullWindowsHandTheirLastLinesOn) {
  EXPECT_EQ(spans(repeat(100, std::string(39, 'x'))),
            (std::vector<Span>{{1, 48, 1919}, {44, 91, 1919}, {87, 100, 559}}));
}

TEST(WindowLines, LongLinesAreCutIntoSlicesThatOverlapNothing) {
  EXPECT_EQ(spans({std::string(5000, 'x')}, 7),
            (std::vector<Span>{{7, 7, 1920}, {7, 7, 1920}, {7, 7, 1160}}));
  // Slices count code points, not bytes.
  std::string wide;
  for (int i = 0; i < 2000; ++i) wide += "é";
  EXPECT_EQ(spans({wide}), (std::vector<Span>{{1, 1, 1920}, {1, 1, 80}}));

  const auto rest = window_lines({std::string(1921, 'x'), "b"}, 1);
  ASSERT_EQ(rest.size(), 2u);
  EXPECT_EQ(rest[1], (Window{"x\nb", 1, 2}));
  EXPECT_EQ(spans({std::string(1919, 'x')}), (std::vector<Span>{{1, 1, 1919}}));
  EXPECT_EQ(spans({std::string(1920, 'x'), "b"}), (std::vector<Span>{{1, 1, 1920}, {2, 2, 1}}));
}

TEST(WindowLines, CountedSizeDecidesWhereAWindowCloses) {
  EXPECT_EQ(spans({std::string(1000, 'x'), std::string(918, 'y'), "z"}),
            (std::vector<Span>{{1, 2, 1919}, {2, 3, 920}}));
  EXPECT_EQ(spans({std::string(1000, 'x'), std::string(919, 'y'), "z"}),
            (std::vector<Span>{{1, 1, 1000}, {2, 3, 921}}));
}

TEST(WindowLines, RepeatsReusedLinesUntilTheLongLineFits) {
  std::vector<int> starts;
  for (const Span& s : spans(concat(repeat(47, std::string(39, 'x')), {std::string(1900, 'y')}))) {
    starts.push_back(s.start * 100 + s.end);
  }
  EXPECT_EQ(starts, (std::vector<int>{147, 4347, 4447, 4547, 4647, 4747, 4848}));

  std::vector<Span> expected{{1, 250, 249}};
  for (int start = 51; start <= 231; ++start) expected.push_back({start, 250, size_t(250 - start)});
  expected.push_back({232, 251, 1919});
  EXPECT_EQ(spans(concat(repeat(250, ""), {std::string(1900, 'y')})), expected);
}

TEST(WindowLines, EmptyLines) {
  EXPECT_TRUE(window_lines({}, 1).empty());
  EXPECT_EQ(window_lines(repeat(3, ""), 1), (std::vector<Window>{{"\n\n", 1, 3}}));
}

TEST(FixedWindows, SplitsAtEveryLineBoundaryAndRejoinsWithLineFeeds) {
  struct Case {
    std::string source;
    std::string content;
    int end_line;
  };
  const std::vector<Case> cases{
      {"\n", "", 1},
      {"a\r\nb\rc", "a\nb\nc", 3},
      {"a\n", "a", 1},
      {"a\n\nb", "a\n\nb", 3},
      {"a\fb\vc", "a\nb\nc", 3},
      {"a\x1c"
       "b\x1d"
       "c\x1e"
       "d",
       "a\nb\nc\nd", 4},
      {"a\u0085b\u2028c\u2029d", "a\nb\nc\nd", 4},
  };
  for (const Case& c : cases) {
    const auto chunks = fixed_windows("f.go", "go", "hash", c.source);
    ASSERT_EQ(chunks.size(), 1u) << text::quoted(c.source);
    EXPECT_EQ(chunks[0].content, c.content);
    EXPECT_EQ(chunks[0].start_line, 1);
    EXPECT_EQ(chunks[0].end_line, c.end_line);
    EXPECT_EQ(chunks[0].symbol_name, std::nullopt);
    EXPECT_EQ(chunks[0].parent_name, std::nullopt);
    EXPECT_EQ(chunks[0].file_path, "f.go");
    EXPECT_EQ(chunks[0].language, "go");
    EXPECT_EQ(chunks[0].file_hash, "hash");
  }
  EXPECT_TRUE(fixed_windows("f.go", "go", "hash", "").empty());
}

}  // namespace
}  // namespace dravik::chunker::detail
