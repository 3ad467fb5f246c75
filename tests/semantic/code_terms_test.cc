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

TEST(CodeTermsTest, DeclaredNamesAndNamesWrittenAsCodeCount) {
  const DeclaredName declared = [](std::string_view word) {
    return word == "emit" || word == "inject" || word == "update" || word == "Watcher";
  };
  struct Case {
    std::string query;
    Terms terms;
  };
  const Case cases[] = {
      {"how does emit validate its arguments", {"emit"}},
      {"where do inject and provide meet", {"inject"}},
      // Names are matched with their case.
      {"Emit events and watch a Watcher", {"watcher"}},
      // A very common word counts only when written as code.
      {"how do I update the store", {}},
      {"what does `update` do", {"update"}},
      {"when is update() called", {"update"}},
      {"what does 'provide' give", {"provide"}},
      {"what does \"provide\" give", {"provide"}},
      // An apostrophe marks nothing.
      {"the store doesn't keep the watcher's state", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(code_terms(c.query, declared), c.terms) << c.query;
}

TEST(CodeTermsTest, MentionsIgnoreCase) {
  EXPECT_TRUE(mentions_any("class HTTPResponse:", {"httpresponse"}));
  EXPECT_FALSE(mentions_any("def read(self):", {"httpresponse", "raw_decode"}));
  EXPECT_FALSE(mentions_any("anything", {}));
}

}  // namespace
}  // namespace dravik::semantic
