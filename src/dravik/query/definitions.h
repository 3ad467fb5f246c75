// Where the converted SCIP database says symbols are defined: the
// definitions of one document (its outline), the extents recorded for a
// symbol's definitions, and the innermost definition around a position.
//
// Reads through the caller's connection only and keeps nothing; database
// errors and OccurrenceDecodeError propagate.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dravik/base/sqlite.h"
#include "dravik/query/occurrences.h"
#include "dravik/query/source_range.h"

namespace dravik::query {

// One definition in a document: the defined name's range and, when the
// indexer recorded it, the extent of the whole definition.
struct DocumentDefinition {
  std::string symbol;
  SourceRange range;
  std::optional<SourceRange> enclosing;

  bool operator==(const DocumentDefinition&) const = default;
};

// The definitions of global symbols (local ones left out) in `document`, in
// source order; a symbol defined twice in one place is listed once.
std::vector<DocumentDefinition> document_definitions(sqlite::Database& conn, std::int64_t document);

// Orders the definition occurrences of one symbol as answers list them:
// those in the code before those in stubs (symbols::is_stub_path), and
// within each, those that bear a body before declarations without one
// (symbols::bears_body: the recorded extent ends on a later line than the
// name), each group keeping its order.
void order_definitions(std::vector<SymbolOccurrence>::iterator first,
                       std::vector<SymbolOccurrence>::iterator last);

// The definition occurrences of `symbol` (an exact symbol string), at most
// `limit` of them, in order_definitions' order, each group by document path
// and position.
OccurrencePage symbol_definitions(sqlite::Database& conn, std::string_view symbol,
                                  std::size_t limit);

// The definition of `symbol` that symbol_definitions lists first (of at
// most 100); nullopt when the documents hold none.
std::optional<SymbolOccurrence> first_definition(sqlite::Database& conn, std::string_view symbol);

// The extent of one definition of `symbol`.
struct DefinitionExtent {
  DocumentRef document;
  std::string symbol;
  SourceRange range;

  bool operator==(const DefinitionExtent&) const = default;
};

// Every recorded extent of `symbol`'s definitions, by document path and
// position.
std::vector<DefinitionExtent> definition_extents(sqlite::Database& conn, std::string_view symbol);

// The smallest recorded definition extent of `document` that contains the
// position (line, character); nullopt when none does (code at the top of a
// module whose indexer records no extent for it).
std::optional<DefinitionExtent> innermost_definition(sqlite::Database& conn,
                                                     const DocumentRef& document, std::int32_t line,
                                                     std::int32_t character);

// Every recorded definition extent of `document`, and the smallest of
// `extents` that contains the position (as innermost_definition, for many
// positions of one document).
std::vector<DefinitionExtent> document_extents(sqlite::Database& conn, const DocumentRef& document);
std::optional<DefinitionExtent> innermost_extent(const std::vector<DefinitionExtent>& extents,
                                                 std::int32_t line, std::int32_t character);

// The path of a document that holds a definition of `symbol` (the first by
// path), without decoding any occurrence; nullopt when none does.
std::optional<std::string> definition_path(sqlite::Database& conn, std::string_view symbol);

}  // namespace dravik::query
