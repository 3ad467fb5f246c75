/*
 * Builds the API's route table and turns each request into a status and a JSON object. The
 * constructor fills routes_ with the fixed paths. dispatch first refuses NUL characters, then
 * route() tries an exact match and falls back to resolve_dynamic, which splits the path and binds
 * a tool name or repository slug into a Handler. A "repo" query parameter must name a registry row
 * before any handler runs, and every std::exception is turned into a reply here.
 */
#include "dravik/dashboard/dashboard_api.h"

#include <algorithm>
#include <iostream>
#include <vector>

#include "dravik/base/text.h"
#include "dravik/config/config.h"
#include "dravik/dashboard/dashboard_error.h"

namespace dravik::dashboard {
namespace {

// Trims leading and trailing slashes, then splits on every slash, keeping empty segments between
// doubled slashes: "/api/repos/foo/" becomes "api/repos/foo", giving ["api", "repos", "foo"]. An
// empty path, or one of slashes only, gives no segments.
std::vector<std::string> path_segments(std::string_view path) {
  size_t first = path.find_first_not_of('/');
  if (first == std::string_view::npos) return {};
  path = path.substr(first, path.find_last_not_of('/') - first + 1);
  std::vector<std::string> segments;
  size_t start = 0;
  for (;;) {
    size_t slash = path.find('/', start);
    // On the last pass slash is npos, so slash - start is huge and substr takes the rest of the
    // text.
    segments.emplace_back(path.substr(start, slash - start));
    if (slash == std::string_view::npos) return segments;
    start = slash + 1;
  }
}

bool holds_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

// Recurses through arrays and objects, checking object keys and string values; numbers, booleans
// and null cannot hold a NUL.
bool json_holds_nul(const Json& value) {
  if (value.is_string()) return holds_nul(value.get_ref<const std::string&>());
  if (!value.is_structured()) return false;
  for (const auto& item : value.items()) {
    if (holds_nul(item.key()) || json_holds_nul(item.value())) return true;
  }
  return false;
}

// Refuses a request with a NUL anywhere a handler could read it: a NUL
// would cut the text wherever it becomes a path or a program's argument.
void refuse_nul(const std::string& path, const QueryMap& query, const Json& body) {
  if (holds_nul(path)) throw DashboardError(400, "the path holds a NUL character");
  for (const auto& [name, values] : query.entries()) {
    const bool in_values = std::any_of(values.begin(), values.end(),
                                       [](const std::string& value) { return holds_nul(value); });
    if (holds_nul(name) || in_values) {
      throw DashboardError(400, "query parameter " + text::quoted(name) + " holds a NUL character");
    }
  }
  if (body.is_object()) {
    for (const auto& item : body.items()) {
      if (holds_nul(item.key()) || json_holds_nul(item.value())) {
        throw DashboardError(400,
                             "body member " + text::quoted(item.key()) + " holds a NUL character");
      }
    }
  }
}

}  // namespace

// True only when config::repo_slug returns the slug unchanged; a slug it would rewrite, or one it
// rejects with ValueError, is false.
bool slug_rule_holds(const std::string& slug) {
  try {
    return config::repo_slug(slug) == slug;
  } catch (const ValueError&) {
    return false;
  }
}

// resolve_dynamic matches the fourth path segment against these, with "" standing for a
// three-segment path: /api/repos/<slug> reaches repo_detail, /api/repos/<slug>/log reaches
// log_tail.
const DashboardApi::RepoRoute DashboardApi::kRepoRoutes[] = {
    {"", "GET", &DashboardApi::repo_detail},
    {"log", "GET", &DashboardApi::log_tail},
    {"file", "GET", &DashboardApi::source_slice},
    {"reindex", "POST", &DashboardApi::reindex_action},
    {"forget", "POST", &DashboardApi::forget_action},
};

DashboardApi::DashboardApi(std::shared_ptr<server::ToolServer> tools, server::SemanticGate& gate)
    : tools_(std::move(tools)), gate_(gate) {
  // Wraps a const member handler in a Handler that calls it on this object, so every fixed route
  // captures this.
  auto member = [this](HandlerResult (DashboardApi::*handler)(const QueryMap&, const Json&) const) {
    return [this, handler](const QueryMap& query, const Json& body) {
      return (this->*handler)(query, body);
    };
  };
  add("/api/overview", "GET", member(&DashboardApi::overview));
  add("/api/repos", "GET", member(&DashboardApi::repos));
  add("/api/graph", "GET", member(&DashboardApi::graph));
  add("/api/search", "GET", member(&DashboardApi::search));
  add("/api/tools", "GET", member(&DashboardApi::tool_catalog));
  add("/api/repos/index", "POST", member(&DashboardApi::index_action));
}

// A second add for the same path replaces the first route.
void DashboardApi::add(std::string path, std::string_view method, Handler handler) {
  routes_.insert_or_assign(std::move(path), Route{std::move(handler), method});
}

HandlerResult DashboardApi::dispatch(std::string_view method, const std::string& path,
                                     const QueryMap& query, const Json& body) const {
  try {
    // The NUL check comes before route lookup, so a NUL gives 400 even on an unknown path or with
    // a wrong method.
    refuse_nul(path, query, body);
    Route found = route(path);
    // A known path under another method is 405, not 404.
    if (method != found.method) {
      throw DashboardError(405, "method " + std::string(method) + " not allowed");
    }
    // A repository named by a parameter is one the registry holds, on
    // every route, also where the answer would not depend on it.
    if (const std::optional<std::string> repo = query.first("repo")) repo_entry_or_404(*repo);
    return found.handler(query, body);
  } catch (const DashboardError& e) {
    return {e.status(), Json{{"error", e.what()}}};
  } catch (const std::exception& e) {
    std::cerr << "dashboard: " << method << " " << path << ": " << kind_name(e) << ": " << e.what()
              << std::endl;
    return {500, Json{{"error", e.what()}}};
  }
}

DashboardApi::Route DashboardApi::route(const std::string& path) const {
  // Exact paths win over dynamic ones: /api/repos/index is found here before resolve_dynamic could
  // read "index" as a slug.
  if (auto found = routes_.find(path); found != routes_.end()) return found->second;
  if (auto dynamic = resolve_dynamic(path)) return *dynamic;
  throw DashboardError(404, "not found: " + path);
}

std::optional<DashboardApi::Route> DashboardApi::resolve_dynamic(const std::string& path) const {
  std::vector<std::string> segments = path_segments(path);
  // Only /api/tools/<name>/invoke, /api/repos/<slug> and /api/repos/<slug>/<action> can match, so
  // other lengths stop at once.
  if (segments.size() < 3 || segments.size() > 4) return std::nullopt;
  if (segments.size() == 4 && segments[0] == "api" && segments[1] == "tools" &&
      segments[3] == "invoke") {
    Handler bound = [this, name = segments[2]](const QueryMap& query, const Json& body) {
      return tool_invoke(name, query, body);
    };
    return Route{std::move(bound), "POST"};
  }
  if (segments[0] != "api" || segments[1] != "repos") return std::nullopt;
  std::string_view action = segments.size() == 4 ? std::string_view(segments[3]) : "";
  if (segments.size() == 4 && action.empty()) return std::nullopt;
  for (const RepoRoute& repo_route : kRepoRoutes) {
    if (repo_route.segment != action) continue;
    // The slug is bound by value, unchecked here; segments dies with this call.
    Handler bound = [this, handler = repo_route.handler, slug = segments[2]](const QueryMap& query,
                                                                             const Json& body) {
      return (this->*handler)(slug, query, body);
    };
    return Route{std::move(bound), repo_route.method};
  }
  return std::nullopt;
}

bool DashboardApi::registry_exists() {
  std::error_code error;
  // symlink_status does not follow a link, so a dangling symlink counts as present; any error
  // leaves an unknown status, which exists reads as false instead of throwing.
  return std::filesystem::exists(std::filesystem::symlink_status(config::registry_db(), error));
}

registry::Registry DashboardApi::open_registry() {
  return registry::Registry::open_readonly(config::registry_db());
}

// The cheap checks come first: a slug failing the rule, or a missing registry file, gives 404
// without opening the database.
registry::RegisteredRepo DashboardApi::repo_entry_or_404(const std::string& slug) const {
  if (!slug_rule_holds(slug) || !registry_exists()) {
    throw DashboardError(404, "no such repo: " + slug);
  }
  // The registry handle is a temporary, destroyed at the end of this statement, so it stays open
  // for this one read only.
  std::optional<registry::RegisteredRepo> entry = open_registry().get(slug);
  if (!entry) throw DashboardError(404, "no such repo: " + slug);
  return *entry;
}

}  // namespace dravik::dashboard
