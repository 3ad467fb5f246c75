// The semantic progress record: how far the run that embeds a repository's
// chunks has come, for the readers that tell the semantic side (status,
// getIndexStatus, the dashboard).
//
// The run that holds the build lock writes config::semantic_progress_file()
// as it embeds (replaced whole, by rename, so a reader never sees half a
// record) and removes it when embedding ends. A record counts only while the
// build lock is held by the process that wrote it: a run killed with -9
// leaves its file behind, and a reader then takes it for what it is, gone.
// All functions are thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dravik/config/config.h"

namespace dravik::jobs {

struct SemanticProgress {
  std::string commit;  // the snapshot commit whose chunks are embedded
  std::int64_t pid = 0;
  std::int64_t chunks_done = 0;
  std::int64_t chunks_total = 0;  // contents to embed in this run
  double chunks_per_second = 0;   // 0 until measured
  std::optional<double> seconds_left;

  bool operator==(const SemanticProgress&) const = default;
};

// Replaces the record of `slug`. Throws OsError when it cannot.
void write_semantic_progress(std::string_view slug, const config::Root& root,
                             const SemanticProgress& progress);
// Removes the record of `slug`, if any; never fails.
void clear_semantic_progress(std::string_view slug, const config::Root& root);
// The record of a run that still holds the build lock of `slug`; nullopt
// when there is none, it is unreadable, or its writer is gone.
std::optional<SemanticProgress> running_semantic_progress(std::string_view slug,
                                                          const config::Root& root);

// "about 25 min left", "about 40 s left", "about 2 h 5 min left".
std::string time_left_text(double seconds);

}  // namespace dravik::jobs
