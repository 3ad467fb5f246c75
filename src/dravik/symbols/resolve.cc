/*
 * Resolves a query in stages: an exact lookup of the stored symbol string, then a case-sensitive
 * dotted-suffix search over the cached name map, then narrowing several matches to those defined
 * in the documents. When no single symbol remains it throws. not_found_message runs only on that
 * failure path to explain the miss. Ambiguous matches are sorted by dotted path and capped at
 * CANDIDATE_LIMIT before being carried in the error.
 */
#include "dravik/symbols/resolve.h"

#include <algorithm>
#include <optional>

#include "dravik/base/text.h"
#include "dravik/symbols/dotted_suffix_matches.h"
#include "dravik/symbols/parse_symbol.h"
#include "dravik/symbols/same_definition.h"
#include "dravik/symbols/scip_name_map.h"

namespace dravik::symbols {
namespace {

// The dotted-suffix hit test, case-sensitive.
bool path_matches(const std::string& path, std::string_view query) {
  // Example: query "helpers.f" matches "flask.helpers.f" through the "." boundary but not
  // "flask.myhelpers.f"; "f" alone matches any path ending in ".f".
  return path == query || path.ends_with("." + std::string(query));
}

// Runs on the failure path only: tells a stale full symbol, a name that
// exists only as a parameter, and an unknown name apart.
std::string not_found_message(sqlite::Database& conn, std::string_view query) {
  const std::string quoted_query = text::quoted(query);
  // A query that parses as a full symbol string was not found by the exact lookup, so it is
  // reported as stale without scanning the table.
  if (std::optional<ParsedSymbol> parsed = parse_symbol(query)) {
    return quoted_query +
           " looks like a full SCIP symbol string but does not match anything in this index. SCIP "
           "symbols embed the package version, so this is likely stale or from a different package "
           "version -- retry with the bare name " +
           text::quoted(parsed->name) + " instead.";
  }
  // Scans every stored symbol for parameters and type parameters whose dotted path the query hits;
  // the name map leaves these kinds out, so the suffix search could not find them.
  sqlite::Statement rows = conn.prepare("SELECT symbol FROM global_symbols");
  while (rows.step()) {
    std::optional<ParsedSymbol> parsed = parse_symbol(rows.column_text(0));
    if (!parsed || is_resolvable(parsed->kind)) continue;
    if (path_matches(parsed->dotted_path(), query)) {
      return quoted_query +
             " matches only parameters or type parameters, which are not resolution targets; pass "
             "the full SCIP symbol string to navigate to one";
    }
  }
  return "no symbol named " + quoted_query + " in this index";
}

}  // namespace

AmbiguousSymbolError::AmbiguousSymbolError(std::string query, std::vector<Candidate> candidates,
                                           std::size_t total)
    : Error(text::quoted(query) + " is ambiguous (" + std::to_string(total) + " matches)"),
      query_(std::move(query)),
      candidates_(std::move(candidates)),
      total_(total) {}

std::string resolve(sqlite::Database& conn, std::string_view query) {
  {
    // A stored symbol string is returned as is, even a parameter's, before any name-map work.
    sqlite::Statement exact = conn.prepare("SELECT symbol FROM global_symbols WHERE symbol = ?");
    exact.bind_text(1, query);
    if (exact.step()) return exact.column_text(0);
  }
  std::shared_ptr<const NameMap> map = name_map(conn);
  std::vector<Candidate> matches = dotted_suffix_matches(*map, query);
  if (matches.empty()) throw SymbolNotFoundError(not_found_message(conn, query));
  if (matches.size() > 1) {
    // What the repository defines wins over what it only uses.
    std::vector<Candidate> defined;
    for (const Candidate& candidate : matches) {
      // Costs one query per candidate; when none is defined in the documents, all matches are kept
      // so the error still lists them.
      if (defined_in_documents(conn, candidate.symbol)) defined.push_back(candidate);
    }
    if (!defined.empty()) matches = std::move(defined);
  }
  if (matches.size() == 1) return matches.front().symbol;

  // UTF-8 byte order is code-point order.
  std::stable_sort(matches.begin(), matches.end(), [](const Candidate& a, const Candidate& b) {
    // stable_sort keeps name-map order among equal dotted paths, which overloads share.
    return a.dotted_path < b.dotted_path;
  });
  const std::size_t total = matches.size();
  // total keeps the full count for the message while only the first sorted matches are carried; 14
  // matches give total 14 and 10 candidates.
  matches.resize(std::min(total, CANDIDATE_LIMIT));
  throw AmbiguousSymbolError(std::string(query), std::move(matches), total);
}

}  // namespace dravik::symbols
