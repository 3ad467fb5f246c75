// The operator actions: POST /api/repos/index, /api/repos/{slug}/reindex
// and /api/repos/{slug}/forget. Index and reindex hand the work to the tool
// server's spawner and answer at once; forget runs here, under the
// repository's build lock, once the request repeats the slug.
#include <string>

#include "dravik/base/text.h"
#include "dravik/dashboard/action_args.h"
#include "dravik/dashboard/dashboard_api.h"
#include "dravik/dashboard/dashboard_error.h"
#include "dravik/foreman/forget.h"
#include "dravik/server/tool_server.h"

namespace dravik::dashboard {

HandlerResult DashboardApi::spawn_or_error(const std::string& path, std::optional<bool> semantic,
                                           std::optional<bool> scip) const {
  return spawn_reply(tools_->spawn_index(path, semantic, scip));
}

HandlerResult DashboardApi::index_action(const QueryMap&, const Json& body) const {
  auto path = body.find("path");
  if (path == body.end() || !path->is_string() || path->get_ref<const std::string&>().empty()) {
    throw DashboardError(400, "body must include a string 'path'");
  }
  return spawn_or_error(path->get<std::string>(), choice(body, "semantic"), choice(body, "scip"));
}

HandlerResult DashboardApi::reindex_action(const std::string& slug, const QueryMap&,
                                           const Json& body) const {
  const registry::RegisteredRepo entry = repo_entry_or_404(slug);
  return spawn_or_error(entry.path, choice(body, "semantic"), choice(body, "scip"));
}

HandlerResult DashboardApi::forget_action(const std::string& slug, const QueryMap&,
                                          const Json& body) const {
  repo_entry_or_404(slug);
  auto confirm = body.find("confirm");
  if (confirm == body.end() || !confirm->is_string() ||
      confirm->get_ref<const std::string&>() != slug) {
    throw DashboardError(400, "confirm must be the exact slug " + text::quoted(slug));
  }
  const foreman::ForgetResult result = foreman::forget_repo(slug);
  if (result.ok) return {200, Json{{"ok", true}, {"message", result.message}}};
  throw DashboardError(result.lock_held ? 409 : 400, result.message);
}

}  // namespace dravik::dashboard
