// Symbol resolution: turns what a person or agent types for a symbol (a full
// SCIP symbol string, a bare name or a dotted suffix) into exactly one SCIP
// symbol string of a converted SCIP database, or says why it cannot.
// Reads only; safe from several threads with one connection each.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "dravik/base/error.h"
#include "dravik/base/sqlite.h"
#include "dravik/symbols/candidate.h"

namespace dravik::symbols {

// The most candidates an AmbiguousSymbolError carries.
inline constexpr std::size_t CANDIDATE_LIMIT = 10;

// No symbol in the index matches the query.
DRAVIK_ERROR_KIND(SymbolNotFoundError, Error);

// More than one symbol matches; the caller must qualify further.
class AmbiguousSymbolError : public Error {
 public:
  // Message: the quoted query, " is ambiguous (", total, " matches)".
  AmbiguousSymbolError(std::string query, std::vector<Candidate> candidates, std::size_t total);
  const char* kind() const noexcept override { return "AmbiguousSymbolError"; }

  const std::string& query() const noexcept { return query_; }
  // The first CANDIDATE_LIMIT matches in code-point order of dotted path.
  const std::vector<Candidate>& candidates() const noexcept { return candidates_; }
  std::size_t total() const noexcept { return total_; }

 private:
  std::string query_;
  std::vector<Candidate> candidates_;
  std::size_t total_;
};

// The one SCIP symbol string `query` denotes in `conn`'s database: a stored
// symbol string is returned as is (whatever its kind); otherwise the query is
// matched case-sensitively as a dotted suffix of resolvable symbols, and of
// several matches those defined in the database's documents
// (defined_in_documents) win over those defined only outside them.
// Throws SymbolNotFoundError (stale symbol, parameters only, or no such
// name), AmbiguousSymbolError, or the database's errors.
std::string resolve(sqlite::Database& conn, std::string_view query);

}  // namespace dravik::symbols
