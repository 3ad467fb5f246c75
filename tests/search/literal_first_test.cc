/*
 * Checks put_literal_matches_first. Hits whose line contains the trimmed query as plain text move
 * to the front. Both the matching group and the rest keep the order zoekt gave them. A pattern or
 * a blank query matches no line, so the order stays unchanged.
 */
#include "dravik/search/literal_first.h"

#include <gtest/gtest.h>

namespace dravik::search {
namespace {

TEST(LiteralFirst, LinesSpellingTheWholeQueryComeFirstInZoektsOrder) {
  const std::vector<ZoektHit> found = {
      {"prom", "tsdb/compact.go", 40, "type NewCompactorFunc func(ctx context.Context)", ""},
      {"prom", "tsdb/compact.go", 41, "func NewLeveledCompactor(r prometheus.Registerer)", ""},
      {"prom", "tsdb/db.go", 900, "\thead, err := NewHead(r, l, wal, opts)", ""},
      {"prom", "tsdb/head.go", 284, "func NewHead(r prometheus.Registerer, l log.Logger)", ""},
      {"prom", "tsdb/head_test.go", 12, "// func NewHead(...) is tested here", ""},
  };
  struct Case {
    std::string query;
    std::vector<std::int64_t> lines;
  } cases[] = {
      {"func NewHead(", {284, 12, 40, 41, 900}},
      {"  func NewHead(  ", {284, 12, 40, 41, 900}},
      {"NewHead(", {900, 284, 12, 40, 41}},
      {"New.*Head", {40, 41, 900, 284, 12}},  // a pattern spells no line: zoekt's order
      {"   ", {40, 41, 900, 284, 12}},
  };
  // Each case reorders a fresh vector of pointers into found, so one case's reordering never
  // affects the next case.
  for (const Case& c : cases) {
    std::vector<const ZoektHit*> hits;
    for (const ZoektHit& hit : found) hits.push_back(&hit);
    put_literal_matches_first(hits, c.query);
    std::vector<std::int64_t> lines;
    for (const ZoektHit* hit : hits) lines.push_back(hit->line_number);
    EXPECT_EQ(lines, c.lines) << c.query;
  }
}

}  // namespace
}  // namespace dravik::search
