// GET /api/repos/{slug}: one repository's row with its snapshot files, its
// capabilities, its graph neighbours and its log path.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <vector>

#include "dravik/config/config.h"
#include "dravik/dashboard/dashboard_api.h"
#include "dravik/dashboard/graph_view.h"
#include "dravik/jobs/run_logs.h"
#include "dravik/keeper/snapshot_pointer.h"
#include "dravik/server/tool_server.h"
#include "dravik/server/unsearched_files.h"

namespace dravik::dashboard {
namespace {

namespace fs = std::filesystem;

struct SnapshotFile {
  std::string name;
  std::int64_t bytes = 0;
  double mtime = 0;
};

// The live database's name, or nullopt when the pointer cannot be read.
std::optional<std::string> live_name(const std::string& slug) {
  try {
    return keeper::read_pointer(config::data_dir().string(), config::PROJECT, slug, config::BRANCH);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The snapshot files of `dir`, newest first. A file retired by an index run
// while it is listed is left out.
std::vector<SnapshotFile> snapshot_files(const fs::path& dir) {
  std::vector<SnapshotFile> files;
  std::error_code error;
  fs::directory_iterator it(dir, error);
  for (; !error && it != fs::directory_iterator(); it.increment(error)) {
    std::string name = it->path().filename().string();
    if (!keeper::matches_snapshot_pattern(name)) continue;
    struct stat info {};
    if (::stat(it->path().c_str(), &info) != 0) continue;
    files.push_back({name, static_cast<std::int64_t>(info.st_size),
                     static_cast<double>(info.st_mtim.tv_sec) + info.st_mtim.tv_nsec / 1e9});
  }
  std::stable_sort(files.begin(), files.end(),
                   [](const auto& a, const auto& b) { return a.mtime > b.mtime; });
  return files;
}

std::string label_part(const Json& value) {
  return value.is_string() ? value.get<std::string>() : json::dump(value);
}

// {"packages", "dependsOn", "dependedOnBy"}: the labels ("<repo>:<name>")
// of `slug`'s own packages, of the packages they depend on, and of those
// that depend on them; each sorted by code point without duplicates.
Json neighbours(const std::string& slug) {
  auto [nodes, edges] = graph_edges();
  std::set<Json> own;
  std::set<std::string> packages;
  std::map<Json, std::string> labels;
  for (const Json& node : nodes) {
    labels[node["id"]] = label_part(node["repo"]) + ":" + label_part(node["name"]);
    if (node["repo"] == slug) {
      own.insert(node["id"]);
      packages.insert(labels[node["id"]]);
    }
  }
  auto label_of = [&](const Json& id) {
    auto found = labels.find(id);
    if (found == labels.end()) {
      throw RuntimeError("the package graph has an edge to the unknown package " + json::dump(id));
    }
    return found->second;
  };
  std::set<std::string> depends_on, depended_on_by;
  for (const Json& edge : edges) {
    if (own.contains(edge["from"])) depends_on.insert(label_of(edge["to"]));
    if (own.contains(edge["to"])) depended_on_by.insert(label_of(edge["from"]));
  }
  return {{"packages", packages}, {"dependsOn", depends_on}, {"dependedOnBy", depended_on_by}};
}

}  // namespace

HandlerResult DashboardApi::repo_detail(const std::string& slug, const QueryMap&,
                                        const Json&) const {
  const registry::RegisteredRepo entry = repo_entry_or_404(slug);
  // Read once for the row and the capabilities (it asks git for HEAD); a
  // status that cannot be read fails the request.
  const server::IndexStatus status = tools_->service().get_index_status(slug, entry.path);
  Json detail = repo_row(entry, status);

  const std::optional<std::string> live = live_name(slug);
  Json snapshots = Json::array();
  for (const SnapshotFile& file : snapshot_files(config::index_dir(slug))) {
    snapshots.push_back({{"name", file.name},
                         {"bytes", file.bytes},
                         {"mtime", file.mtime},
                         {"current", live && *live == file.name}});
  }
  detail["snapshots"] = std::move(snapshots);
  detail["capabilities"] = tools_->get_index_status(slug, status);
  if (status.indexed) {
    server::add_recorded_unsearched_files(slug, std::nullopt, detail["capabilities"]);
  }
  detail["graph"] = neighbours(slug);
  try {
    detail["logPath"] = config::index_log(slug).string();
    detail["logRuns"] = jobs::kept_run_logs(slug);
  } catch (const std::exception&) {
    detail["logPath"] = nullptr;
    detail["logRuns"] = Json::array();
  }
  return {200, std::move(detail)};
}

}  // namespace dravik::dashboard
