/*
 * Tests dotted_suffix_matches, which returns candidates whose dotted path ends in the query at a
 * segment boundary. The bucket named by the query's last segment is tried first, and all buckets
 * are scanned only when that bucket gives no match.
 */
#include "dravik/symbols/dotted_suffix_matches.h"

#include <gtest/gtest.h>

namespace dravik::symbols {
namespace {

// Every candidate is a method whose symbol differs only by its path, so results can be compared by
// path alone.
Candidate candidate(const std::string& dotted_path) {
  return Candidate{
      .symbol = "sym " + dotted_path, .dotted_path = dotted_path, .kind = DescriptorKind::METHOD};
}

std::vector<std::string> paths(const std::vector<Candidate>& candidates) {
  std::vector<std::string> out;
  for (const Candidate& c : candidates) out.push_back(c.dotted_path);
  return out;
}

TEST(DottedSuffixMatches, BucketFirstThenFullScan) {
  NameMap map;
  map.append("bar", candidate("pkg.Foo.bar"));
  map.append("bar", candidate("pkg.XFoo.bar"));
  map.append("bar", candidate("other.Foo.bar"));
  map.append("greeter.ts", candidate("pkg.src.greeter.ts"));
  map.append("ts", candidate("pkg.lib.ts"));
  map.append("baz", candidate("pkg.bar"));  // would hit "bar" in a full scan
  map.append("", candidate("pkg.empty."));

  struct Case {
    std::string query;
    std::vector<std::string> want;
  };
  // Results follow append order. For "Foo.bar", the bucket "bar" holds three paths, and
  // pkg.XFoo.bar drops out because XFoo is not the segment Foo. For the same reason, "oo.bar"
  // finds nothing.
  const Case cases[] = {
      {"Foo.bar", {"pkg.Foo.bar", "other.Foo.bar"}},
      {"pkg.Foo.bar", {"pkg.Foo.bar"}},
      {"bar", {"pkg.Foo.bar", "pkg.XFoo.bar", "other.Foo.bar"}},  // bucket hit ends the search
      {"greeter.ts", {"pkg.src.greeter.ts"}},                     // only the full scan finds it
      {"src.greeter.ts", {"pkg.src.greeter.ts"}},
      {"empty.", {"pkg.empty."}},  // last segment is ""
      {"oo.bar", {}},
      {"nothing", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(paths(dotted_suffix_matches(map, c.query)), c.want) << c.query;
  }
}

TEST(DottedSuffixMatches, CaseInsensitiveModeLowersOnlyThePaths) {
  NameMap lower;
  lower.append("bar", candidate("Pkg.Foo.Bar"));
  lower.append("straße", candidate("Pkg.STRASSE.Straße"));
  EXPECT_EQ(paths(dotted_suffix_matches(lower, "foo.bar", {.case_sensitive = false})),
            (std::vector<std::string>{"Pkg.Foo.Bar"}));
  // The query itself is not lowered, so a capital in it cannot match a lowered path.
  EXPECT_TRUE(dotted_suffix_matches(lower, "Foo.Bar", {.case_sensitive = false}).empty());
  // Matching is case-sensitive unless the options say otherwise.
  EXPECT_TRUE(dotted_suffix_matches(lower, "foo.bar").empty());
  // Lowering keeps ß as ß, so STRASSE matches the query's strasse, and Straße matches straße.
  EXPECT_EQ(paths(dotted_suffix_matches(lower, "strasse.straße", {.case_sensitive = false})),
            (std::vector<std::string>{"Pkg.STRASSE.Straße"}));
}

}  // namespace
}  // namespace dravik::symbols
