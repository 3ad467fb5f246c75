/*
 * Both legs first use reads_as_natural_language to decide whether the query is code. A question
 * with no code terms returns nothing without asking zoekt or the snapshot. The text leg sends
 * zoekt one query scoped to the repository. It drops hits of other repositories and, for
 * questions, lines that mention no term. The symbol leg runs the SCIP symbol search, keeps only
 * the hits names_a_term approves for a question, then appends syntax declarations for the terms
 * still unanswered. declared_names wraps one prepared statement in a reusable predicate.
 */
#include "dravik/semantic/runtime/legs.h"

#include <algorithm>
#include <iterator>
#include <memory>

#include "dravik/base/text.h"
#include "dravik/declbase/symbol_queries.h"
#include "dravik/semantic/code_terms.h"
#include "dravik/semantic/lexical_query.h"
#include "dravik/semantic/records.h"

namespace dravik::semantic {
namespace {

// The definition's own name is a term, or its dotted path ends with a
// dotted term.
bool names_a_term(const std::string& dotted_path, const std::vector<std::string>& terms) {
  // Only the path is lowered; terms are compared as given. Example: "Pkg.Mod.run" becomes
  // "pkg.mod.run" with name "run", so the terms "run" and "mod.run" both match.
  const std::string path = text::ascii_lower(dotted_path);
  const std::size_t dot = path.rfind('.');
  const std::string name = dot == std::string::npos ? path : path.substr(dot + 1);
  return std::any_of(terms.begin(), terms.end(), [&](const std::string& term) {
    if (term.find('.') == std::string::npos) return name == term;
    // The leading "." stops "xmod.run" from matching the term "mod.run".
    return path == term || path.ends_with("." + term);
  });
}

// The syntax declarations of files without SCIP definitions that `terms`
// name, ignoring case, skipping the terms `named` already answers.
std::vector<namefinder::SymbolHit> declared_in_syntax(
    sqlite::Database& snapshot, const std::vector<std::string>& terms,
    const std::vector<namefinder::SymbolHit>& named) {
  std::vector<namefinder::SymbolHit> hits;
  // Any error ends the lookup, keeping the hits already gathered.
  try {
    for (const std::string& term : terms) {
      const bool answered = std::any_of(named.begin(), named.end(), [&](const auto& hit) {
        return names_a_term(hit.dotted_path, {term});
      });
      if (answered) continue;
      for (const syntax::SyntaxSymbol& row : declbase::find_syntax_symbols(
               snapshot, term, {.uncovered_only = true, .case_sensitive = false})) {
        // The cap counts fallback hits across all terms together, not per term.
        if (hits.size() == static_cast<std::size_t>(namefinder::SYMBOL_TOP_K)) return hits;
        // Declaration lines are shifted by one into the hit's line numbering.
        hits.push_back({row.file_path, row.declaration.start_line + 1, row.declaration.end_line + 1,
                        row.qualified_name, row.kind});
      }
    }
  } catch (const std::exception&) {
  }
  return hits;
}

}  // namespace

DeclaredName declared_names(sqlite::Database& snapshot) {
  // Shared so that copies of the returned callable all reuse the one prepared statement.
  std::shared_ptr<sqlite::Statement> lookup;
  try {
    lookup = std::make_shared<sqlite::Statement>(
        snapshot.prepare("SELECT 1 FROM syntax_symbols WHERE name = ? LIMIT 1"));
  } catch (const std::exception&) {
    // A snapshot whose statement cannot be prepared (for example, one with no syntax_symbols
    // table) answers false for every word.
    return [](std::string_view) { return false; };
  }
  return [lookup](std::string_view word) {
    try {
      // Resetting before binding lets the same statement serve each new word; step is true when a
      // matching row exists.
      lookup->reset();
      lookup->bind_all(std::string(word));
      return lookup->step();
    } catch (const std::exception&) {
      return false;
    }
  };
}

std::vector<search::ZoektHit> text_leg(const std::string& base_url, const std::string& slug,
                                       const std::string& query,
                                       const std::vector<std::string>& terms) {
  const bool natural = reads_as_natural_language(query);
  if (natural && terms.empty()) return {};
  // For a question, the terms become an escaped OR-group of literals.
  const std::string lexical = natural ? zoekt_any_of(terms) : query;
  std::vector<search::ZoektHit> kept;
  for (search::ZoektHit& hit :
       search::search_zoekt(base_url, zoekt_repo_query(slug, lexical)).hits) {
    // Hits of other repositories are dropped even though the query is already scoped to this one.
    if (hit.repo != slug) continue;
    if (natural && !mentions_any(hit.line_text, terms)) continue;
    kept.push_back(std::move(hit));
    // Stopping at ZOEKT_TOP_K keeps the server's first hits in order.
    if (kept.size() == ZOEKT_TOP_K) break;
  }
  return kept;
}

std::vector<namefinder::SymbolHit> symbol_leg(sqlite::Database& snapshot, const std::string& query,
                                              const std::vector<std::string>& terms) {
  const bool natural = reads_as_natural_language(query);
  if (natural && terms.empty()) return {};
  std::string lookup = query;
  if (natural) {
    lookup.clear();
    // Terms are joined with spaces, e.g. {"Foo", "bar.baz"} gives "Foo bar.baz".
    for (const std::string& term : terms) lookup += (lookup.empty() ? "" : " ") + term;
  }
  std::vector<namefinder::SymbolHit> hits;
  try {
    hits = namefinder::search_symbols(snapshot, lookup);
  } catch (const std::exception&) {
    // No SCIP data: the syntax declarations below still answer.
  }
  if (natural) {
    std::erase_if(hits, [&](const namefinder::SymbolHit& hit) {
      return !names_a_term(hit.dotted_path, terms);
    });
  }
  // The SCIP hits are passed along so the fallback skips the terms they already answer.
  std::vector<namefinder::SymbolHit> declared = declared_in_syntax(snapshot, terms, hits);
  std::move(declared.begin(), declared.end(), std::back_inserter(hits));
  return hits;
}

}  // namespace dravik::semantic
