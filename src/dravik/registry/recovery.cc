#include "dravik/registry/recovery.h"

namespace dravik::registry {

std::string origin_of(const RegisteredRepo& row) {
  if (row.status_origin && !row.status_origin->empty()) return *row.status_origin;
  if (row.status == DEGRADED_STATUS) return "scip-" + row.scip_state.value_or("unknown");
  if (row.status == PARTIAL_STATUS) return "partial-index";
  if (row.status == text(RunStatus::failed)) return std::string(ORIGIN_FAILED_HARD);
  return "none";
}

std::optional<std::string> recovery_for(const RegisteredRepo& row) {
  if (row.status == text(RunStatus::failed)) {
    return "fix the cause above, then run: dravik reindex " + row.slug;
  }
  if (row.status == DEGRADED_STATUS) {
    if (row.scip_state == text(ScipState::unavailable)) {
      return "install the SCIP tools with setup.sh, then run: dravik reindex " + row.slug +
             " --scip";
    }
    return "retry SCIP with: dravik reindex " + row.slug + " --scip";
  }
  return std::nullopt;
}

}  // namespace dravik::registry
