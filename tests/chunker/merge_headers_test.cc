#include <gtest/gtest.h>

#include "dravik/base/hash.h"
#include "dravik/chunker/chunk_file.h"

namespace dravik::chunker::detail {
namespace {

Chunk body(size_t chars, int start, int end, std::optional<std::string> symbol = std::nullopt,
           std::optional<std::string> parent = std::nullopt) {
  return make_chunk("a.py", "python", "fh", std::string(chars, 'x'), start, end, std::move(symbol),
                    std::move(parent));
}

TEST(MergeSmall, ConditionsInOrder) {
  struct Case {
    const char* name;
    Chunk prev;
    Chunk next;
    bool merged;
  };
  const std::vector<Case> cases{
      {"estimate 255 absorbs", body(1023, 1, 1), body(10, 2, 2), true},
      {"estimate 256 does not", body(1024, 1, 1), body(10, 2, 2), false},
      {"sum of exactly 480", body(1023, 1, 1), body(903, 2, 2), true},
      {"sum of 481", body(1023, 1, 1), body(904, 2, 2), false},
      {"shared line", body(10, 1, 2), body(10, 2, 3), false},
      {"absent and class parent", body(10, 1, 1), body(10, 2, 2, "m", "C"), false},
      {"same class parent", body(10, 1, 1, "a", "C"), body(10, 2, 2, "b", "C"), true},
      {"absent and empty parent", body(10, 1, 1), body(10, 2, 2, "m", ""), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(merge_small({c.prev, c.next}).size(), c.merged ? 1u : 2u) << c.name;
  }
}

TEST(MergeSmall, MergedChunkJoinsBodiesAndKeepsTheFirstUsableName) {
  const auto merged = merge_small({body(1023, 3, 4, ""), body(903, 6, 9, "g", "P")});
  ASSERT_EQ(merged.size(), 2u) << "parents differ";

  const auto joined = merge_small({body(1023, 3, 4, "", "P"), body(903, 6, 9, "g", "P")});
  ASSERT_EQ(joined.size(), 1u);
  EXPECT_EQ(joined[0],
            make_chunk("a.py", "python", "fh",
                       std::string(1023, 'x') + "\n\n" + std::string(903, 'x'), 3, 9, "g", "P"));
  EXPECT_EQ(joined[0].content.size(), 1928u);

  const auto chained = merge_small({body(10, 1, 1, "f"), body(10, 2, 2, "g"), body(10, 3, 3)});
  ASSERT_EQ(chained.size(), 1u);
  EXPECT_EQ(chained[0].symbol_name, "f");
  EXPECT_EQ(chained[0].end_line, 3);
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
