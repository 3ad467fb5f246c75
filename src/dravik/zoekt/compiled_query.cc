/*
 * Turns a parsed query into matchers and evaluates its tree. TermMatcher picks one strategy per
 * term when it is built: memmem over the raw or folded content for literals, or RE2, with a
 * FilteredRE2 prefilter that checks atoms in the folded copy first. CompiledQuery builds matchers
 * in term order, so matchers_[i] serves query_.terms[i]. It then sorts conjunction children by
 * cost and records which terms are shown. Callers compute repository_term_matches once per
 * repository and use evaluate_repository to settle whole repositories when possible. Otherwise
 * they call evaluate_document for each file.
 */
#include "dravik/zoekt/compiled_query.h"

#include <re2/filtered_re2.h>
#include <re2/re2.h>

#include <algorithm>
#include <cstring>

namespace dravik::zoekt {
namespace {

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Shortest literal the prefilter looks for.
constexpr int kMinAtomLength = 3;

// Content terms get never_nl so no match spans a line break; log_errors is off, and a refused
// pattern is reported through QueryError instead.
re2::RE2::Options regex_options(const Term& term) {
  re2::RE2::Options options;
  options.set_log_errors(false);
  options.set_case_sensitive(term.case_sensitive);
  if (term.field == TermField::content) options.set_never_nl(true);
  return options;
}

// In multi-line mode ^ and $ match at every line boundary of the content, while a name is matched
// as one string.
std::string regex_source(const std::string& pattern, const Term& term) {
  return term.field == TermField::content ? "(?m)" + pattern : pattern;
}

// The error quotes the term's own pattern, not the escaped or prefixed source given to RE2.
std::unique_ptr<re2::RE2> compile(const std::string& pattern, const Term& term) {
  auto regex = std::make_unique<re2::RE2>(regex_source(pattern, term), regex_options(term));
  if (!regex->ok()) {
    throw QueryError("invalid regular expression \"" + term.pattern + "\": " + regex->error());
  }
  return regex;
}

// True when any term at any depth under node has the field, including terms under a negation.
bool mentions_field(const Query& query, const QueryNode& node, TermField field) {
  if (node.kind == QueryNode::Kind::term) return query.terms[node.term].field == field;
  return std::any_of(node.children.begin(), node.children.end(),
                     [&](const QueryNode& child) { return mentions_field(query, child, field); });
}

// Puts the cheap children of every conjunction first: repository terms,
// then path terms, then whatever reads content.
void order_by_cost(const Query& query, QueryNode& node) {
  // Children are sorted before their parent, and stable_sort keeps query order among equal costs.
  // Example: conjunction children [content, repository, path] become [repository, path, content].
  // Because evaluate_document's all_of stops at the first false child, a failing cheap term then
  // spares the content scan.
  for (QueryNode& child : node.children) order_by_cost(query, child);
  if (node.kind != QueryNode::Kind::conjunction) return;
  const auto cost = [&](const QueryNode& child) {
    if (mentions_field(query, child, TermField::content)) return 2;
    return mentions_field(query, child, TermField::path) ? 1 : 0;
  };
  std::stable_sort(node.children.begin(), node.children.end(),
                   [&](const QueryNode& a, const QueryNode& b) { return cost(a) < cost(b); });
}

// The terms of `field` that are not under a negation, in query order.
void collect_shown_terms(const Query& query, const QueryNode& node, TermField field,
                         std::vector<size_t>& shown) {
  // The whole subtree under a negation is skipped.
  if (node.kind == QueryNode::Kind::negation) return;
  if (node.kind == QueryNode::Kind::term) {
    if (query.terms[node.term].field == field) shown.push_back(node.term);
    return;
  }
  for (const QueryNode& child : node.children) collect_shown_terms(query, child, field, shown);
}

}  // namespace

// Every regular expression and every name term goes through RE2. A case-sensitive content literal
// is searched as given. A case-insensitive ASCII literal is folded and searched in the folded
// copy. A case-insensitive literal with non-ASCII bytes is quoted for RE2 so Unicode case folding
// applies.
TermMatcher::TermMatcher(const Term& term) {
  if (term.is_regex || term.field != TermField::content) {
    regex_ = compile(term.pattern, term);
    if (term.field == TermField::content) {
      auto filter = std::make_unique<re2::FilteredRE2>(kMinAtomLength);
      int id = 0;
      // The filter gets the same source and options as regex_, so its atoms belong to the
      // expression that actually runs.
      filter->Add(regex_source(term.pattern, term), regex_options(term), &id);
      filter->Compile(&atoms_);
      // The atoms are lower case; the folded copy is lowered for ASCII only.
      if (!atoms_.empty() && std::all_of(atoms_.begin(), atoms_.end(), is_ascii)) {
        prefilter_ = std::move(filter);
      }
    }
  } else if (term.case_sensitive) {
    needle_ = term.pattern;
  } else if (is_ascii(term.pattern)) {
    needle_ = fold_ascii(term.pattern);
    folded_ = true;
  } else {
    regex_ = compile(re2::RE2::QuoteMeta(term.pattern), term);
  }
}

TermMatcher::TermMatcher(TermMatcher&&) noexcept = default;
TermMatcher::~TermMatcher() = default;

std::optional<MatchRange> TermMatcher::find(const IndexedDocument& document, size_t from) const {
  const std::string& text = folded_ ? document.folded : document.content;
  // A `from` past the end finds nothing; literal searches start at `from`, and the offset is
  // measured from the start of the whole text.
  if (from > text.size()) return std::nullopt;
  if (!regex_) {
    const void* hit =
        memmem(text.data() + from, text.size() - from, needle_.data(), needle_.size());
    if (hit == nullptr) return std::nullopt;
    const size_t begin = static_cast<size_t>(static_cast<const char*>(hit) - text.data());
    return MatchRange{begin, begin + needle_.size()};
  }
  // The atom scan runs only for a search from the start, so a caller stepping through matches with
  // a growing `from` pays for it once per document.
  if (from == 0 && !may_match(document)) return std::nullopt;
  re2::StringPiece match;
  if (!regex_->Match(text, from, text.size(), re2::RE2::UNANCHORED, &match, 1)) {
    return std::nullopt;
  }
  // The match's offset is recovered from its pointer into text, which is the same buffer the
  // search ran over.
  const size_t begin = static_cast<size_t>(match.data() - text.data());
  return MatchRange{begin, begin + match.size()};
}

// Collects the indices of atoms present in the folded copy and asks the filter which expressions
// remain possible. Only one expression was added, so an empty answer rules the document out. The
// folded copy serves case-sensitive terms too, because their atoms are lower case and ASCII text
// is lowered there.
bool TermMatcher::may_match(const IndexedDocument& document) const {
  if (!prefilter_) return true;
  std::vector<int> present;
  for (size_t i = 0; i < atoms_.size(); ++i) {
    if (memmem(document.folded.data(), document.folded.size(), atoms_[i].data(),
               atoms_[i].size()) != nullptr) {
      present.push_back(static_cast<int>(i));
    }
  }
  std::vector<int> candidates;
  prefilter_->AllPotentials(present, &candidates);
  return !candidates.empty();
}

// Name terms always get regex_ in the constructor, so no literal path is needed here.
std::optional<MatchRange> TermMatcher::find_in_name(std::string_view name) const {
  const re2::StringPiece text(name.data(), name.size());
  re2::StringPiece match;
  if (!regex_->Match(text, 0, text.size(), re2::RE2::UNANCHORED, &match, 1)) return std::nullopt;
  const size_t begin = static_cast<size_t>(match.data() - text.data());
  return MatchRange{begin, begin + match.size()};
}

// Sorting runs after the matchers are built; it moves only tree nodes, and their term indices
// still point at the same matchers.
CompiledQuery::CompiledQuery(std::string_view text) : query_(parse_query(text)) {
  matchers_.reserve(query_.terms.size());
  for (const Term& term : query_.terms) {
    matchers_.emplace_back(term);
    if (term.field != TermField::repository) looks_at_files_ = true;
  }
  order_by_cost(query_, query_.root);
  collect_shown_terms(query_, query_.root, TermField::content, shown_terms_);
  collect_shown_terms(query_, query_.root, TermField::path, shown_path_terms_);
}

std::vector<char> CompiledQuery::repository_term_matches(std::string_view repository) const {
  // Entries for terms that are not repository terms stay 0.
  std::vector<char> matches(query_.terms.size(), 0);
  for (size_t i = 0; i < query_.terms.size(); ++i) {
    if (query_.terms[i].field == TermField::repository) {
      matches[i] = matchers_[i].matches_name(repository);
    }
  }
  return matches;
}

Truth CompiledQuery::evaluate_repository(const std::vector<char>& matches) const {
  return evaluate_repository(query_.root, matches);
}

// Three-valued evaluation in which content and path terms are unknown and a negated unknown stays
// unknown. Example: for "repo:a AND content:x", a repository other than a gives no at once, while
// repository a gives unknown, so its files must be read.
Truth CompiledQuery::evaluate_repository(const QueryNode& node,
                                         const std::vector<char>& matches) const {
  switch (node.kind) {
    case QueryNode::Kind::match_all:
      return Truth::yes;
    case QueryNode::Kind::term:
      if (query_.terms[node.term].field != TermField::repository) return Truth::unknown;
      return matches[node.term] ? Truth::yes : Truth::no;
    case QueryNode::Kind::negation: {
      const Truth inner = evaluate_repository(node.children.front(), matches);
      if (inner == Truth::unknown) return inner;
      return inner == Truth::yes ? Truth::no : Truth::yes;
    }
    case QueryNode::Kind::conjunction:
    case QueryNode::Kind::disjunction: {
      // A conjunction is decided by a "no", a disjunction by a "yes".
      const Truth decisive = node.kind == QueryNode::Kind::conjunction ? Truth::no : Truth::yes;
      // Starts from the identity value, so an empty conjunction is yes and an empty disjunction is
      // no.
      Truth result = decisive == Truth::no ? Truth::yes : Truth::no;
      for (const QueryNode& child : node.children) {
        const Truth value = evaluate_repository(child, matches);
        if (value == decisive) return decisive;
        if (value == Truth::unknown) result = Truth::unknown;
      }
      return result;
    }
  }
  return Truth::unknown;
}

bool CompiledQuery::evaluate_document(const IndexedDocument& document,
                                      const std::vector<char>& matches) const {
  return evaluate_document(query_.root, document, matches);
}

// Evaluates over the cost-sorted tree; all_of and any_of stop early. A content term is tested with
// find from 0, so it passes through the prefilter.
bool CompiledQuery::evaluate_document(const QueryNode& node, const IndexedDocument& document,
                                      const std::vector<char>& matches) const {
  switch (node.kind) {
    case QueryNode::Kind::match_all:
      return true;
    case QueryNode::Kind::term:
      switch (query_.terms[node.term].field) {
        case TermField::repository:
          return matches[node.term];
        case TermField::path:
          return matchers_[node.term].matches_name(document.path);
        case TermField::content:
          return matchers_[node.term].find(document, 0).has_value();
      }
      return false;
    case QueryNode::Kind::negation:
      return !evaluate_document(node.children.front(), document, matches);
    case QueryNode::Kind::conjunction:
      return std::all_of(node.children.begin(), node.children.end(), [&](const QueryNode& child) {
        return evaluate_document(child, document, matches);
      });
    case QueryNode::Kind::disjunction:
      return std::any_of(node.children.begin(), node.children.end(), [&](const QueryNode& child) {
        return evaluate_document(child, document, matches);
      });
  }
  return false;
}

}  // namespace dravik::zoekt
