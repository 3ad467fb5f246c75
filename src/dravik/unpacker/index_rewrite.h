// The step between a SCIP indexer and `scip expt-convert`: the index file
// the indexer wrote is decoded, mended by the repairs of index_repair.h, and
// written back in place when anything changed, so the converter accepts
// what it would otherwise refuse. Runs on the caller's thread; the file
// belongs to the caller for the duration of the call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "dravik/base/error.h"

namespace dravik::unpacker {

// The index file cannot be read, decoded or written back.
DRAVIK_ERROR_KIND(ScipIndexError, Error);

struct IndexRewriteReport {
  std::size_t symbols_added = 0;      // SymbolInformation given to defined symbols
  std::size_t documents_dropped = 0;  // documents outside `documents`, and repeats
  std::size_t imports_marked = 0;     // references given the Import role
  std::size_t supertypes_added = 0;   // relationships to declared supertypes

  bool operator==(const IndexRewriteReport&) const = default;
};

// A stretch of a document in SCIP's terms: 0-based lines, characters within
// a line, the end exclusive.
struct TextRange {
  std::int32_t start_line = 0;
  std::int32_t start_character = 0;
  std::int32_t end_line = 0;
  std::int32_t end_character = 0;

  bool operator==(const TextRange&) const = default;
};

// The import statements of the document at a relative path; empty when the
// caller knows of none. Indexers do not all give the occurrences of an
// import statement the Import role; the rewrite gives it to them.
using ImportStatements = std::function<std::vector<TextRange>(const std::string& relative_path)>;

// A type declared with the types it extends, by the ranges of their names
// (the name of `interface A extends B, ns.C<T>`: A; of its supertypes: B
// and C). Columns count as the indexer counts them.
struct DeclaredSupertypes {
  TextRange name;
  std::vector<TextRange> supertypes;

  bool operator==(const DeclaredSupertypes&) const = default;
};

// The declarations of the document at a relative path whose supertypes the
// indexer may leave out (scip-typescript records what a class implements
// or extends, not what an interface extends); empty when the caller knows
// of none.
using DeclaredSupertypesOf =
    std::function<std::vector<DeclaredSupertypes>(const std::string& relative_path)>;

// Rewrites the SCIP index at `path`: when `documents` is given, only the
// documents whose relative path it holds are kept (detail::keep_only_documents),
// then the kept ones are repaired, and when `imports` is given the
// references inside their import statements are marked as imports
// (detail::mark_import_occurrences), and when `supertypes` is given the
// types they declare get their supertypes as relationships
// (detail::add_declared_supertypes). An index that needs no change is left
// untouched, byte for byte; a changed one replaces the file through a
// temporary sibling and a rename. Throws ScipIndexError "cannot rewrite the
// SCIP index <path>: <why>".
IndexRewriteReport rewrite_scip_index(
    const std::filesystem::path& path,
    const std::optional<std::unordered_set<std::string>>& documents = std::nullopt,
    const ImportStatements& imports = {}, const DeclaredSupertypesOf& supertypes = {});

}  // namespace dravik::unpacker
