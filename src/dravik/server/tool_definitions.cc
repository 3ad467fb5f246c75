// goToDefinition and findReferences: the symbol a name or a position means
// (symbol_resolution.h), then its definitions, or every occurrence of the
// symbols that name its definition (symbols::same_definition_symbols).
#include "dravik/base/text.h"
#include "dravik/declbase/symbol_queries.h"
#include "dravik/query/definitions.h"
#include "dravik/query/occurrences.h"
#include "dravik/server/agent_tools.h"
#include "dravik/server/symbol_resolution.h"
#include "dravik/server/tool_json.h"
#include "dravik/server/tool_repo.h"
#include "dravik/symbols/same_definition.h"

namespace dravik::server {
namespace {

// The most definitions one answer lists (overloads, declaration merging).
constexpr std::size_t kDefinitionLimit = 100;

// What was asked: the name, or the position (1-based line).
Json query_json(const SymbolQuery& query) {
  if (!query.is_position()) return {{"query", query.name}};
  Json position = {{"path", query.path}, {"line", query.line + 1}};
  if (query.character) position["character"] = *query.character;
  return {{"query", std::move(position)}};
}

Json scip_definitions(sqlite::Database& db, const SymbolMatch& match) {
  Json answer = match_symbol_json(match);
  answer["source"] = "scip";
  std::vector<query::SymbolOccurrence> sites;
  bool truncated = false;
  if (match.is_local()) {
    for (auto& site : query::document_occurrences(db, *match.document, match.symbol)) {
      if (site.is_definition()) sites.push_back(std::move(site));
    }
  } else {
    query::OccurrencePage page = query::symbol_definitions(db, match.symbol, kDefinitionLimit);
    sites = std::move(page.occurrences);
    truncated = page.truncated;
  }
  Json definitions = Json::array();
  for (const auto& site : sites) {
    Json entry = location_json(site.document.path, site.range);
    entry["extent"] =
        site.enclosing ? location_json(site.document.path, *site.enclosing) : Json(nullptr);
    definitions.push_back(std::move(entry));
  }
  if (definitions.empty()) {
    answer["note"] = "defined outside this repository (a dependency or the language's library)";
  }
  answer["definitions"] = std::move(definitions);
  answer["truncated"] = truncated;
  return answer;
}

Json syntax_definitions(sqlite::Database& db, const SymbolMatch& match, bool has_scip) {
  Json answer = match_symbol_json(match);
  answer["source"] = "syntax";
  Json definitions = Json::array();
  const auto rows = declbase::get_syntax_symbols(db, match.syntax_ids);
  for (std::size_t i = 0; i < rows.size() && i < kDefinitionLimit; ++i) {
    definitions.push_back(syntax_symbol_json(rows[i]));
  }
  answer["definitions"] = std::move(definitions);
  answer["truncated"] = rows.size() > kDefinitionLimit;
  if (has_scip) {
    answer["note"] = "SCIP holds no definition here; answered from the syntax baseline";
  }
  return answer;
}

}  // namespace

Json go_to_definition(ToolServer& tools, const ToolArguments& args) {
  const RepoSnapshot snapshot = open_repo_snapshot(tools, args.text("repo"));
  const SymbolQuery query = symbol_query(snapshot, args, /*takes_position=*/true);
  Json answer = {{"repo", snapshot.repo.slug}};
  answer.update(query_json(query));
  snapshot.conn->use([&](sqlite::Database& db) {
    const Resolution resolution = resolve_symbol(db, snapshot, query);
    const SymbolMatch& best = resolution.matches.front();
    answer.update(best.source == "scip" ? scip_definitions(db, best)
                                        : syntax_definitions(db, best, snapshot.has_scip));
    add_other_matches(answer, resolution, best);
  });
  return answer;
}

Json find_references(ToolServer& tools, const ToolArguments& args) {
  const RepoSnapshot snapshot = open_repo_snapshot(tools, args.text("repo"));
  const SymbolQuery query = symbol_query(snapshot, args, /*takes_position=*/true);
  const auto limit = static_cast<std::size_t>(args.positive_at_most("limit", MAX_REFERENCES));
  require_scip(snapshot, "findReferences");
  Json answer = {{"repo", snapshot.repo.slug}};
  answer.update(query_json(query));
  snapshot.conn->use([&](sqlite::Database& db) {
    const Resolution resolution = resolve_symbol(db, snapshot, query);
    const std::optional<SymbolMatch> target = scip_symbol_for_best(db, resolution);
    if (!target) throw_syntax_only(resolution.matches.front(), "findReferences");
    query::OccurrencePage page;
    if (target->is_local()) {
      page.occurrences = query::document_occurrences(db, *target->document, target->symbol);
      page.truncated = page.occurrences.size() > limit;
      if (page.truncated) page.occurrences.resize(limit);
      answer.update(match_symbol_json(*target));
    } else {
      const std::vector<std::string> group = symbols::same_definition_symbols(db, target->symbol);
      page = query::symbol_occurrences(db, group, query::OccurrenceRoles::all, limit);
      answer.update(scip_symbol_json(group.front()));
    }
    Json references = Json::array();
    for (const auto& site : page.occurrences) {
      Json entry = location_json(site.document.path, site.range);
      entry["isDefinition"] = site.is_definition();
      references.push_back(std::move(entry));
    }
    answer["count"] = references.size();
    answer["references"] = std::move(references);
    answer["truncated"] = page.truncated;
    add_other_matches(answer, resolution, *target);
  });
  return answer;
}

}  // namespace dravik::server
