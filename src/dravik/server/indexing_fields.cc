/*
 * Turns a derived job state and the slug's launch record into the tool layer's "indexing" member,
 * which is null when there is no state.
 */
#include "dravik/server/indexing_fields.h"

#include "dravik/base/clock.h"
#include "dravik/jobs/launch_record.h"
#include "dravik/server/tool_json.h"

namespace dravik::server {

Json indexing_fields(std::string_view slug, const std::optional<jobs::JobState>& state,
                     const config::Root& root) {
  Json fields = Json::object();
  if (!state) {
    fields["indexing"] = nullptr;
    return fields;
  }
  // The launch record is read only when a state exists; without a record startedAt is null.
  auto record = jobs::read_launch_record(slug, root);
  fields["indexing"] = {
      {"state", state->state},
      {"pid", or_null(state->pid)},
      {"exitCode", or_null(state->exit_code)},
      {"log", or_null(state->log)},
      {"startedAt", record ? Json(clock::isoformat(record->started_at)) : Json(nullptr)},
  };
  return fields;
}

}  // namespace dravik::server
