#include "dravik/server/semantic_status.h"

#include <gtest/gtest.h>

namespace dravik::server {
namespace {

TEST(SemanticSideTest, TellsExactlyOneStateFromTheTableTheSnapshotAndARunningEmbedding) {
  const jobs::SemanticProgress embedding_b{"b", 42, 10, 70, 5.0, 12.0};
  const jobs::SemanticProgress embedding_a{"a", 42, 10, 70, 5.0, 12.0};
  struct Case {
    const char* what;
    std::int64_t rows;
    std::optional<std::string> table_commit;
    std::optional<std::string> live;
    std::optional<jobs::SemanticProgress> running;
    SemanticSide side;
  };
  const Case cases[] = {
      {"table of the live commit", 5, "a", "a", std::nullopt, SemanticSide::current},
      {"commit not recorded", 5, std::nullopt, "a", std::nullopt, SemanticSide::current},
      {"table of an older commit", 5, "a", "b", std::nullopt, SemanticSide::behind},
      {"older table, new commit embedding", 5, "a", "b", embedding_b, SemanticSide::in_progress},
      {"first embedding", 0, std::nullopt, "b", embedding_b, SemanticSide::in_progress},
      {"embedding of a commit no longer live", 5, "a", "b", embedding_a, SemanticSide::behind},
      {"no table", 0, std::nullopt, "a", std::nullopt, SemanticSide::absent},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(semantic_side(c.rows, c.table_commit, c.live, c.running), c.side) << c.what;
  }
}

}  // namespace
}  // namespace dravik::server
