// Reading the occurrences that a converted SCIP database keeps per chunk of
// a document: all of one document, those of some lines, and those of one
// symbol across the index.
//
// Every function reads through the caller's connection only, keeps nothing,
// and lets database errors and OccurrenceDecodeError (an undecodable
// payload; never turned into an empty answer) propagate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dravik/base/sqlite.h"
#include "dravik/query/source_range.h"
#include "dravik/unpacker/scip_occurrence.h"

namespace dravik::query {

// The document stored under `path` (compared exactly), or nullopt.
std::optional<DocumentRef> find_document(sqlite::Database& conn, std::string_view path);

// The occurrences of the chunks of `document` that overlap the lines
// [first_line, last_line], chunk after chunk.
std::vector<unpacker::ScipOccurrence> occurrences_in_lines(sqlite::Database& conn,
                                                           std::int64_t document,
                                                           std::int32_t first_line,
                                                           std::int32_t last_line);

// One occurrence of a symbol, placed in its document.
struct SymbolOccurrence {
  DocumentRef document;
  SourceRange range;
  std::int32_t roles = 0;
  std::optional<SourceRange> enclosing;  // the definition's extent, when given
  std::int32_t syntax_kind = 0;          // unpacker::SyntaxKinds; 0 when unspecified

  bool is_definition() const;
  bool operator==(const SymbolOccurrence&) const = default;
};

enum class OccurrenceRoles { all, definitions, references };

struct OccurrencePage {
  std::vector<SymbolOccurrence> occurrences;
  bool truncated = false;  // further occurrences exist beyond the limit
};

// The occurrences of `symbol` (an exact symbol string) of the chosen roles,
// ordered by document path and position, at most `limit` of them. Chunks
// are decoded only until the page is full.
OccurrencePage symbol_occurrences(sqlite::Database& conn, std::string_view symbol,
                                  OccurrenceRoles roles, std::size_t limit);
// The same for the occurrences of any of `symbols`, in one order.
OccurrencePage symbol_occurrences(sqlite::Database& conn, const std::vector<std::string>& symbols,
                                  OccurrenceRoles roles, std::size_t limit);

// The occurrences of `symbol` in `document` alone, by position: all that a
// symbol local to one document ("local 12") has.
std::vector<SymbolOccurrence> document_occurrences(sqlite::Database& conn,
                                                   const DocumentRef& document,
                                                   std::string_view symbol);

}  // namespace dravik::query
