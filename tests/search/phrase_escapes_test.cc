#include "dravik/search/phrase_escapes.h"

#include <gtest/gtest.h>

namespace dravik::search {
namespace {

TEST(PhraseEscapes, EscapesInsidePhrasesComeThroughZoektsUnquoting) {
  struct Case {
    std::string query;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {R"(reactive\( f:\.py$)", R"(reactive\( f:\.py$)"},  // outside phrases: as written
      {R"("def request\(")", R"("def request\\(")"},       // an escape kept
      {R"("Name\(\) string")", R"("Name\\(\\) string")"},  // every one
      {R"("C:\\dir")", R"("C:\\\\dir")"},                  // a backslash matched
      {R"("say \"hi\"" \"x)", R"("say \"hi\"" \"x)"},      // quote characters
      {R"(a "\." b "\*")", R"(a "\\." b "\\*")"},          // phrase after phrase
      {R"("open\)", R"("open\)"},                          // a lone trailing one
  };
  for (const Case& c : cases) EXPECT_EQ(zoekt_phrase_escapes(c.query), c.expected) << c.query;
}

// Both the tool and the dashboard ask zoekt through this: the escapes hold
// with and without the repository filter in front.
TEST(PhraseEscapes, TheZoektQueryKeepsEscapesBehindTheRepositoryFilter) {
  EXPECT_EQ(zoekt_query(std::nullopt, R"("f\(" x\()"), R"("f\\(" x\()");
  EXPECT_EQ(zoekt_query("my.app", R"("f\(")"), R"(r:^my\x{2e}app$ "f\\(")");
}

}  // namespace
}  // namespace dravik::search
