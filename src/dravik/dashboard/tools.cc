// GET /api/tools and POST /api/tools/{name}/invoke: the agent tools as the
// dashboard lists and runs them. The catalog is read from the tool table on
// every request; a call runs on the request's thread, except semanticSearch,
// which runs on the semantic worker behind the gate.
#include <array>
#include <chrono>
#include <string_view>

#include "dravik/base/text.h"
#include "dravik/dashboard/dashboard_api.h"
#include "dravik/dashboard/dashboard_error.h"
#include "dravik/dashboard/guarded_semantic.h"
#include "dravik/server/agent_tools.h"

namespace dravik::dashboard {
namespace {

// Parameters that name a repository, a file, a symbol or a query are text
// to the caller whatever the tool declares.
constexpr std::array<std::string_view, 6> kTextParams = {"repo_path", "repo",  "path",
                                                         "symbol",    "query", "symbol_or_package"};

// The first line of the documentation text, trimmed as a whole first.
std::string description(const std::string& doc) {
  const std::vector<std::string> lines = text::splitlines(text::strip(doc));
  return lines.empty() ? "" : lines.front();
}

std::string type_text(const server::ToolParam& param) {
  for (std::string_view name : kTextParams) {
    if (param.name == name) return "str";
  }
  return std::string(server::declared_type_text(param.type));
}

Json param_entry(const server::ToolParam& param) {
  return {{"name", param.name},
          {"type", type_text(param)},
          {"required", param.required()},
          {"default", param.default_value.value_or(nullptr)}};
}

}  // namespace

HandlerResult DashboardApi::tool_catalog(const QueryMap&, const Json&) const {
  Json entries = Json::array();
  for (const server::AgentTool& tool : server::agent_tools()) {
    Json params = Json::array();
    for (const server::ToolParam& param : tool.descriptor.params) {
      params.push_back(param_entry(param));
    }
    entries.push_back({{"name", tool.descriptor.name},
                       {"description", description(tool.descriptor.doc)},
                       {"params", std::move(params)}});
  }
  return {200, Json{{"tools", std::move(entries)}}};
}

HandlerResult DashboardApi::tool_invoke(const std::string& name, const QueryMap&,
                                        const Json& body) const {
  const server::AgentTool* tool = server::find_agent_tool(name);
  if (tool == nullptr) throw DashboardError(404, "no such tool: " + name);
  std::optional<server::ToolArguments> arguments;
  try {
    // A missing parameter and a value of another type than the declared
    // one are refused before the tool (or the semantic gate) is touched.
    arguments = server::ToolArguments::bind(tool->descriptor, body);
  } catch (const server::ToolArgumentError& e) {
    throw DashboardError(400, e.what());
  }
  const auto start = std::chrono::steady_clock::now();
  Json result;
  if (tool->semantic) {
    // The call owns what it reads: it may outlive this request.
    result = guarded_semantic(gate_, [tools = tools_, tool, args = std::move(*arguments)] {
      return server::run_agent_tool(*tools, *tool, args);
    });
  } else {
    result = server::run_agent_tool(*tools_, *tool, *arguments);
  }
  const double elapsed =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  return {200, Json{{"result", std::move(result)}, {"elapsedMs", text::round_to(elapsed, 1)}}};
}

}  // namespace dravik::dashboard
