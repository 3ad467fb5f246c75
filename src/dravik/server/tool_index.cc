// getIndexStatus and indexRepo: what is published for a repository and the
// background run in flight, and starting such a run.
#include <filesystem>

#include "dravik/base/text.h"
#include "dravik/config/config.h"
#include "dravik/foreman/abandoned_runs.h"
#include "dravik/registry/registry.h"
#include "dravik/server/agent_tools.h"
#include "dravik/server/repo_path.h"
#include "dravik/server/tool_repo.h"
#include "dravik/server/tool_server.h"

namespace dravik::server {
namespace {

namespace fs = std::filesystem;

// The registered repository whose working tree is `path` (links resolved
// on both sides), or nullopt.
std::optional<registry::RegisteredRepo> repo_at_path(const ToolServer& tools,
                                                     const std::string& path) {
  const fs::path registry_file = config::registry_db(tools.data_root());
  std::error_code error;
  if (!fs::exists(registry_file, error)) return std::nullopt;
  const fs::path wanted = canonical_or_lexical(path);
  for (registry::RegisteredRepo& row : registry::Registry::open_readonly(registry_file).list()) {
    if (canonical_or_lexical(row.path) == wanted) return std::move(row);
  }
  return std::nullopt;
}

}  // namespace

Json get_index_status_tool(ToolServer& tools, const ToolArguments& args) {
  const std::optional<std::string> slug = args.optional_text("repo");
  const std::optional<std::string> path = args.optional_text("repo_path");
  std::optional<registry::RegisteredRepo> row;
  if (slug) {
    row = registered_repo(tools, *slug);
  } else if (path && !text::strip(*path).empty()) {
    row = repo_at_path(tools, *path);
    if (!row) {
      return {{"repo", nullptr},
              {"repoPath", *path},
              {"indexed", false},
              {"note", "no repository is registered at this path — indexRepo indexes it"}};
    }
  } else {
    throw ToolInputError("give repo (a slug) or repo_path (a working tree)");
  }
  Json answer = tools.get_index_status(row->slug, row->path);
  answer["repoPath"] = row->path;
  answer["status"] = foreman::presented(*row, tools.data_root()).status;
  answer.update(tools.indexing_fields(*row, answer.value("indexed", false)));
  return answer;
}

Json index_repo_tool(ToolServer& tools, const ToolArguments& args) {
  const std::string& path = args.nonempty_text("repo_path");
  return tools.spawn_index(path, args.boolean("semantic"), args.optional_boolean("scip"));
}

}  // namespace dravik::server
