// What the status answers say about a repository's semantic search: whether
// it can answer (a vector table with rows, and the semantic component
// installed), over how many rows (chunks), how many of them the model cut at
// its token limit and which model made them. The table's own facts are read
// from its rows file and its summary (semantic/table_summary.h); no model
// and no plugin is loaded.
//
// Reads the file system afresh on each call; thread-safe.
#pragma once

#include <filesystem>
#include <string_view>

#include "dravik/base/json.h"

namespace dravik::server {

// {"available", "rows"} of `slug`'s vector table, then "truncated" (null
// when not counted) and "model" when the table has a summary, and "note"
// saying why it is not available.
Json semantic_status(std::string_view slug, const std::filesystem::path& data_root);

}  // namespace dravik::server
