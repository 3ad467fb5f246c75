// blastRadius: what depends on a package, or on the package of a symbol,
// across the registered repositories: the dependant packages from the
// package graph (followed backwards, transitively), a page of them at a
// time, and in each repository that holds one the files that use the
// symbol (or, for a package, any of its symbols). An answer without
// dependants says so, and where the uses inside the package are found.
#include <map>
#include <set>

#include "dravik/base/text.h"
#include "dravik/config/config.h"
#include "dravik/graph/reverse_dependencies.h"
#include "dravik/query/package_references.h"
#include "dravik/server/agent_tools.h"
#include "dravik/server/answer_page.h"
#include "dravik/server/symbol_resolution.h"
#include "dravik/server/tool_json.h"
#include "dravik/server/tool_repo.h"
#include "dravik/server/tool_server.h"
#include "dravik/server/unresolved_imports.h"
#include "dravik/unpacker/symbol_package.h"

namespace dravik::server {
namespace {

// What the argument names: a package, and the symbol of it when one was
// named.
struct BlastTarget {
  std::string manager;  // "" when a bare package name was given
  std::string name;
  std::optional<std::string> symbol;
  std::optional<std::string> descriptors;  // the symbol's, to match across versions
};

// `text` as a full SCIP symbol string with descriptors, or nullopt.
std::optional<BlastTarget> symbol_target(const std::string& text) {
  const auto package = unpacker::parse_symbol_package(text);
  const auto descriptors = unpacker::symbol_descriptors(text);
  if (!package || !descriptors || descriptors->empty()) return std::nullopt;
  return BlastTarget{package->manager, package->name, text, descriptors};
}

// "name" or "manager name".
std::optional<BlastTarget> package_target(const std::string& text) {
  const std::vector<std::string> words = text::split(text);
  if (words.size() == 1) return BlastTarget{"", words[0], std::nullopt, std::nullopt};
  if (words.size() == 2) return BlastTarget{words[0], words[1], std::nullopt, std::nullopt};
  return std::nullopt;
}

// The packages of `target`; a bare package name matches in another letter
// case ("flask" for Flask) when it matches none as typed.
std::vector<graph::PackageRow> target_packages(sqlite::Database& graph, const BlastTarget& target) {
  if (!target.manager.empty()) return graph::find_packages(graph, target.name, target.manager);
  std::vector<graph::PackageRow> found = graph::find_packages(graph, target.name);
  if (found.empty() && !target.symbol) {
    found = graph::find_packages(graph, target.name, std::nullopt, /*any_case=*/true);
  }
  return found;
}

Json package_json(const graph::PackageRow& row) {
  return {{"repo", row.repo.empty() ? Json(nullptr) : Json(row.repo)},
          {"manager", row.manager},
          {"name", row.name}};
}

// The files of `repo`'s snapshot that use the target: its symbol when one
// was named, else any symbol of its packages; the files of a target package
// itself are no users of it.
std::set<std::string> files_using_target(ToolServer& tools, const std::string& repo,
                                         const std::vector<graph::PackageRow>& targets,
                                         const BlastTarget& target) {
  std::set<std::string> files;
  auto conn = tools.scip_conn_or_none(repo);
  if (!conn) return files;
  conn->use([&](sqlite::Database& db) {
    for (const graph::PackageRow& row : targets) {
      files.merge(query::files_using_package(db, row.manager, row.name, target.descriptors));
    }
  });
  return files;
}

Json repository_json(const std::string& repo, std::set<std::string> files) {
  Json shown = Json::array();
  for (const std::string& file : files) {
    if (shown.size() == MAX_BLAST_FILES) break;
    shown.push_back(file);
  }
  const bool cut = shown.size() < files.size();
  return {{"repo", repo},
          {"packages", Json::array()},
          {"files", std::move(shown)},
          {"fileCount", files.size()},
          {"filesTruncated", cut}};
}

}  // namespace

Json blast_radius_tool(ToolServer& tools, const ToolArguments& args) {
  const std::string& query = args.nonempty_text("symbol_or_package");
  const std::optional<std::string> repo = args.optional_text("repo");
  const int depth = static_cast<int>(args.integer("depth"));
  const PageRequest page = page_request(args);
  std::optional<registry::RegisteredRepo> repo_row;
  if (repo) repo_row = registered_repo(tools, *repo);

  auto graph = graph::open_graph_readonly(config::registry_db(tools.data_root()));
  if (!graph) {
    throw ToolInputError(
        "there is no package graph yet — indexRepo builds it when it indexes a repository with "
        "SCIP data");
  }
  std::optional<BlastTarget> target = symbol_target(query);
  std::vector<graph::PackageRow> targets;
  if (target) {
    targets = target_packages(*graph, *target);
  } else if ((target = package_target(query))) {
    targets = target_packages(*graph, *target);
  }
  Json other_matches = Json::object();
  Json unresolved_note = Json::object();
  std::optional<PendingScip> pending;
  std::optional<UnbuiltJava> unbuilt;
  if (targets.empty() && repo) {
    // A symbol as the user types it, resolved in the named repository.
    const RepoSnapshot snapshot = open_repo_snapshot(tools, std::move(*repo_row));
    require_scip(snapshot, "blastRadius");
    if (snapshot.pending && snapshot.pending->carried_pending) pending = snapshot.pending;
    unbuilt = snapshot.unbuilt;
    const SymbolMatch found = snapshot.conn->use([&](sqlite::Database& db) {
      const Resolution resolution = resolve_symbol(db, snapshot, SymbolQuery{.name = query});
      const std::optional<SymbolMatch> best = scip_symbol_for_best(db, resolution);
      if (!best) {
        throw_syntax_only(snapshot, resolution.matches.front(), "blastRadius");
      }
      CodeContext code(snapshot, db);
      add_other_matches(other_matches, resolution, *best, code);
      // The files of the repository whose import of it the indexer left
      // unresolved use it in no way the package graph or SCIP records.
      add_unresolved_imports_note(
          unresolved_note,
          unresolved_imports(db, snapshot, *best, [](std::string_view) { return true; }), "uses");
      return *best;
    });
    target = symbol_target(found.symbol);
    if (!target && found.is_local()) {
      throw ToolInputError(text::quoted(found.name) + " (" + found.path + ":" +
                           std::to_string(found.range.start_line + 1) +
                           ") is local to its file, so nothing outside it uses it — "
                           "findReferences lists its uses");
    }
    if (!target) {
      throw ToolInputError(text::quoted(found.qualified_name) +
                           " belongs to no named package (its indexer gave none), so the package "
                           "graph cannot place it — findReferences lists its uses in " +
                           text::quoted(*repo));
    }
    targets = target_packages(*graph, *target);
  }
  if (targets.empty()) {
    throw ToolMissError("no package " + text::quoted(target ? target->name : query) +
                        " in the package graph" +
                        (repo ? "" : " — to name a symbol, give repo as well"));
  }

  std::vector<std::int64_t> target_ids;
  for (const graph::PackageRow& row : targets) target_ids.push_back(row.id);
  const graph::ReverseDependencies found =
      graph::reverse_dependencies(*graph, target_ids, depth, MAX_BLAST_PACKAGES);
  graph->close();

  // The page of dependant packages, grouped by repository in order of first
  // appearance; each repository lists the files that use the target.
  AnswerBudget budget;
  std::size_t shown = 0;
  std::map<std::string, std::size_t> repository_at;
  Json repositories = Json::array();
  for (std::size_t i = page.offset; i < found.dependants.size() && shown < page.limit; ++i) {
    const graph::Dependant& dependant = found.dependants[i];
    Json entry = package_json(dependant.package);
    entry.erase("repo");
    entry["depth"] = dependant.depth;
    Json uses = Json::array();
    for (const graph::PackageRow& used : dependant.depends_on) uses.push_back(used.name);
    entry["dependsOn"] = std::move(uses);
    auto [at, added] = repository_at.try_emplace(dependant.package.repo, repositories.size());
    Json repository;
    if (added) {
      repository =
          repository_json(dependant.package.repo,
                          files_using_target(tools, dependant.package.repo, targets, *target));
    }
    if (!budget.take(entry) || (added && !budget.take(repository))) {
      if (shown > 0) break;
    }
    if (added) repositories.push_back(std::move(repository));
    repositories[at->second]["packages"].push_back(std::move(entry));
    ++shown;
  }
  Json target_json = Json::array();
  for (const graph::PackageRow& row : targets) target_json.push_back(package_json(row));
  Json answer = {{"query", query},
                 {"symbol", or_null(target->symbol)},
                 {"targets", std::move(target_json)},
                 {"depth", depth},
                 {"repositories", std::move(repositories)}};
  answer.update(page_fields(found.dependants.size(), page.offset, shown));
  if (found.dependants.empty()) {
    answer["note"] = "no package of the indexed repositories depends on " +
                     text::quoted(targets.front().name) +
                     (targets.size() > 1 ? " or another package of that name" : "") +
                     " — the uses within its own repository are findReferences' answer";
  }
  if (found.truncated) {
    answer["truncated"] = true;
    answer["note"] =
        "the package graph was followed only part of the way (depth or size cap); "
        "total is a lower bound";
  }
  answer.update(unresolved_note);
  answer.update(other_matches);
  if (pending) add_pending_uses_note(answer, *pending);
  if (unbuilt) add_unbuilt_note(answer, *unbuilt, /*lists_uses=*/true);
  return answer;
}

}  // namespace dravik::server
