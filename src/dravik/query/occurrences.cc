#include "dravik/query/occurrences.h"

#include <algorithm>
#include <tuple>

#include "dravik/unpacker/decode_occurrences.h"
#include "dravik/unpacker/symbol_roles.h"

namespace dravik::query {
namespace {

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
      return !occ.is_definition();
  }
  return false;
}

// The row id of the global symbol `symbol`, or nullopt.
std::optional<std::int64_t> global_symbol_id(sqlite::Database& conn, std::string_view symbol) {
  auto row = conn.prepare("SELECT id FROM global_symbols WHERE symbol = ?");
  row.bind_all(symbol);
  if (!row.step()) return std::nullopt;
  return row.column_int64(0);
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
  OccurrencePage page;
  const std::optional<std::int64_t> id = global_symbol_id(conn, symbol);
  if (!id) return page;
  // A chunk is listed once whatever number of roles its mentions carry; a
  // definition search skips chunks without a definition mention.
  auto chunks = conn.prepare(
      "SELECT d.id, d.relative_path, c.occurrences FROM chunks c "
      "JOIN documents d ON d.id = c.document_id "
      "WHERE c.id IN (SELECT chunk_id FROM mentions WHERE symbol_id = ? AND (? = 0 OR (role & ?) "
      "<> 0)) "
      "ORDER BY d.relative_path, c.start_line, c.chunk_index");
  const bool definitions_only = roles == OccurrenceRoles::definitions;
  chunks.bind_all(*id, definitions_only ? 1 : 0, unpacker::SymbolRoles::DEFINITION);
  while (chunks.step()) {
    const DocumentRef document{chunks.column_int64(0), chunks.column_text(1)};
    std::vector<SymbolOccurrence> found;
    for (const auto& occ : unpacker::decode_occurrences(chunks.column_blob(2))) {
      if (occ.symbol != symbol || !wanted(occ, roles)) continue;
      SymbolOccurrence site{document, range_from_wire(occ.range), occ.symbol_roles, std::nullopt};
      if (!occ.enclosing_range.empty()) site.enclosing = range_from_wire(occ.enclosing_range);
      found.push_back(std::move(site));
    }
    std::stable_sort(found.begin(), found.end(), comes_before);
    for (auto& site : found) {
      if (page.occurrences.size() == limit) {
        page.truncated = true;
        return page;
      }
      page.occurrences.push_back(std::move(site));
    }
  }
  return page;
}

}  // namespace dravik::query
