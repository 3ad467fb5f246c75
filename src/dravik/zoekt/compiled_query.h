// A parsed query made ready to run: every term with its matcher, and the
// evaluation of the query tree against a repository and a document.
//
// Literal content terms are found with memmem, case-insensitive ones in the
// document's ASCII-folded copy (a literal with non-ASCII letters goes
// through RE2 with Unicode case folding instead). Regular expressions are
// RE2, UTF-8; content expressions run in multi-line mode and never match a
// line break, so every match lies within one line. A content expression
// with literal parts RE2 can name (its "atoms") first looks for them in the
// folded copy and runs only on documents that hold the needed ones.
// Immutable after construction; one instance may serve many threads.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "dravik/zoekt/loaded_shard.h"
#include "dravik/zoekt/query.h"

namespace re2 {
class RE2;
class FilteredRE2;
}  // namespace re2

namespace dravik::zoekt {

// A byte range [begin, end) of a document's content.
struct MatchRange {
  size_t begin = 0;
  size_t end = 0;
};

class TermMatcher {
 public:
  // Throws QueryError for a regular expression RE2 refuses.
  explicit TermMatcher(const Term& term);
  TermMatcher(TermMatcher&&) noexcept;
  ~TermMatcher();

  // The first match in the content of `document` that begins at or after
  // `from`. REQUIRES: a content term.
  std::optional<MatchRange> find(const IndexedDocument& document, size_t from) const;
  // The first match in a name (a path or repository name). REQUIRES: a
  // path or repository term.
  std::optional<MatchRange> find_in_name(std::string_view name) const;
  bool matches_name(std::string_view name) const { return find_in_name(name).has_value(); }

 private:
  std::string needle_;  // literal terms; folded when case-insensitive
  bool folded_ = false;
  std::unique_ptr<re2::RE2> regex_;  // regular expressions and Unicode literals
  // For content expressions with ASCII atoms: the atoms, and the filter that
  // says from the atoms present whether the expression may match.
  std::vector<std::string> atoms_;
  std::unique_ptr<re2::FilteredRE2> prefilter_;

  bool may_match(const IndexedDocument& document) const;
};

enum class Truth { no, yes, unknown };

class CompiledQuery {
 public:
  // Throws QueryError (parse_query's, or a refused regular expression).
  explicit CompiledQuery(std::string_view text);

  const TermMatcher& matcher(size_t term) const { return matchers_[term]; }
  // Content terms that are not under a negation: the ones whose matches are
  // shown, in query order.
  const std::vector<size_t>& shown_terms() const { return shown_terms_; }
  // Path terms that are not under a negation, in query order.
  const std::vector<size_t>& shown_path_terms() const { return shown_path_terms_; }
  // Whether any term looks at files (content or path) rather than only at
  // repository names.
  bool looks_at_files() const { return looks_at_files_; }

  // For each term: whether it is a repository term that matches
  // `repository` (false for every other term). Computed once per
  // repository and passed to the two evaluations below.
  std::vector<char> repository_term_matches(std::string_view repository) const;
  // The query's value for a repository before any of its files is looked
  // at: unknown when it depends on content or path terms.
  Truth evaluate_repository(const std::vector<char>& repository_term_matches) const;
  // Whether a document of that repository matches.
  bool evaluate_document(const IndexedDocument& document,
                         const std::vector<char>& repository_term_matches) const;

 private:
  Truth evaluate_repository(const QueryNode& node, const std::vector<char>& matches) const;
  bool evaluate_document(const QueryNode& node, const IndexedDocument& document,
                         const std::vector<char>& repository_term_matches) const;

  Query query_;
  std::vector<TermMatcher> matchers_;
  std::vector<size_t> shown_terms_;
  std::vector<size_t> shown_path_terms_;
  bool looks_at_files_ = false;
};

}  // namespace dravik::zoekt
