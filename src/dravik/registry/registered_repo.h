// One registered repository as the registry stores it, and the status
// vocabulary of its row.
//
// A row is written by indexing runs (the "indexing" announcement, the final
// status, failure rows) and read by list, status and the dashboard. Runs
// write states as enums; a row read back holds the stored texts as they are
// (rows of older releases may hold texts the enums no longer name, such as
// the status "search-only"). Plain values: copy freely, no thread-safety
// concerns.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dravik/base/clock.h"

namespace dravik::registry {

// What the last run of a repository left, stored as its text().
enum class RunStatus {
  indexing,     // a run has announced itself
  indexed,      // published cleanly
  partial,      // published, with syntax gaps or with SCIP data that has no positions
  degraded,     // published, but the enabled SCIP attempt failed, was unavailable
                // or was skipped because it failed before at the same commit
  failed,       // the run failed; nothing new was published
  interrupted,  // the run was stopped (Ctrl-C, kill) before it ended; the
                // snapshot that was live before it stays live
};
constexpr std::string_view text(RunStatus status) {
  switch (status) {
    case RunStatus::indexing:
      return "indexing";
    case RunStatus::indexed:
      return "indexed";
    case RunStatus::partial:
      return "partial";
    case RunStatus::degraded:
      return "degraded";
    case RunStatus::failed:
      return "failed";
    case RunStatus::interrupted:
      return "interrupted";
  }
  return "";
}

// The stored texts of the two published statuses that are not clean.
inline constexpr std::string_view PARTIAL_STATUS = text(RunStatus::partial);
inline constexpr std::string_view DEGRADED_STATUS = text(RunStatus::degraded);

// The outcome of a run's SCIP stage, stored as its text().
enum class ScipState {
  available,    // converted and merged into the snapshot
  failed,       // the indexer or the converter failed
  unavailable,  // a SCIP program is missing or too old
  unsupported,  // the repository's language has no SCIP indexer
  disabled,     // SCIP is switched off for the repository
  pending,      // the snapshot is live without it; a run after publication brings it
};
constexpr std::string_view text(ScipState state) {
  switch (state) {
    case ScipState::available:
      return "available";
    case ScipState::failed:
      return "failed";
    case ScipState::unavailable:
      return "unavailable";
    case ScipState::unsupported:
      return "unsupported";
    case ScipState::disabled:
      return "disabled";
    case ScipState::pending:
      return "pending";
  }
  return "";
}

// Origin of a row written by record_failure for a run that failed hard.
inline constexpr std::string_view ORIGIN_FAILED_HARD = "failed-hard";
// Status reason of a row marked RunStatus::interrupted.
inline constexpr std::string_view INTERRUPTED_REASON =
    "the run was interrupted before it finished; the snapshot live before it stays live";
// Language of a repository without a SCIP language.
inline constexpr std::string_view UNKNOWN_LANGUAGE = "unknown";

// A run's SCIP stage as the registry keeps it.
struct ScipStageFields {
  ScipState state = ScipState::available;
  std::optional<std::string> failure_reason{};
  std::optional<std::string> failure_stderr{};  // the whole failure text
  std::optional<std::string> failed_at_sha{};

  bool operator==(const ScipStageFields&) const = default;
};

struct RegisteredRepo {
  std::string slug{};
  std::string path{};
  std::string language{};
  std::string status{};  // a RunStatus text, as stored
  std::optional<std::string> commit_sha{};
  Timestamp last_indexed{};  // when a run last wrote the row
  bool scip_enabled = true;
  std::optional<std::string> scip_state{};  // a ScipState text, as stored
  std::optional<std::string> scip_failure_reason{};
  std::optional<std::string> scip_failure_stderr{};
  std::optional<std::string> scip_failed_at_sha{};
  std::optional<Timestamp> semantic_indexed_at{};
  bool semantic_declined = false;
  // Whether runs build the semantic table: `--no-semantic` turns it off
  // until `--semantic` turns it on again.
  bool semantic_enabled = true;
  std::vector<std::string> semantic_include{};  // path prefixes, in the order given
  std::optional<std::string> scheme_override{};
  std::optional<std::string> language_override{};
  // Who set a non-clean status (ORIGIN_FAILED_HARD for failure rows).
  std::optional<std::string> status_origin{};
  // One line naming the failure or degradation.
  std::optional<std::string> status_reason{};
  // Full error output shown by `status`: the failure text of a failed run,
  // the SCIP failure output of a degraded one.
  std::optional<std::string> status_stderr{};
  // Git-tracked files at the indexed commit; unset until a run finished.
  std::optional<std::int64_t> tracked_files{};

  bool operator==(const RegisteredRepo&) const = default;
};

// `row` as Registry::mark_interrupted leaves it: RunStatus::interrupted with
// INTERRUPTED_REASON and without origin or output; the commit and everything
// else stay.
inline RegisteredRepo marked_interrupted(RegisteredRepo row) {
  row.status = text(RunStatus::interrupted);
  row.status_reason = std::string(INTERRUPTED_REASON);
  row.status_origin.reset();
  row.status_stderr.reset();
  return row;
}

}  // namespace dravik::registry
