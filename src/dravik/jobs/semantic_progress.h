// The semantic progress record: how far the run that embeds a repository's
// chunks has come, for the readers that tell the semantic side (status,
// getIndexStatus, the dashboard).
//
// The run that holds the embedding lock (jobs/build_lock.h) writes
// config::semantic_progress_file() as it embeds (replaced whole, by rename,
// so a reader never sees half a record) and removes it when embedding ends.
// A record counts only while the embedding lock is held by the process that
// wrote it: a run killed with -9 leaves its file behind, and a reader then
// takes it for what it is, gone; the next holder of the lock sweeps what
// such a run left.
//
// Beside it, the semantic failure record: why the last semantic run failed,
// kept until a run succeeds, so that every reader can tell why the semantic
// side is absent or behind. All functions are thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dravik/base/clock.h"
#include "dravik/config/config.h"

namespace dravik::jobs {

struct SemanticProgress {
  std::string commit;  // the snapshot commit whose chunks are embedded
  std::int64_t pid = 0;
  // The rows of the table under way that have their vector, of all it will
  // hold: a partial table's coverage counts against the same total.
  std::int64_t chunks_done = 0;
  std::int64_t chunks_total = 0;
  double chunks_per_second = 0;        // contents embedded; 0 until measured
  std::optional<double> seconds_left;  // as of `written_at`
  Timestamp written_at{};              // when the writer measured

  bool operator==(const SemanticProgress&) const = default;
};

// Replaces the record of `slug`. Throws OsError when it cannot.
void write_semantic_progress(std::string_view slug, const config::Root& root,
                             const SemanticProgress& progress);
// Removes the record of `slug`, if any; never fails.
void clear_semantic_progress(std::string_view slug, const config::Root& root);
// The record of a run that still holds the embedding lock of `slug`, its
// time left counted down to `now` (the writer writes after each slice, and
// not while it writes the table or prepares for a newer snapshot); nullopt
// when there is none, it is unreadable, or its writer is gone.
std::optional<SemanticProgress> running_semantic_progress(std::string_view slug,
                                                          const config::Root& root,
                                                          Timestamp now = clock::now());
// Removes the temporary files a killed writer of the record left.
// REQUIRES: the caller holds the embedding lock of `slug`.
void sweep_semantic_progress_temporaries(std::string_view slug, const config::Root& root);

struct SemanticFailure {
  std::string reason;  // the failure's message, as the run printed it
  std::string at;      // when, in ISO 8601 UTC

  bool operator==(const SemanticFailure&) const = default;
};

// Records why the semantic run of `slug` failed, stamped now; a record that
// cannot be written is left out (the run's warning still said it).
void record_semantic_failure(std::string_view slug, const config::Root& root,
                             const std::string& reason);
// Removes the record once a semantic run succeeded; never fails.
void clear_semantic_failure(std::string_view slug, const config::Root& root);
// The recorded failure; nullopt when there is none or it is unreadable.
std::optional<SemanticFailure> last_semantic_failure(std::string_view slug,
                                                     const config::Root& root);

// "about 25 min left", "about 40 s left", "about 2 h 5 min left".
std::string time_left_text(double seconds);

}  // namespace dravik::jobs
