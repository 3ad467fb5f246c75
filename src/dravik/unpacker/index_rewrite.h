// The step between a SCIP indexer and `scip expt-convert`: the index file
// the indexer wrote is decoded, mended by the repairs of index_repair.h, and
// written back in place when anything changed, so the converter accepts
// what it would otherwise refuse. Runs on the caller's thread; the file
// belongs to the caller for the duration of the call.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_set>

#include "dravik/base/error.h"

namespace dravik::unpacker {

// The index file cannot be read, decoded or written back.
DRAVIK_ERROR_KIND(ScipIndexError, Error);

struct IndexRewriteReport {
  std::size_t symbols_added = 0;      // SymbolInformation given to defined symbols
  std::size_t documents_dropped = 0;  // documents outside `documents`

  bool operator==(const IndexRewriteReport&) const = default;
};

// Rewrites the SCIP index at `path`: when `documents` is given, only the
// documents whose relative path it holds are kept (detail::keep_only_documents),
// then the kept ones are repaired. An index that needs no change is left
// untouched, byte for byte; a changed one replaces the file through a
// temporary sibling and a rename. Throws ScipIndexError "cannot rewrite the
// SCIP index <path>: <why>".
IndexRewriteReport rewrite_scip_index(
    const std::filesystem::path& path,
    const std::optional<std::unordered_set<std::string>>& documents = std::nullopt);

}  // namespace dravik::unpacker
