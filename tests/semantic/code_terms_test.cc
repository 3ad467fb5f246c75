#include "dravik/semantic/runtime/code_terms.h"

#include <gtest/gtest.h>

namespace dravik::semantic {
namespace {

using Terms = std::vector<std::string>;

TEST(CodeTermsTest, OnlyWordsSpelledLikeCodeCount) {
  struct Case {
    std::string query;
    Terms terms;
  };
  const Case cases[] = {
      {"where is the user password checked", {}},
      {"how does raw_decode report errors", {"raw_decode"}},
      {"what calls Config.load and $ref", {"config.load", "$ref"}},
      {"where does HTTPResponse read the status line", {"httpresponse"}},
      {"how does OutputString format a cookie", {"outputstring"}},
      {"convert http2time dates to utf8", {"http2time", "utf8"}},
      // Acronyms, capitals and hyphens of prose are no code.
      {"escape JSON as ASCII for the Crawl-delay line", {}},
      // Too short or a stop word, as for the search tokens; repeats once.
      {"is _x in ...x.y... or X.Y", {"x.y"}},
  };
  for (const Case& c : cases) EXPECT_EQ(code_terms(c.query), c.terms) << c.query;
}

TEST(CodeTermsTest, MentionsIgnoreCase) {
  EXPECT_TRUE(mentions_any("class HTTPResponse:", {"httpresponse"}));
  EXPECT_FALSE(mentions_any("def read(self):", {"httpresponse", "raw_decode"}));
  EXPECT_FALSE(mentions_any("anything", {}));
}

}  // namespace
}  // namespace dravik::semantic
