#include "dravik/server/query_hint.h"

#include <gtest/gtest.h>

namespace dravik::server {
namespace {

// zoekt's own refusals of these queries, and the fix each hint names.
TEST(QueryHint, TurnsARefusalIntoAQueryThatWorks) {
  struct Case {
    std::string query;
    std::string reason;
    std::string hint_ends;
  };
  const Case cases[] = {
      {"reactive(", "error parsing regexp: missing closing ): `reactive(`", "as in: reactive\\("},
      {"lang:go items[0", "error parsing regexp: missing closing ]: `[0`",
       "as in: lang:go items\\[0"},
      {"*ptr = nil", "error parsing regexp: missing argument to repetition operator: `*`",
       "as in: \\*ptr = nil"},
      {"i++ f:\\.c$", "error parsing regexp: invalid nested repetition operator: `++`",
       "as in: i\\+\\+ f:\\.c$"},
      {"\"def f", "query: unterminated quoted string", "write \\\" for a quote character"},
      {"f(a))", "query: extra tokens found at end input: \")\"",
       "write \\( or \\) for a parenthesis in the text"},
  };
  for (const Case& c : cases) {
    const std::string hint = rejected_query_hint(c.query, c.reason);
    EXPECT_TRUE(hint.ends_with(c.hint_ends)) << c.query << " -> " << hint;
  }
}

}  // namespace
}  // namespace dravik::server
