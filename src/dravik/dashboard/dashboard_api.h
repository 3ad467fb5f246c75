// DashboardApi: the dashboard's JSON API. A route table from request paths
// to handlers, the dispatcher that turns one request into a status and a
// JSON object, and the handlers: the views, the cross-engine search, the agent
// tools and the operator actions (index, reindex, forget).
//
// Handlers take the parsed query and the JSON body and return a status with
// a JSON object; they fail by throwing DashboardError (its status and
// message become the reply) or any other exception (500). dispatch() never
// throws.
//
// Every handler reads afresh: the registry (opened read-only for one read
// and closed at once, and never created), the tool server's status, the
// logs, the source files and the stores; nothing is cached between
// requests. Repository values from a path reach the file system only after
// the registry has them.
//
// Thread-safety: one DashboardApi serves every connection thread at once.
// The route table is written only by the constructor; handlers share no
// mutable state (the tool server and the semantic gate are thread-safe).
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "dravik/base/json.h"
#include "dravik/dashboard/target.h"
#include "dravik/registry/registered_repo.h"
#include "dravik/registry/registry.h"
#include "dravik/server/index_status.h"

namespace dravik::server {
class SemanticGate;
class ToolServer;
}  // namespace dravik::server

namespace dravik::dashboard {

using HandlerResult = std::pair<int, Json>;

// The most log bytes one log answer carries.
inline constexpr std::int64_t LOG_CHUNK = 64000;
// What one source answer carries at most: lines, bytes of line text, and
// bytes of one line (a longer line is cut on a character boundary).
inline constexpr std::int64_t SOURCE_MAX_LINES = 5000;
inline constexpr std::int64_t SOURCE_MAX_BYTES = 4 * 1024 * 1024;
inline constexpr std::int64_t SOURCE_MAX_LINE_BYTES = 64 * 1024;

// True when `slug` is a name that the slug rule leaves unchanged: a name a
// registered repository can have, safe as one path component.
bool slug_rule_holds(const std::string& slug);

class DashboardApi {
 public:
  // Semantic calls go through `gate`, which must outlive the API.
  DashboardApi(std::shared_ptr<server::ToolServer> tools, server::SemanticGate& gate);
  DashboardApi(const DashboardApi&) = delete;
  DashboardApi& operator=(const DashboardApi&) = delete;

  // Routes one request: `path` is percent-decoded, without its query. A
  // request whose path, query or body holds a NUL character anywhere is
  // refused (400) before any route is looked up. A DashboardError becomes (its status, {"error":
  // message}); any other failure (500, {"error": message}) and one line on standard error:
  // "dashboard: <method> <path>: <kind>: <message>".
  HandlerResult dispatch(std::string_view method, const std::string& path, const QueryMap& query,
                         const Json& body) const;

  // What the agent protocol's endpoint shares with the API.
  const std::shared_ptr<server::ToolServer>& tool_server() const { return tools_; }
  server::SemanticGate& semantic_gate() const { return gate_; }

 private:
  using Handler = std::function<HandlerResult(const QueryMap&, const Json&)>;
  struct Route {
    Handler handler;
    std::string_view method;  // every route accepts exactly one method
  };
  // The per-repository routes: a fourth path segment ("" for the detail)
  // with its method and handler member.
  using RepoHandler = HandlerResult (DashboardApi::*)(const std::string&, const QueryMap&,
                                                      const Json&) const;
  struct RepoRoute {
    std::string_view segment;
    std::string_view method;
    RepoHandler handler;
  };

  void add(std::string path, std::string_view method, Handler handler);
  // Throws DashboardError 404 "not found: <path>" when nothing matches.
  Route route(const std::string& path) const;
  std::optional<Route> resolve_dynamic(const std::string& path) const;

  // Accessors of the registry file: whether it exists, and a read-only
  // handle on it for one read.
  static bool registry_exists();
  static registry::Registry open_registry();
  // The registry row of `slug`; DashboardError 404 "no such repo: <slug>"
  // when there is none (a slug that no registered name could have is not
  // looked up).
  registry::RegisteredRepo repo_entry_or_404(const std::string& slug) const;

  HandlerResult overview(const QueryMap& query, const Json& body) const;
  HandlerResult repos(const QueryMap& query, const Json& body) const;
  // The row of `entry` in the repository list; `status` is its index
  // status, nullopt when it cannot be read.
  Json repo_row(const registry::RegisteredRepo& entry,
                const std::optional<server::IndexStatus>& status) const;
  HandlerResult graph(const QueryMap& query, const Json& body) const;
  HandlerResult repo_detail(const std::string& slug, const QueryMap& query, const Json& body) const;
  HandlerResult log_tail(const std::string& slug, const QueryMap& query, const Json& body) const;
  HandlerResult source_slice(const std::string& slug, const QueryMap& query,
                             const Json& body) const;
  HandlerResult search(const QueryMap& query, const Json& body) const;
  // The semantic leg of a search: runs on the semantic worker.
  Json semantic_leg(const std::string& repo, const std::string& query) const;
  HandlerResult tool_catalog(const QueryMap& query, const Json& body) const;
  // Runs the agent tool `name` with the body's members as its arguments.
  HandlerResult tool_invoke(const std::string& name, const QueryMap& query, const Json& body) const;
  HandlerResult index_action(const QueryMap& query, const Json& body) const;
  HandlerResult reindex_action(const std::string& slug, const QueryMap& query,
                               const Json& body) const;
  HandlerResult forget_action(const std::string& slug, const QueryMap& query,
                              const Json& body) const;
  HandlerResult spawn_or_error(const std::string& path, std::optional<bool> semantic,
                               std::optional<bool> scip) const;

  static const RepoRoute kRepoRoutes[];

  const std::shared_ptr<server::ToolServer> tools_;
  server::SemanticGate& gate_;
  std::map<std::string, Route, std::less<>> routes_;
};

}  // namespace dravik::dashboard
