// blastRadius: what depends on a package, or on the package of a symbol,
// across the registered repositories: the dependant packages from the
// package graph (followed backwards, transitively) and, in each dependant
// repository, the files that use what it depends on.
#include <map>
#include <set>

#include "dravik/base/text.h"
#include "dravik/config/config.h"
#include "dravik/graph/reverse_dependencies.h"
#include "dravik/query/package_references.h"
#include "dravik/server/agent_tools.h"
#include "dravik/server/symbol_resolution.h"
#include "dravik/server/tool_json.h"
#include "dravik/server/tool_repo.h"
#include "dravik/server/tool_server.h"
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
  const auto descriptors = query::symbol_descriptors(text);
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

std::vector<graph::PackageRow> target_packages(sqlite::Database& graph, const BlastTarget& target) {
  if (target.manager.empty()) return graph::find_packages(graph, target.name);
  return graph::find_packages(graph, target.name, target.manager);
}

Json package_json(const graph::PackageRow& row) {
  return {{"repo", row.repo.empty() ? Json(nullptr) : Json(row.repo)},
          {"manager", row.manager},
          {"name", row.name}};
}

// The files of `repo`'s snapshot that use the packages its dependant
// packages depend on; a target named by symbol is matched by that symbol.
Json referencing_files(ToolServer& tools, const std::string& repo,
                       const std::vector<const graph::Dependant*>& dependants,
                       const std::set<std::int64_t>& target_ids, const BlastTarget& target) {
  auto conn = tools.scip_conn_or_none(repo);
  if (!conn) return {{"files", nullptr}, {"filesTruncated", false}};
  std::set<std::string> files;
  bool truncated = false;
  std::set<std::int64_t> asked;
  conn->use([&](sqlite::Database& db) {
    for (const graph::Dependant* dependant : dependants) {
      for (const graph::PackageRow& used : dependant->depends_on) {
        if (!asked.insert(used.id).second) continue;
        const bool is_target = target_ids.contains(used.id);
        const query::PackageFiles found = query::files_referencing_package(
            db, used.manager, used.name, is_target ? target.descriptors : std::nullopt,
            MAX_BLAST_FILES);
        truncated = truncated || found.truncated;
        files.insert(found.files.begin(), found.files.end());
      }
    }
  });
  Json out = Json::array();
  for (const std::string& file : files) {
    if (out.size() == MAX_BLAST_FILES) {
      truncated = true;
      break;
    }
    out.push_back(file);
  }
  return {{"files", std::move(out)}, {"filesTruncated", truncated}};
}

}  // namespace

Json blast_radius_tool(ToolServer& tools, const ToolArguments& args) {
  const std::string& query = args.nonempty_text("symbol_or_package");
  const std::optional<std::string> repo = args.optional_text("repo");
  const int depth = static_cast<int>(args.positive_at_most("depth", MAX_BLAST_DEPTH));
  std::optional<registry::RegisteredRepo> repo_row;
  if (repo) repo_row = registered_repo(tools, *repo);

  auto graph = graph::open_graph_readonly(config::registry_db(tools.data_root()));
  if (!graph) {
    throw ToolInputError(
        "there is no package graph yet — it is built when a repository with SCIP data is indexed");
  }
  std::optional<BlastTarget> target = symbol_target(query);
  std::vector<graph::PackageRow> targets;
  if (target) {
    targets = target_packages(*graph, *target);
  } else if ((target = package_target(query))) {
    targets = target_packages(*graph, *target);
  }
  Json other_matches = Json::object();
  if (targets.empty() && repo) {
    // A symbol as the user types it, resolved in the named repository.
    const RepoSnapshot snapshot = open_repo_snapshot(tools, std::move(*repo_row));
    require_scip(snapshot, "blastRadius");
    const std::string symbol = snapshot.conn->use([&](sqlite::Database& db) {
      const Resolution resolution = resolve_symbol(db, snapshot, SymbolQuery{.name = query});
      const std::optional<SymbolMatch> found = scip_symbol_for_best(db, resolution);
      if (!found) throw_syntax_only(resolution.matches.front(), "blastRadius");
      add_other_matches(other_matches, resolution, *found);
      return found->symbol;
    });
    target = symbol_target(symbol);
    if (!target && symbol.starts_with("local ")) {
      throw ToolInputError(text::quoted(symbol) + " is local to its file; nothing outside uses it");
    }
    if (!target) {
      throw ToolInputError(text::quoted(symbol) +
                           " belongs to no named package (its indexer gave none), so the package "
                           "graph cannot place it");
    }
    targets = target_packages(*graph, *target);
  }
  if (targets.empty()) {
    throw ToolInputError("no package " + text::quoted(target ? target->name : query) +
                         " in the package graph" +
                         (repo ? "" : " — to name a symbol, give repo as well"));
  }

  std::vector<std::int64_t> target_ids;
  for (const graph::PackageRow& row : targets) target_ids.push_back(row.id);
  const graph::ReverseDependencies found =
      graph::reverse_dependencies(*graph, target_ids, depth, MAX_BLAST_PACKAGES);
  graph->close();

  // Dependant packages grouped by repository, in order of first appearance.
  std::vector<std::string> repo_order;
  std::map<std::string, std::vector<const graph::Dependant*>> by_repo;
  for (const graph::Dependant& dependant : found.dependants) {
    auto [at, inserted] = by_repo.try_emplace(dependant.package.repo);
    if (inserted) repo_order.push_back(dependant.package.repo);
    at->second.push_back(&dependant);
  }
  const std::set<std::int64_t> target_set(target_ids.begin(), target_ids.end());
  bool truncated = found.truncated;
  Json repositories = Json::array();
  for (const std::string& name : repo_order) {
    Json packages = Json::array();
    for (const graph::Dependant* dependant : by_repo[name]) {
      Json entry = package_json(dependant->package);
      entry["depth"] = dependant->depth;
      Json uses = Json::array();
      for (const graph::PackageRow& used : dependant->depends_on)
        uses.push_back(package_json(used));
      entry["dependsOn"] = std::move(uses);
      packages.push_back(std::move(entry));
    }
    Json entry = {{"repo", name}, {"packages", std::move(packages)}};
    entry.update(referencing_files(tools, name, by_repo[name], target_set, *target));
    truncated = truncated || entry["filesTruncated"].get<bool>();
    repositories.push_back(std::move(entry));
  }
  Json target_json = Json::array();
  for (const graph::PackageRow& row : targets) target_json.push_back(package_json(row));
  Json answer = {{"query", query},
                 {"symbol", or_null(target->symbol)},
                 {"targets", std::move(target_json)},
                 {"depth", depth},
                 {"repositories", std::move(repositories)},
                 {"packageCount", found.dependants.size()},
                 {"truncated", truncated}};
  answer.update(other_matches);
  return answer;
}

}  // namespace dravik::server
