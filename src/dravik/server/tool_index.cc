// getIndexStatus and indexRepo: the registered repositories, what is
// published for one of them and the background run in flight, and starting
// such a run.
#include <filesystem>

#include "dravik/base/text.h"
#include "dravik/config/config.h"
#include "dravik/foreman/abandoned_runs.h"
#include "dravik/registry/registry.h"
#include "dravik/server/agent_tools.h"
#include "dravik/server/answer_page.h"
#include "dravik/server/repo_path.h"
#include "dravik/server/semantic_status.h"
#include "dravik/server/tool_json.h"
#include "dravik/server/tool_repo.h"
#include "dravik/server/tool_server.h"
#include "dravik/server/unsearched_files.h"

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

// The server's working directory is seldom the agent's: a relative
// repo_path says what it was read against ("" for an absolute one).
std::string relative_path_note(const std::string& path) {
  if (fs::path(path).is_absolute()) return "";
  std::error_code error;
  const fs::path base = fs::current_path(error);
  return "repo_path " + text::quoted(path) +
         " is relative and was resolved against the server's working directory " +
         (error ? std::string("(unknown)") : text::quoted(base.string())) +
         " — pass an absolute path to name another tree";
}

// One line of the repository list: what an agent needs to pick a slug and
// know whether the tools can answer for it.
Json listed_repo(ToolServer& tools, const registry::RegisteredRepo& row) {
  const IndexStatus status = tools.service().get_index_status(row.slug, row.path);
  const registry::RegisteredRepo shown = foreman::presented(row, tools.data_root());
  return {{"repo", row.slug},
          {"path", row.path},
          {"language", row.language},
          {"status", shown.status},
          {"scipState", or_null(row.scip_state)},
          {"semantic", semantic_status(row.slug, tools.data_root())},
          {"indexed", status.indexed},
          {"freshness",
           status.snapshot ? Json(freshness_value(status.snapshot->freshness)) : Json(nullptr)},
          {"dirtyFiles", status.snapshot && status.snapshot->dirty
                             ? Json(status.snapshot->dirty->paths.size())
                             : Json(nullptr)}};
}

// Every registered repository, a page at a time.
Json repository_list(ToolServer& tools, const ToolArguments& args) {
  const PageRequest page = page_request(args);
  const fs::path registry_file = config::registry_db(tools.data_root());
  std::vector<registry::RegisteredRepo> rows;
  std::error_code error;
  if (fs::exists(registry_file, error)) {
    rows = registry::Registry::open_readonly(registry_file).list();
  }
  AnswerBudget budget;
  Json listed = render_page(rows, page, budget, [&](const registry::RegisteredRepo& row) {
    return listed_repo(tools, row);
  });
  Json answer = {{"repositories", std::move(listed)}};
  answer.update(page_fields(rows.size(), page.offset, answer["repositories"].size()));
  if (rows.empty()) answer["note"] = "no repository is indexed yet — indexRepo indexes one";
  return answer;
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
      std::string note = "no repository is registered at this path — indexRepo indexes it";
      if (const std::string read_against = relative_path_note(*path); !read_against.empty()) {
        note += " (" + read_against + ")";
      }
      return {{"repo", nullptr}, {"repoPath", *path}, {"indexed", false}, {"note", note}};
    }
  } else {
    return repository_list(tools, args);
  }
  Json answer = tools.get_index_status(row->slug, row->path);
  answer["repoPath"] = row->path;
  answer["status"] = foreman::presented(*row, tools.data_root()).status;
  answer.update(tools.indexing_fields(*row, answer.value("indexed", false)));
  if (answer.value("indexed", false))
    add_recorded_unsearched_files(row->slug, tools.data_root(), answer);
  return answer;
}

Json index_repo_tool(ToolServer& tools, const ToolArguments& args) {
  const std::string& path = args.nonempty_text("repo_path");
  const std::string relative_note = relative_path_note(path);
  Json answer =
      tools.spawn_index(path, args.optional_boolean("semantic"), args.optional_boolean("scip"));
  // A refusal (no git work tree there, a slug the guards reject) is bad input.
  if (const auto error = answer.find("error"); error != answer.end()) {
    std::string message = error->get<std::string>();
    if (!relative_note.empty()) message += " (" + relative_note + ")";
    throw ToolInputError(message);
  }
  if (!relative_note.empty()) {
    const auto note = answer.find("note");
    answer["note"] =
        note == answer.end() ? relative_note : relative_note + "; " + note->get<std::string>();
  }
  return answer;
}

}  // namespace dravik::server
