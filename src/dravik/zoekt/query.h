// The query language of the search server, parsed into a tree of terms.
//
//   query   := or-expr                     (empty: matches every file)
//   or-expr := and-expr { "or" and-expr }
//   and-expr:= unary { unary }             (juxtaposition is AND)
//   unary   := "-" unary | "(" or-expr ")" | word
//
// Words are separated by white space. A word is a content term: the file's
// text must contain it as a literal substring. Double quotes make a phrase
// (white space, "(", ")" and a leading "-" kept; \" and \\ escape inside).
// Fields, recognised only in the unquoted start of a word:
//   r: repo:     RE2 regular expression over the repository name
//   f: file:     RE2 regular expression over the file path
//   c: content:  a literal content term (as a bare word)
//   regex:       RE2 regular expression over the content, line by line
//   case:yes|no|auto  case sensitivity of every term of the query
// Case: under case:auto (the default) a term is case-sensitive exactly when
// it holds an upper-case letter (in a regular expression, one not directly
// after a backslash). "(" opens a group only at the start of a word, and ")"
// closes one only when it does not close a "(" of its own word, so foo() and
// (a or b) both read as expected. The other field names of the wider zoekt
// language (lang:, sym:, branch:, ...) are refused; a word with any other
// "name:" is a plain term (std::vector).
//
// Pure functions; thread-safe.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "dravik/base/error.h"

namespace dravik::zoekt {

// A query the language does not allow; what() says why.
DRAVIK_ERROR_KIND(QueryError, Error);

enum class TermField { content, path, repository };

struct Term {
  TermField field = TermField::content;
  std::string pattern;  // a literal text, or a regular expression when is_regex
  bool is_regex = false;
  bool case_sensitive = false;
};

struct QueryNode {
  enum class Kind { match_all, term, negation, conjunction, disjunction };
  Kind kind = Kind::match_all;
  size_t term = 0;  // index into Query::terms, for Kind::term
  std::vector<QueryNode> children;
};

struct Query {
  QueryNode root;
  std::vector<Term> terms;
};

// Throws QueryError for unbalanced groups or quotes, an "or" without a term
// on each side, an empty field value or phrase, an unknown case: value and
// refused field names. Regular expressions are checked when compiled
// (compiled_query.h).
Query parse_query(std::string_view text);

}  // namespace dravik::zoekt
