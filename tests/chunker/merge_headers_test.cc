/*
 * Exercises two passes over cut chunks. merge_small folds a small text chunk into an adjacent
 * chunk at the same nesting level and decides which names the result keeps. apply_headers then
 * prefixes each chunk with a file line and, for a non-empty parent, a class line, and rehashes the
 * new content. The helpers build chunks from a character count, so the size cases can be traced as
 * estimates of chars divided by four.
 */
#include <gtest/gtest.h>

#include "dravik/base/hash.h"
#include "dravik/chunker/chunk_file.h"
#include "dravik/chunker/source_lines.h"

namespace dravik::chunker::detail {
namespace {

// Content is `chars` copies of 'x', so its token estimate is chars / 4.
Chunk body(size_t chars, int start, int end, std::optional<std::string> symbol = std::nullopt,
           std::optional<std::string> parent = std::nullopt) {
  return make_chunk("a.py", "python", "fh", std::string(chars, 'x'), start, end, std::move(symbol),
                    std::move(parent));
}

// A chunk of text between definitions at `level`.
CutChunk text(Chunk chunk, std::size_t level = TOP_LEVEL) {
  // The flag false marks text between definitions rather than a definition.
  return {std::move(chunk), level, false};
}
// A definition's chunk at `level`.
CutChunk def(Chunk chunk, std::size_t level = TOP_LEVEL) { return {std::move(chunk), level, true}; }

// Small means an estimate under 48: 188 chars (47) merges but 192 (48) does not. The pair must
// also stay within 256: 100 + 800 chars estimate 25 + 200 = 225 and merge, while 100 + 932
// estimate 25 + 233 = 258 and stay apart. Two definitions never merge however small, and text
// joins only a neighbour whose level matches.
TEST(MergeSmall, OnlySmallTextJoinsANeighbourOfItsLevel) {
  const SourceLines lines("1\n2\n3\n4\n");
  struct Case {
    const char* name;
    CutChunk prev;
    CutChunk next;
    bool merged;
  };
  const std::vector<Case> cases{
      {"small text before a definition", text(body(100, 1, 1)), def(body(800, 2, 2, "f")), true},
      {"small text after a definition", def(body(800, 1, 1, "f")), text(body(188, 2, 2)), true},
      {"estimate 48 is not small", text(body(192, 1, 1)), def(body(800, 2, 2, "f")), false},
      {"together over 256", text(body(100, 1, 1)), def(body(932, 2, 2, "f")), false},
      {"two small definitions", def(body(10, 1, 1, "f")), def(body(10, 2, 2, "g")), false},
      {"two small methods", def(body(10, 1, 1, "a", "C"), 0), def(body(10, 2, 2, "b", "C"), 0),
       false},
      {"text of a class and its method", text(body(10, 1, 1, "C"), 0),
       def(body(10, 2, 2, "m", "C"), 0), true},
      {"text of another level", text(body(10, 1, 1)), def(body(10, 2, 2, "m", "C"), 0), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(merge_small({c.prev, c.next}, lines).size(), c.merged ? 1u : 2u) << c.name;
  }
}

TEST(MergeSmall, MergedChunkHoldsTheLinesBetweenAndTheDefinitionsLabel) {
  const SourceLines lines("a\n\n \nb\nc\n");
  const auto joined = merge_small({text(make_chunk("a.py", "python", "fh", "a", 1, 1, "C"), 0),
                                   def(make_chunk("a.py", "python", "fh", "b", 4, 4, "g", "C"), 0)},
                                  lines);
  ASSERT_EQ(joined.size(), 1u);
  EXPECT_EQ(joined[0], make_chunk("a.py", "python", "fh", "a\n\n \nb", 1, 4, "g", "C"));

  // Text on both sides of a definition joins it; the next definition stays apart.
  const auto chained = merge_small({text(body(10, 1, 1)), def(body(10, 2, 2, "f")),
                                    text(body(10, 3, 3)), def(body(10, 4, 4, "g"))},
                                   lines);
  ASSERT_EQ(chained.size(), 2u);
  EXPECT_EQ(chained[0].symbol_name, "f");
  EXPECT_EQ(chained[0].start_line, 1);
  EXPECT_EQ(chained[0].end_line, 3);
  EXPECT_EQ(chained[1].symbol_name, "g");
}

// When the text is marked as a head, the names kept depend on the pair. A head followed by a
// definition that shares its parent keeps the head's names ("Feed", "Get"/"Server"). A head
// followed by a definition whose parent is the head's symbol takes the definition's names ("m" in
// "C"). Plain text, even when labelled with a symbol, gives way to the definition.
TEST(MergeSmall, AChunkHoldingAFunctionsHeadIsNamedForIt) {
  const SourceLines lines("1\n2\n");
  // The first lines of `name` (the head of the definition they belong to).
  auto head_text = [](std::string name, std::optional<std::string> parent = std::nullopt) {
    // The chunk sits at level 0 and is not a definition; `head` is set separately.
    CutChunk chunk = {body(10, 1, 1, std::move(name), std::move(parent)), 0, false};
    chunk.head = true;
    return chunk;
  };
  struct Case {
    const char* name;
    CutChunk prev;
    CutChunk next;
    std::optional<std::string> symbol;
    std::optional<std::string> parent;
  };
  const std::vector<Case> cases{
      {"a function's head and its closure", head_text("Feed"), def(body(10, 2, 2, "portion"), 0),
       "Feed", std::nullopt},
      {"a method's head and its closure", head_text("Get", "Server"),
       def(body(10, 2, 2, "inner", "Server"), 0), "Get", "Server"},
      {"a class's head and its method", head_text("C"), def(body(10, 2, 2, "m", "C"), 0), "m", "C"},
      {"a function's inner lines and a closure", text(body(10, 1, 1, "Feed"), 0),
       def(body(10, 2, 2, "portion"), 0), "portion", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto merged = merge_small({c.prev, c.next}, lines);
    ASSERT_EQ(merged.size(), 1u) << c.name;
    EXPECT_EQ(merged[0].symbol_name, c.symbol) << c.name;
    EXPECT_EQ(merged[0].parent_name, c.parent) << c.name;
  }
}

// The header is "# file: <path>", then "# in class: <parent>" only when the parent is non-empty,
// then a blank line. An empty parent string is treated like no parent. Line numbers and names pass
// through unchanged, and the hash is recomputed over the headed text.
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

  // The path is part of the hashed header, so identical bodies in different files get different
  // hashes.
  const auto elsewhere = apply_headers({body(3, 6, 6)}, "src/b.py");
  EXPECT_NE(elsewhere[0].content_hash, headed[2].content_hash);
}

}  // namespace
}  // namespace dravik::chunker::detail
