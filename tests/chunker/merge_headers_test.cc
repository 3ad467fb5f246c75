#include <gtest/gtest.h>

#include "dravik/base/hash.h"
#include "dravik/chunker/chunk_file.h"
#include "dravik/chunker/source_lines.h"

namespace dravik::chunker::detail {
namespace {

Chunk body(size_t chars, int start, int end, std::optional<std::string> symbol = std::nullopt,
           std::optional<std::string> parent = std::nullopt) {
  return make_chunk("a.py", "python", "fh", std::string(chars, 'x'), start, end, std::move(symbol),
                    std::move(parent));
}

TEST(MergeSmall, OnlyASmallChunkJoinsANeighbourOfTheSameParent) {
  const SourceLines lines("1\n2\n3\n4\n");
  struct Case {
    const char* name;
    Chunk prev;
    Chunk next;
    bool merged;
  };
  const std::vector<Case> cases{
      {"small before a definition", body(100, 1, 1), body(800, 2, 2), true},
      {"small after a definition", body(800, 1, 1), body(188, 2, 2), true},
      {"estimate 48 is not small", body(192, 1, 1), body(800, 2, 2), false},
      {"two medium definitions", body(400, 1, 1), body(400, 2, 2), false},
      {"together over 256", body(100, 1, 1), body(932, 2, 2), false},
      {"absent and class parent", body(10, 1, 1), body(10, 2, 2, "m", "C"), false},
      {"same class parent", body(10, 1, 1, "a", "C"), body(10, 2, 2, "b", "C"), true},
      {"absent and empty parent", body(10, 1, 1), body(10, 2, 2, "m", ""), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(merge_small({c.prev, c.next}, lines).size(), c.merged ? 1u : 2u) << c.name;
  }
}

TEST(MergeSmall, MergedChunkHoldsTheLinesBetweenAndTheLargerPartsName) {
  const SourceLines lines("a\n\n \nb\nc\n");
  const auto joined = merge_small({make_chunk("a.py", "python", "fh", "a", 1, 1, "", "P"),
                                   make_chunk("a.py", "python", "fh", "b", 4, 4, "g", "P")},
                                  lines);
  ASSERT_EQ(joined.size(), 1u);
  EXPECT_EQ(joined[0], make_chunk("a.py", "python", "fh", "a\n\n \nb", 1, 4, "g", "P"));

  const auto chained =
      merge_small({body(10, 1, 1, "f"), body(10, 2, 2, "g"), body(10, 3, 3)}, lines);
  ASSERT_EQ(chained.size(), 1u);
  EXPECT_EQ(chained[0].symbol_name, "f") << "equal parts: the first names it";
  EXPECT_EQ(chained[0].end_line, 3);

  // A package line before a function is named after the function.
  const auto headed = merge_small({body(12, 1, 1, "p"), body(400, 2, 2, "first")}, lines);
  ASSERT_EQ(headed.size(), 1u);
  EXPECT_EQ(headed[0].symbol_name, "first");
}

TEST(ApplyHeaders, NamesTheFileAndAnEnclosingClass) {
  const auto headed =
      apply_headers({body(3, 2, 4, "m", "Cls"), body(3, 5, 5, "f", ""), body(3, 6, 6)}, "src/a.py");
  ASSERT_EQ(headed.size(), 3u);
  EXPECT_EQ(headed[0].content, "# file: src/a.py\n# in class: Cls\n\nxxx");
  EXPECT_EQ(headed[0].content_hash, sha256_hex(headed[0].content));
  EXPECT_EQ(headed[0].start_line, 2);
  EXPECT_EQ(headed[0].end_line, 4);
  EXPECT_EQ(headed[0].symbol_name, "m");
  EXPECT_EQ(headed[0].parent_name, "Cls");
  EXPECT_EQ(headed[1].content, "# file: src/a.py\n\nxxx");
  EXPECT_EQ(headed[2].content, "# file: src/a.py\n\nxxx");

  const auto elsewhere = apply_headers({body(3, 6, 6)}, "src/b.py");
  EXPECT_NE(elsewhere[0].content_hash, headed[2].content_hash);
}

}  // namespace
}  // namespace dravik::chunker::detail
