// One registered repository as the registry stores it, and the status
// vocabulary of its row.
//
// A row is written by indexing runs (the "indexing" announcement, the final
// status, failure rows) and read by list, status and the dashboard. Plain
// values: copy freely, no thread-safety concerns.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dravik/base/clock.h"

namespace dravik::registry {

// Final statuses besides "indexed"; "indexing" and "failed" are literal.
// Published, with syntax gaps or with SCIP data that has no positions.
inline constexpr std::string_view PARTIAL_STATUS = "partial";
// Published, but the enabled SCIP attempt failed, was unavailable or was
// skipped because it failed before at the same commit.
inline constexpr std::string_view DEGRADED_STATUS = "degraded";
// Origin of a row written by record_failure for a run that failed hard.
inline constexpr std::string_view ORIGIN_FAILED_HARD = "failed-hard";
// Language of a repository without a SCIP language.
inline constexpr std::string_view UNKNOWN_LANGUAGE = "unknown";

// A run's SCIP stage as the registry keeps it.
struct ScipStageFields {
  std::string state{};  // "available", "failed", "unavailable", "unsupported", "disabled"
  std::optional<std::string> failure_reason{};
  std::optional<std::string> failure_stderr{};  // the whole failure text
  std::optional<std::string> failed_at_sha{};

  bool operator==(const ScipStageFields&) const = default;
};

struct RegisteredRepo {
  std::string slug{};
  std::string path{};
  std::string language{};
  std::string status{};
  std::optional<std::string> commit_sha{};
  Timestamp last_indexed{};  // when a run last wrote the row
  bool scip_enabled = true;
  std::optional<std::string> scip_state{};
  std::optional<std::string> scip_failure_reason{};
  std::optional<std::string> scip_failure_stderr{};
  std::optional<std::string> scip_failed_at_sha{};
  std::optional<Timestamp> semantic_indexed_at{};
  bool semantic_declined = false;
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

}  // namespace dravik::registry
