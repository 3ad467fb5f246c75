/*
 * Reads occurrences that the index stores as encoded blobs, one per chunk of a document. SQL picks
 * the chunks, by line overlap within one document or through the mentions table for a symbol
 * search, and each blob is decoded with unpacker::decode_occurrences and filtered in memory.
 * Matches become SymbolOccurrence values with their document, converted range, roles, optional
 * enclosing extent and syntax kind. A symbol search first maps symbol strings to global_symbols
 * ids and stops decoding once its limit is reached.
 */
#include "dravik/query/occurrences.h"

#include <algorithm>
#include <limits>
#include <tuple>
#include <unordered_set>

#include "dravik/unpacker/decode_occurrences.h"
#include "dravik/unpacker/symbol_roles.h"

namespace dravik::query {
namespace {

// Compares starts only, so the stable sorts that use it keep occurrences starting at one position
// in decoded order.
bool comes_before(const SymbolOccurrence& a, const SymbolOccurrence& b) {
  return std::tie(a.range.start_line, a.range.start_character) <
         std::tie(b.range.start_line, b.range.start_character);
}

bool wanted(const unpacker::ScipOccurrence& occ, OccurrenceRoles roles) {
  switch (roles) {
    case OccurrenceRoles::all:
      return true;
    case OccurrenceRoles::definitions:
      return occ.is_definition();
    case OccurrenceRoles::references:
      // Anything without the definition bit counts as a reference, whatever other role bits it
      // carries.
      return !occ.is_definition();
  }
  // Reached only for a value outside the enumerators.
  return false;
}

// The row ids of those of `symbols` the database holds.
std::vector<std::int64_t> global_symbol_ids(sqlite::Database& conn,
                                            const std::vector<std::string>& symbols) {
  auto row = conn.prepare("SELECT id FROM global_symbols WHERE symbol = ?");
  std::vector<std::int64_t> ids;
  for (const std::string& symbol : symbols) {
    // One prepared statement is reused for every symbol, so it is reset before each new binding.
    row.reset();
    row.bind_all(symbol);
    // Symbols missing from the table are dropped, so the result can be shorter than `symbols`.
    if (row.step()) ids.push_back(row.column_int64(0));
  }
  return ids;
}

}  // namespace

bool SymbolOccurrence::is_definition() const {
  return (roles & unpacker::SymbolRoles::DEFINITION) != 0;
}

std::optional<DocumentRef> find_document(sqlite::Database& conn, std::string_view path) {
  auto row = conn.prepare("SELECT id, relative_path FROM documents WHERE relative_path = ?");
  row.bind_all(path);
  if (!row.step()) return std::nullopt;
  return DocumentRef{row.column_int64(0), row.column_text(1)};
}

std::vector<unpacker::ScipOccurrence> occurrences_in_lines(sqlite::Database& conn,
                                                           std::int64_t document,
                                                           std::int32_t first_line,
                                                           std::int32_t last_line) {
  auto chunks = conn.prepare(
      "SELECT occurrences FROM chunks WHERE document_id = ? AND end_line >= ? AND start_line <= ? "
      "ORDER BY chunk_index");
  chunks.bind_all(document, first_line, last_line);
  std::vector<unpacker::ScipOccurrence> out;
  while (chunks.step()) {
    for (auto& occ : unpacker::decode_occurrences(chunks.column_blob(0))) {
      out.push_back(std::move(occ));
    }
  }
  return out;
}

OccurrencePage symbol_occurrences(sqlite::Database& conn, std::string_view symbol,
                                  OccurrenceRoles roles, std::size_t limit) {
  return symbol_occurrences(conn, std::vector<std::string>{std::string(symbol)}, roles, limit);
}

OccurrencePage symbol_occurrences(sqlite::Database& conn, const std::vector<std::string>& symbols,
                                  OccurrenceRoles roles, std::size_t limit) {
  OccurrencePage page;
  const std::vector<std::int64_t> ids = global_symbol_ids(conn, symbols);
  // No known symbol means no query: an empty page that is not truncated.
  if (ids.empty()) return page;
  // A chunk is listed once whatever number of symbols and roles its mentions
  // carry; a definition search skips chunks without a definition mention.
  std::string sql =
      "SELECT d.id, d.relative_path, c.occurrences FROM chunks c "
      "JOIN documents d ON d.id = c.document_id "
      "WHERE c.id IN (SELECT chunk_id FROM mentions WHERE (? = 0 OR (role & ?) <> 0) "
      "AND symbol_id IN (?";
  // One placeholder per id; placeholders 1 and 2 are the role test, so with two ids the list reads
  // (?, ?) and binds at 3 and 4.
  for (std::size_t i = 1; i < ids.size(); ++i) sql += ", ?";
  sql += ")) ORDER BY d.relative_path, c.start_line, c.chunk_index";
  auto chunks = conn.prepare(sql);
  const bool definitions_only = roles == OccurrenceRoles::definitions;
  // With 0, `? = 0` holds and every mention qualifies; with 1 a mention needs the definition bit.
  // Reference searches are narrowed later by `wanted`.
  chunks.bind_int64(1, definitions_only ? 1 : 0);
  chunks.bind_int64(2, unpacker::SymbolRoles::DEFINITION);
  for (std::size_t i = 0; i < ids.size(); ++i) chunks.bind_int64(static_cast<int>(i + 3), ids[i]);
  // A chunk also holds occurrences of other symbols; this set keeps only the asked ones.
  const std::unordered_set<std::string> wanted_symbols(symbols.begin(), symbols.end());
  while (chunks.step()) {
    const DocumentRef document{chunks.column_int64(0), chunks.column_text(1)};
    std::vector<SymbolOccurrence> found;
    for (const auto& occ : unpacker::decode_occurrences(chunks.column_blob(2))) {
      if (!wanted_symbols.contains(occ.symbol) || !wanted(occ, roles)) continue;
      SymbolOccurrence site{document, range_from_wire(occ.range), occ.symbol_roles, std::nullopt,
                            occ.syntax_kind};
      if (!occ.enclosing_range.empty()) site.enclosing = range_from_wire(occ.enclosing_range);
      found.push_back(std::move(site));
    }
    // Sorted within each chunk; order across chunks comes from the SQL ordering by path, chunk
    // start line and chunk index.
    std::stable_sort(found.begin(), found.end(), comes_before);
    for (auto& site : found) {
      // Checked before each push, so truncated is set only when one more occurrence exists; with
      // limit 0 the first match sets it. Returning here leaves later chunks undecoded.
      if (page.occurrences.size() == limit) {
        page.truncated = true;
        return page;
      }
      page.occurrences.push_back(std::move(site));
    }
  }
  return page;
}

std::vector<SymbolOccurrence> document_occurrences(sqlite::Database& conn,
                                                   const DocumentRef& document,
                                                   std::string_view symbol) {
  std::vector<SymbolOccurrence> found;
  for (const auto& occ :
       occurrences_in_lines(conn, document.id, 0, std::numeric_limits<std::int32_t>::max())) {
    if (occ.symbol != symbol) continue;
    SymbolOccurrence site{document, range_from_wire(occ.range), occ.symbol_roles, std::nullopt,
                          occ.syntax_kind};
    if (!occ.enclosing_range.empty()) site.enclosing = range_from_wire(occ.enclosing_range);
    found.push_back(std::move(site));
  }
  std::stable_sort(found.begin(), found.end(), comes_before);
  return found;
}

}  // namespace dravik::query
