// Coverage facts derived from one index database: per-state counts of
// in-scope files and the SCIP capability facts of the converter's tables.
//
// Everything reads through the caller's connection only (never opens,
// commits, rolls back or closes) and keeps no state.
#pragma once

#include <set>
#include <string>
#include <string_view>

#include "dravik/base/sqlite.h"
#include "dravik/declbase/facts.h"
#include "dravik/syntax/parsed_syntax.h"

namespace dravik::declbase::detail {

// The member of `counts` that counts `state`.
std::int64_t& count_of(CoverageCounts& counts, syntax::ParseState state);
std::int64_t count_of(const CoverageCounts& counts, syntax::ParseState state);

// Per-state totals kept while rows are written.
class CountsByState {
 public:
  void add(syntax::ParseState state, std::int64_t count = 1);
  // A stored state text; one outside the five parse states is ignored.
  void add(std::string_view stored_state, std::int64_t count = 1);
  const CoverageCounts& counts() const { return counts_; }

 private:
  CoverageCounts counts_{};
};

// Counts of the syntax_files rows with in_scope 1, per state. Database
// errors (no syntax_files table) propagate.
CoverageCounts coverage_counts_from_syntax_files(sqlite::Database& conn);

// The stored form of `counts`: {"parsed": N, "partial": N, "failed": N,
// "skipped": N, "unsupported": N}.
std::string counts_json(const CoverageCounts& counts);

struct ScipCapabilities {
  std::set<std::string> outline_paths{};     // enclosing range or non-local definition
  std::set<std::string> definition_paths{};  // non-local definition occurrence
  bool has_references = false;               // any non-local occurrence
  bool has_calls = false;                    // references and any enclosing range
  bool has_types = false;                    // the query component's relationship test

  bool operator==(const ScipCapabilities&) const = default;
};

// Without a "documents" table: all empty and false, and nothing else is
// read. Otherwise every chunk payload is decoded exactly once; occurrences
// whose symbol starts with "local " are skipped. Throws OccurrenceDecodeError
// for an undecodable payload, ValueError for a payload that is not a blob,
// and database errors; never returns partial facts.
ScipCapabilities scip_capability_facts(sqlite::Database& conn);

}  // namespace dravik::declbase::detail
