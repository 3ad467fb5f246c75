/*
 * Checks how the search engine's refusals become help: rejected_query_hint must end its hint with
 * a working query or a syntax tip, literal_query must escape only the term or phrase the reason
 * quotes, and regex_problem must pull the bare problem out of a regexp reason.
 */
#include "dravik/server/query_hint.h"

#include <gtest/gtest.h>

namespace dravik::server {
namespace {

// zoekt's own refusals of these queries, and the fix each hint names.
TEST(QueryHint, TurnsARefusalIntoAQueryThatWorks) {
  struct Case {
    std::string query;
    std::string reason;
    // Only the tail of each hint is compared, so the wording before it can change freely.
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
  // In the fourth case only the quoted `++` is escaped, while f:\.c$, already a valid regexp,
  // stays as written.
  for (const Case& c : cases) {
    const std::string hint = rejected_query_hint(c.query, c.reason);
    EXPECT_TRUE(hint.ends_with(c.hint_ends)) << c.query << " -> " << hint;
  }
}

// A refused regular expression becomes literal text in its own term, or
// phrase, and nowhere else.
TEST(QueryHint, RefusedTermsBecomeLiteralText) {
  struct Case {
    std::string query;
    std::string reason;
    std::optional<std::string> literal;
  };
  // A reason that is not a regexp error gives no literal, nor does one quoting a term the query
  // lacks, as `set(` against "other("; a negated phrase keeps its quotes and escaped quote.
  const Case cases[] = {
      {"set(", "error parsing regexp: missing closing ): `set(`", "set\\("},
      {"\"set(\"", "error parsing regexp: missing closing ): `set(`", "\"set\\(\""},
      {"f:\\.py$ -\"a.b(\\\" c\" x", "error parsing regexp: missing closing ): `a.b(\\\" c`",
       "f:\\.py$ -\"a\\.b\\(\\\" c\" x"},
      {"lang:go items[0 f:.*", "error parsing regexp: missing closing ]: `[0`",
       "lang:go items\\[0 f:.*"},
      {"a**b", "error parsing regexp: invalid nested repetition operator: `**`", "a\\*\\*b"},
      {"\"def f", "query: unterminated quoted string", std::nullopt},
      {"other(", "error parsing regexp: missing closing ): `set(`", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(literal_query(c.query, c.reason), c.literal) << c.query;
  // The problem is the text between the regexp prefix and the colon before the quoted term.
  EXPECT_EQ(regex_problem("error parsing regexp: missing closing ): `set(`"), "missing closing )");
}

}  // namespace
}  // namespace dravik::server
