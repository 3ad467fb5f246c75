/*
 * Checks drop_out_of_step. Hits whose commit differs from their repository's live snapshot are
 * removed in place, and one message is returned for each repository that lost hits. The live
 * commit is looked up once per repository.
 */
#include "dravik/search/out_of_step.h"

#include <gtest/gtest.h>

#include <map>

namespace dravik::search {
namespace {

TEST(OutOfStep, LinesOfAnotherCommitThanTheLiveSnapshotAreLeftOutAndTold) {
  std::vector<ZoektHit> hits = {
      {"api", "a.py", 1, "old line", "c1"},     {"web", "w.py", 3, "web line", "w9"},
      {"api", "b.py", 2, "old too", "c1"},      {"api", "c.py", 4, "no commit given", ""},
      {"new", "n.py", 5, "nothing live", "n1"}, {"web", "x.py", 6, "in step", "w9"},
  };
  std::map<std::string, int> asked;
  // api is live at c2, so a.py and b.py, both at c1, are dropped. c.py has no commit and stays.
  // "new" has no live snapshot, so n.py stays. Both web hits match w9.
  const std::map<std::string, std::optional<std::string>> live = {
      {"api", "c2"}, {"web", "w9"}, {"new", std::nullopt}};
  const std::vector<std::string> told = drop_out_of_step(hits, [&](const std::string& slug) {
    ++asked[slug];
    return live.at(slug);
  });
  std::vector<std::string> kept;
  for (const ZoektHit& hit : hits) kept.push_back(hit.path);
  EXPECT_EQ(kept, (std::vector<std::string>{"w.py", "c.py", "n.py", "x.py"}));
  EXPECT_EQ(told, (std::vector<std::string>{
                      "api: the text index holds commit c1 while the live snapshot is at c2 — "
                      "left out of this answer until an index run brings them in step"}));
  // api is asked once although it has three hits, which shows the lookup is cached per repository.
  EXPECT_EQ(asked, (std::map<std::string, int>{{"api", 1}, {"new", 1}, {"web", 1}}));
  EXPECT_EQ(join_messages({"a", "b"}), "a; b");
}

}  // namespace
}  // namespace dravik::search
