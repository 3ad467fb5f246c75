// Token-based symbol lookup: ranks the SCIP symbol definitions of a
// converted SCIP database for a free-text query. Best-effort by contract: it
// catches nothing, and callers treat a failure as an absent symbol signal.
// Reads only; safe from several threads with one connection each.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dravik/base/sqlite.h"
#include "dravik/symbols/descriptor_kind.h"
#include "dravik/symbols/name_map.h"

namespace dravik::namefinder {

inline constexpr int SYMBOL_TOP_K = 10;
// Ranked candidates examined by one search.
inline constexpr std::size_t CANDIDATE_SCAN_CAP = 200;

// One symbol-definition location.
struct SymbolHit {
  std::string file_path;  // documents.relative_path of the defining document
  long long start_line;   // 1-based first line of the definition's place
  long long end_line;     // 1-based last line of that place
  std::string dotted_path;
  symbols::DescriptorKind kind;
  std::string symbol;  // the candidate's SCIP symbol

  bool operator==(const SymbolHit&) const = default;
};

// Every candidate of `lower_map` that the tokens score, best first: a token
// scores 1 for each candidate of its list (a dotted token: of its
// case-insensitive dotted-suffix matches), two adjacent undotted tokens
// joined score 2; ties go by kind (TYPE, METHOD, TERM, NAMESPACE, META),
// shorter dotted path, smaller dotted path, then first scored.
std::vector<symbols::Candidate> ranked_candidates(const symbols::NameMap& lower_map,
                                                  const std::vector<std::string>& tokens);

// Where a hit places a candidate's definition (by default its first
// recorded definition range).
struct DefinitionPlace {
  std::string file_path;
  long long start_line;  // 1-based
  long long end_line;    // 1-based

  bool operator==(const DefinitionPlace&) const = default;
};

// The place of the definition of `symbol` (a candidate's symbol string) in
// the database searched; nullopt when its documents hold none.
using PlaceOf = std::function<std::optional<DefinitionPlace>(const std::string& symbol)>;

// At most `limit` definition locations for `query`, best first; each
// candidate is placed by `place_of`, and one it does not place is skipped.
// A query without tokens returns nothing and touches no database.
// Throws the database's errors and those of `place_of`; no partial list is
// returned.
std::vector<SymbolHit> search_symbols(sqlite::Database& conn, std::string_view query, int limit,
                                      const PlaceOf& place_of);

// The same with every candidate placed at its first recorded definition
// range: the converter's defn_enclosing_ranges row with the smallest id.
// Throws ValueError for such a range without line numbers. (Callers that can
// decode occurrences place definitions as goToDefinition lists them.)
std::vector<SymbolHit> search_symbols(sqlite::Database& conn, std::string_view query,
                                      int limit = SYMBOL_TOP_K);

}  // namespace dravik::namefinder
