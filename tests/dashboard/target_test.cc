/*
 * Checks the helpers that read a request target. split_target separates the path from the query
 * for origin-form and absolute-form targets. It drops a fragment and a semicolon parameter on the
 * last segment, and it returns nothing when an absolute target's bracketed host is malformed.
 * percent_decode turns escapes into bytes read as UTF-8. QueryMap::parse groups decoded values by
 * name and treats blank values as absent.
 */
#include "dravik/dashboard/target.h"

#include <gtest/gtest.h>

namespace dravik::dashboard {
namespace {

TEST(SplitTarget, PathAndQueryOfOriginAndAbsoluteForms) {
  struct Case {
    std::string target;
    std::optional<SplitTarget> split;
  };
  const Case cases[] = {
      {"/", SplitTarget{"/", ""}},
      {"/index.html?x=1", SplitTarget{"/index.html", "x=1"}},
      {"/api/search?q=a#frag", SplitTarget{"/api/search", "q=a"}},
      {"/api/repos#x?y", SplitTarget{"/api/repos", ""}},
      {"/api/repos;x", SplitTarget{"/api/repos", ""}},
      {"/a;b/c", SplitTarget{"/a;b/c", ""}},
      {"///style.css", SplitTarget{"///style.css", ""}},
      {"//host/path", SplitTarget{"//host/path", ""}},
      {"http://127.0.0.1:6080/api/overview?x=1", SplitTarget{"/api/overview", "x=1"}},
      {"http://user@[::1]:6080/api/graph", SplitTarget{"/api/graph", ""}},
      {"http://[v1.fe]/x", SplitTarget{"/x", ""}},
      {"http://host", SplitTarget{"", ""}},
      {"http://[::1/x", std::nullopt},
      {"http://::1]/x", std::nullopt},
      {"http://[nothost]/x", std::nullopt},
      {"http://[127.0.0.1]/x", std::nullopt},
      {"http://a[::1]/x", std::nullopt},
      {"http://[::1]x/y", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(split_target(c.target), c.split) << c.target;
}

TEST(PercentDecode, BytesBecomeUtf8AndStrayPercentSignsStay) {
  EXPECT_EQ(percent_decode("/api/repos/a%2Fb"), "/api/repos/a/b");
  EXPECT_EQ(percent_decode("caf%C3%A9"), "caf\u00e9");
  // %FF cannot stand alone as UTF-8, so it becomes the replacement character U+FFFD.
  EXPECT_EQ(percent_decode("%FFx"), "\ufffdx");
  EXPECT_EQ(percent_decode("100%"), "100%");
  EXPECT_EQ(percent_decode("%zz%4"), "%zz%4");
  // The plus sign is left alone here. Only QueryMap::parse turns it into a space, as with x+y
  // below.
  EXPECT_EQ(percent_decode("a+b"), "a+b");
}

TEST(QueryMapParse, NamesKeepFirstAppearanceAndBlankValuesAreAbsent) {
  // Names are decoded too, so n%41me becomes nAme, and an empty name is kept as a name of its own.
  // A name with no "=" (flag) or with an empty value is treated as absent.
  QueryMap query = QueryMap::parse("q=&repo=a&&q=x+y&flag&repo=b%26c&=v&n%41me=1");
  ASSERT_NE(query.values("q"), nullptr);
  EXPECT_EQ(*query.values("q"), std::vector<std::string>{"x y"});
  EXPECT_EQ(*query.values("repo"), (std::vector<std::string>{"a", "b&c"}));
  EXPECT_EQ(query.first("repo"), "a");
  EXPECT_EQ(query.values("flag"), nullptr);
  EXPECT_EQ(query.first("nAme"), "1");
  EXPECT_EQ(query.first(""), "v");
  std::vector<std::string> names;
  for (const auto& [name, values] : query.entries()) names.push_back(name);
  // entries() orders names by their first appearance with a non-blank value. q's first value is
  // blank, so repo comes before q.
  EXPECT_EQ(names, (std::vector<std::string>{"repo", "q", "", "nAme"}));

  EXPECT_EQ(QueryMap::parse("q=&repo=a").first("q"), std::nullopt);
}

}  // namespace
}  // namespace dravik::dashboard
