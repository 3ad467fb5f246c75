// The summary views: GET /api/overview and GET /api/repos, and the
// repository row that the detail view extends.
#include <optional>

#include "dravik/base/clock.h"
#include "dravik/base/version.h"
#include "dravik/config/config.h"
#include "dravik/dashboard/dashboard_api.h"
#include "dravik/dashboard/storage.h"
#include "dravik/foreman/abandoned_runs.h"
#include "dravik/registry/recovery.h"
#include "dravik/server/tool_json.h"
#include "dravik/server/tool_server.h"

namespace dravik::dashboard {

// Disk use is the sum of the snapshot store, zoekt and lancedb directories. zoektRunning is true
// exactly when a zoekt base URL is known. Without a registry the repo count is 0, rather than
// opening one.
HandlerResult DashboardApi::overview(const QueryMap&, const Json&) const {
  std::optional<std::string> zoekt_base = tools_->zoekt_base_url_or_none();
  std::int64_t disk = dir_bytes(config::snapshot_store_dir()) + dir_bytes(config::zoekt_dir()) +
                      dir_bytes(config::lancedb_dir());
  std::int64_t repo_count = 0;
  if (registry_exists()) repo_count = static_cast<std::int64_t>(open_registry().list().size());
  return {200, Json{{"version", build_version()},
                    {"dataDir", config::data_dir().string()},
                    {"zoektBase", server::or_null(zoekt_base)},
                    {"zoektRunning", zoekt_base.has_value()},
                    {"repos", repo_count},
                    {"diskBytes", disk}}};
}

// One row per registered repository, in registry order.
HandlerResult DashboardApi::repos(const QueryMap&, const Json&) const {
  Json rows = Json::array();
  if (registry_exists()) {
    for (const auto& entry : open_registry().list()) {
      std::optional<server::IndexStatus> status;
      try {
        status = tools_->service().get_index_status(entry.slug, entry.path);
      } catch (const std::exception&) {
        // Shown as a row without freshness.
      }
      rows.push_back(repo_row(entry, status));
    }
  }
  return {200, Json{{"repos", std::move(rows)}}};
}

// freshness stays null unless the status carries a snapshot; indexing stays null unless
// indexing_fields returns an object under "indexing".
Json DashboardApi::repo_row(const registry::RegisteredRepo& entry,
                            const std::optional<server::IndexStatus>& status) const {
  Json freshness = nullptr;
  const bool indexed = status && status->indexed;
  if (status && status->snapshot) {
    const server::SnapshotStatus& snapshot = *status->snapshot;
    freshness = {{"commit", server::or_null(snapshot.commit)},
                 {"freshness", server::freshness_value(snapshot.freshness)},
                 {"stale", snapshot.stale},
                 {"generation", server::or_null(snapshot.generation)},
                 {"publishedAt", server::or_null(snapshot.published_at)}};
    // Dirty-tree fields are merged into the same object, replacing keys of the same name.
    freshness.update(server::dirty_fields(snapshot));
  }

  Json indexing = nullptr;
  try {
    Json fields = tools_->indexing_fields(entry, indexed);
    const Json& run = fields.at("indexing");
    // A non-object value, such as null, leaves indexing null; a throw above does too.
    if (run.is_object()) indexing = run;
  } catch (const std::exception&) {
    indexing = nullptr;
  }

  // The run state above comes from the stored row, where a killed run shows
  // as "abandoned"; the status is the one the commands settle such a row to.
  const registry::RegisteredRepo shown = foreman::presented(entry);
  std::optional<std::string> semantic_at;
  // Stays null when the repository was never semantically indexed, whereas lastIndexed is always
  // formatted.
  if (entry.semantic_indexed_at) semantic_at = clock::isoformat(*entry.semantic_indexed_at);
  // status and recovery come from the presented row; every other field comes from the stored
  // entry.
  return {{"slug", entry.slug},
          {"path", entry.path},
          {"language", entry.language},
          {"status", shown.status},
          {"scipState", server::or_null(entry.scip_state)},
          {"scipEnabled", entry.scip_enabled},
          {"semanticIndexedAt", server::or_null(semantic_at)},
          {"semanticDeclined", entry.semantic_declined},
          {"semanticEnabled", entry.semantic_enabled},
          {"lastIndexed", clock::isoformat(entry.last_indexed)},
          {"freshness", std::move(freshness)},
          {"indexing", std::move(indexing)},
          {"recovery", server::or_null(registry::recovery_for(shown))},
          {"storageBytes", storage_sizes(entry.slug)}};
}

}  // namespace dravik::dashboard
