/*
 * Answers where symbols are defined from two parts of the converted index: the decoded occurrence
 * chunks, for defined names and their roles, and the defn_enclosing_ranges table, for the extents
 * of whole definitions. Extent queries build DefinitionExtent values, and innermost_extent chooses
 * among them in memory, so innermost_definition and document_extents plus innermost_extent give
 * the same answer; a caller with many positions in one document reads its extents once. Lists of
 * one symbol's definitions go through order_definitions before they are returned.
 */
#include "dravik/query/definitions.h"

#include <algorithm>
#include <limits>
#include <set>
#include <tuple>

#include "dravik/query/occurrences.h"
#include "dravik/symbols/definition_order.h"
#include "dravik/symbols/stub_paths.h"
#include "dravik/unpacker/symbol_roles.h"

namespace dravik::query {
namespace {

bool is_local(const std::string& symbol) { return symbol.starts_with("local "); }

SourceRange range_of_row(const sqlite::Statement& row, int first) {
  auto at = [&](int i) { return static_cast<std::int32_t>(row.column_int64(first + i)); };
  return SourceRange{at(0), at(1), at(2), at(3)};
}

// Orders extents so that an extent inside another comes after it.
auto extent_key(const SourceRange& r) {
  // Negating the ends makes the longer of two extents with the same start sort first: (3,0)-(9,0)
  // keys as (3,0,-9,0) and (3,0)-(5,0) as (3,0,-5,0), so the shorter, inner one compares greater.
  return std::make_tuple(r.start_line, r.start_character, -r.end_line, -r.end_character);
}

}  // namespace

std::vector<DocumentDefinition> document_definitions(sqlite::Database& conn,
                                                     std::int64_t document) {
  std::vector<DocumentDefinition> out;
  // Keyed by symbol and the name's start, so an occurrence repeated at one position is kept once
  // (the first decoded wins), while definitions of one symbol at different positions all stay.
  std::set<std::tuple<std::string, std::int32_t, std::int32_t>> seen;
  for (const auto& occ :
       occurrences_in_lines(conn, document, 0, std::numeric_limits<std::int32_t>::max())) {
    // Occurrences without a symbol and document-local symbols are never part of the outline.
    if (!occ.is_definition() || occ.symbol.empty() || is_local(occ.symbol)) continue;
    DocumentDefinition definition{occ.symbol, range_from_wire(occ.range), std::nullopt};
    if (!occ.enclosing_range.empty()) definition.enclosing = range_from_wire(occ.enclosing_range);
    if (!seen.emplace(occ.symbol, definition.range.start_line, definition.range.start_character)
             .second) {
      continue;
    }
    out.push_back(std::move(definition));
  }
  // Stable, so definitions of different symbols whose names start at the same position keep their
  // decoded order.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    return std::tie(a.range.start_line, a.range.start_character) <
           std::tie(b.range.start_line, b.range.start_character);
  });
  return out;
}

void order_definitions(std::vector<SymbolOccurrence>::iterator first,
                       std::vector<SymbolOccurrence>::iterator last) {
  // Two stable partitions: the later one (stub paths) becomes the main split, and the body split
  // made first survives inside each half; [stub with body, code declaration, code body] becomes
  // [stub with body, code body, code declaration], then [code body, code declaration, stub with
  // body].
  std::stable_partition(first, last, [](const SymbolOccurrence& site) {
    return symbols::bears_body(
        site.range.end_line,
        site.enclosing ? std::optional<long long>(site.enclosing->end_line) : std::nullopt);
  });
  std::stable_partition(first, last, [](const SymbolOccurrence& site) {
    return !symbols::is_stub_path(site.document.path);
  });
}

OccurrencePage symbol_definitions(sqlite::Database& conn, std::string_view symbol,
                                  std::size_t limit) {
  OccurrencePage page = symbol_occurrences(conn, symbol, OccurrenceRoles::definitions, limit);
  // The limit is applied before ordering, so only the page already chosen by path and position is
  // reordered; a body beyond the limit is never pulled in.
  order_definitions(page.occurrences.begin(), page.occurrences.end());
  return page;
}

std::optional<SymbolOccurrence> first_definition(sqlite::Database& conn, std::string_view symbol) {
  // Only the first 100 definitions by path and position are ordered, so a preferred definition
  // beyond them is not chosen.
  constexpr std::size_t kDefinitionScan = 100;
  OccurrencePage page = symbol_definitions(conn, symbol, kDefinitionScan);
  if (page.occurrences.empty()) return std::nullopt;
  return std::move(page.occurrences.front());
}

std::vector<DefinitionExtent> definition_extents(sqlite::Database& conn, std::string_view symbol) {
  // An unknown symbol makes the subquery NULL, and `= NULL` matches no row, so the answer is
  // empty.
  auto rows = conn.prepare(
      "SELECT d.id, d.relative_path, r.start_line, r.start_char, r.end_line, r.end_char "
      "FROM defn_enclosing_ranges r JOIN documents d ON d.id = r.document_id "
      "WHERE r.symbol_id = (SELECT id FROM global_symbols WHERE symbol = ?) "
      "ORDER BY d.relative_path, r.start_line, r.start_char");
  rows.bind_all(symbol);
  std::vector<DefinitionExtent> out;
  while (rows.step()) {
    // Each extent carries the asked symbol as given rather than one read back from the database.
    out.push_back(DefinitionExtent{DocumentRef{rows.column_int64(0), rows.column_text(1)},
                                   std::string(symbol), range_of_row(rows, 2)});
  }
  return out;
}

std::optional<DefinitionExtent> innermost_definition(sqlite::Database& conn,
                                                     const DocumentRef& document, std::int32_t line,
                                                     std::int32_t character) {
  auto rows = conn.prepare(
      "SELECT g.symbol, r.start_line, r.start_char, r.end_line, r.end_char "
      "FROM defn_enclosing_ranges r JOIN global_symbols g ON g.id = r.symbol_id "
      "WHERE r.document_id = ? AND r.start_line <= ? AND r.end_line >= ?");
  // The SQL filters by line only, binding the line for both bounds; the character test is left to
  // innermost_extent.
  rows.bind_all(document.id, line, line);
  std::vector<DefinitionExtent> extents;
  while (rows.step()) {
    extents.push_back(DefinitionExtent{document, rows.column_text(0), range_of_row(rows, 1)});
  }
  return innermost_extent(extents, line, character);
}

std::vector<DefinitionExtent> document_extents(sqlite::Database& conn,
                                               const DocumentRef& document) {
  auto rows = conn.prepare(
      "SELECT g.symbol, r.start_line, r.start_char, r.end_line, r.end_char "
      "FROM defn_enclosing_ranges r JOIN global_symbols g ON g.id = r.symbol_id "
      "WHERE r.document_id = ?");
  rows.bind_all(document.id);
  std::vector<DefinitionExtent> extents;
  while (rows.step()) {
    extents.push_back(DefinitionExtent{document, rows.column_text(0), range_of_row(rows, 1)});
  }
  return extents;
}

std::optional<DefinitionExtent> innermost_extent(const std::vector<DefinitionExtent>& extents,
                                                 std::int32_t line, std::int32_t character) {
  const DefinitionExtent* best = nullptr;
  for (const DefinitionExtent& extent : extents) {
    if (!extent.range.contains(line, character)) continue;
    // Keeps the greatest key: the latest start, and at the same start the earliest end. For
    // (1,0)-(20,0) and (5,4)-(8,0) around (6,2), the second wins. On an equal key the extent met
    // first stays.
    if (best && extent_key(extent.range) <= extent_key(best->range)) continue;
    best = &extent;
  }
  if (!best) return std::nullopt;
  // A copy, so the result does not point into `extents`.
  return *best;
}

std::optional<std::string> definition_path(sqlite::Database& conn, std::string_view symbol) {
  // An aggregate yields one row even with no match, holding NULL, which the check below turns into
  // nullopt; the role bit is tested on mentions, so no chunk blob is decoded.
  auto row = conn.prepare(
      "SELECT min(d.relative_path) FROM mentions m JOIN chunks c ON c.id = m.chunk_id "
      "JOIN documents d ON d.id = c.document_id "
      "WHERE m.symbol_id = (SELECT id FROM global_symbols WHERE symbol = ?) AND (m.role & ?) <> 0");
  row.bind_all(symbol, unpacker::SymbolRoles::DEFINITION);
  if (!row.step() || row.column_is_null(0)) return std::nullopt;
  return row.column_text(0);
}

}  // namespace dravik::query
