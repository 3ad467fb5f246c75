/*
 * Derives coverage facts from an index database. count_of maps a parse state to its CoverageCounts
 * member, and CountsByState adds to that member. coverage_counts_from_syntax_files totals the
 * in-scope syntax_files rows per state, and counts_json writes the totals in PARSE_STATES order.
 * scip_capability_facts reads the SCIP tables, collecting outline and definition paths and flags
 * for references, calls and types.
 */
#include "dravik/declbase/coverage.h"

#include "dravik/declbase/tables.h"
#include "dravik/query/relationship_data.h"
#include "dravik/unpacker/decode_occurrences.h"

namespace dravik::declbase::detail {

std::int64_t& count_of(CoverageCounts& counts, syntax::ParseState state) {
  switch (state) {
    case syntax::ParseState::parsed:
      return counts.parsed;
    case syntax::ParseState::partial:
      return counts.partial;
    case syntax::ParseState::failed:
      return counts.failed;
    case syntax::ParseState::skipped:
      return counts.skipped;
    case syntax::ParseState::unsupported:
      return counts.unsupported;
  }
  return counts.unsupported;  // not reached: the switch names every state
}

std::int64_t count_of(const CoverageCounts& counts, syntax::ParseState state) {
  // The const overload copies the counts so that it can reuse the switch that returns a reference.
  CoverageCounts copy = counts;
  return count_of(copy, state);
}

void CountsByState::add(syntax::ParseState state, std::int64_t count) {
  count_of(counts_, state) += count;
}

void CountsByState::add(std::string_view stored_state, std::int64_t count) {
  // A state text that parse_state does not recognise adds nothing.
  if (auto state = syntax::parse_state(stored_state)) add(*state, count);
}

CoverageCounts coverage_counts_from_syntax_files(sqlite::Database& conn) {
  sqlite::Statement stmt =
      conn.prepare("SELECT state, COUNT(*) FROM syntax_files WHERE in_scope = 1 GROUP BY state");
  CountsByState counts;
  while (stmt.step()) counts.add(stmt.column_text(0), stmt.column_int64(1));
  return counts.counts();
}

std::string counts_json(const CoverageCounts& counts) {
  std::string json = "{";
  for (syntax::ParseState state : syntax::PARSE_STATES) {
    // A separator goes before every pair except the first, because json holds only "{" until the
    // first pair is written.
    if (json.size() > 1) json += ", ";
    json += '"';
    json += syntax::text(state);
    json += "\": " + std::to_string(count_of(counts, state));
  }
  return json + "}";
}

ScipCapabilities scip_capability_facts(sqlite::Database& conn) {
  ScipCapabilities facts;
  if (!has_scip_tables(conn)) return facts;

  // Any enclosing-range row gives its document an outline, even when that document has no
  // definition occurrence.
  sqlite::Statement ranges = conn.prepare(
      "SELECT DISTINCT d.relative_path FROM defn_enclosing_ranges r "
      "JOIN documents d ON d.id = r.document_id");
  bool has_enclosing_ranges = false;
  while (ranges.step()) {
    has_enclosing_ranges = true;
    facts.outline_paths.insert(ranges.column_text(0));
  }

  sqlite::Statement chunks = conn.prepare(
      "SELECT d.relative_path, c.occurrences FROM chunks c JOIN documents d ON d.id = "
      "c.document_id");
  while (chunks.step()) {
    // The column type is checked before decoding, so a payload that is not a blob fails with
    // ValueError rather than being decoded.
    if (chunks.column_type(1) != SQLITE_BLOB) {
      throw ValueError("decode_occurrences: blob must be a byte string");
    }
    std::string path = chunks.column_text(0);
    for (const unpacker::ScipOccurrence& occ :
         unpacker::decode_occurrences(chunks.column_blob(1))) {
      if (occ.symbol.starts_with("local ")) continue;
      facts.has_references = true;
      if (occ.is_definition()) {
        facts.outline_paths.insert(path);
        facts.definition_paths.insert(path);
      }
    }
  }
  // Calls need both references and enclosing ranges: references without any range row give false.
  facts.has_calls = facts.has_references && has_enclosing_ranges;
  facts.has_types = query::relationship_data_present(conn);
  return facts;
}

}  // namespace dravik::declbase::detail
