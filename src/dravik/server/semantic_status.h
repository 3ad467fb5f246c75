// What the status answers say about a repository's semantic search: whether
// it can answer (a vector table with rows, and the semantic component
// installed), over how many rows (chunks), how many of them the model cut at
// its token limit, which model made them, the semantic side's state against
// the live snapshot, and why the last semantic run failed (until one
// succeeds). The table's own facts are read from its rows file and its
// summary (semantic/table_summary.h), a run's progress and the last failure
// from their records (jobs/semantic_progress.h); no model and no plugin is
// loaded. A table whose files cannot be trusted (rows missing from
// rows.db, a matrix of the wrong size or failing the checksum recorded with
// it) is "damaged", not available, whatever its commit.
//
// Reads the file system afresh on each call (a matrix's checksum is checked
// once per process per file); thread-safe.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "dravik/base/json.h"
#include "dravik/jobs/semantic_progress.h"

namespace dravik::server {

// The semantic side is exactly one of these.
enum class SemanticSide {
  current,      // the table is of the live snapshot's commit
  in_progress,  // a run is embedding, and follows the newest snapshot
  behind,       // the table is of another commit, and no run is embedding
  absent,       // no table, and no run is embedding
};

// "current", "in progress", "behind", "absent".
std::string_view side_name(SemanticSide side);

// The side told by a table of `rows` rows built at `table_commit` (nullopt:
// not recorded), the live snapshot's commit and the record of a running
// embedding (which takes up the newest snapshot whatever commit it embeds
// now). A table whose commit is not recorded counts as current; a
// `partial` one (installed by a first embedding while it ran) never does.
SemanticSide semantic_side(std::int64_t rows, const std::optional<std::string>& table_commit,
                           const std::optional<std::string>& live_commit,
                           const std::optional<jobs::SemanticProgress>& running,
                           bool partial = false);

// {"available", "rows"} of `slug`'s vector table, "precision" ("fp32" or
// "int8") when the table records it, then "truncated" (null
// when not counted), "truncatedNote" (semantic::truncation_note()) and
// "model" when the table has a summary, "state"
// (side_name()), "tableCommit" and "snapshotCommit" (null when unknown),
// "progress" {"chunksDone", "chunksTotal", "chunksPerSecond", "secondsLeft",
// "commit"} while in progress (the rows of the table under way that have
// their vector, of all it will hold), "coverage" {"chunksEmbedded",
// "chunksTotal"} while the table is a partial one (the rows it holds, of the
// same total), "lastFailure" {"reason", "at"} while the last
// semantic run failed and none succeeded since, and "note" saying what the
// state means for an answer and, when behind or absent, how to mend it.
Json semantic_status(std::string_view slug, const std::filesystem::path& data_root);

// "the last semantic run failed: <reason> — make the model reachable, name
// another with DRAVIK_EMBEDDING_MODEL, or index with --no-semantic".
std::string failure_note(const jobs::SemanticFailure& failure);

}  // namespace dravik::server
