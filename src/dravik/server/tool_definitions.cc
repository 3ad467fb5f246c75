// goToDefinition and findReferences: a symbol resolved the way users type
// it, then its definitions (with a syntax fallback) or every occurrence of
// the symbols that name its definition (symbols::same_definition_symbols).
#include "dravik/base/text.h"
#include "dravik/declbase/symbol_queries.h"
#include "dravik/query/definitions.h"
#include "dravik/query/occurrences.h"
#include "dravik/server/agent_tools.h"
#include "dravik/server/tool_json.h"
#include "dravik/server/tool_repo.h"
#include "dravik/symbols/definition_order.h"
#include "dravik/symbols/resolve.h"
#include "dravik/symbols/same_definition.h"

namespace dravik::server {
namespace {

// The most definitions one answer lists (overloads, declaration merging).
constexpr std::size_t kDefinitionLimit = 100;

// The definitions of `resolved`, or of the symbol of the repository that
// names the same definition.
Json scip_definitions(sqlite::Database& db, const std::string& resolved) {
  const std::string symbol = symbols::same_definition_symbols(db, resolved).front();
  const query::OccurrencePage page = query::symbol_definitions(db, symbol, kDefinitionLimit);
  Json answer = scip_symbol_json(symbol);
  answer["source"] = "scip";
  Json definitions = Json::array();
  for (const auto& site : page.occurrences) {
    Json entry = location_json(site.document.path, site.range);
    entry["extent"] =
        site.enclosing ? location_json(site.document.path, *site.enclosing) : Json(nullptr);
    definitions.push_back(std::move(entry));
  }
  if (definitions.empty()) {
    answer["note"] = "defined outside this repository (a dependency or the language's library)";
  }
  answer["definitions"] = std::move(definitions);
  answer["truncated"] = page.truncated;
  return answer;
}

Json syntax_definitions(std::vector<syntax::SyntaxSymbol> found) {
  symbols::list_bodies_first(found, [](const syntax::SyntaxSymbol& symbol) {
    return symbols::bears_body(symbol.selection.end_line, symbol.declaration.end_line);
  });
  Json definitions = Json::array();
  for (std::size_t i = 0; i < found.size() && i < kDefinitionLimit; ++i) {
    definitions.push_back(syntax_symbol_json(found[i]));
  }
  return {{"source", "syntax"},
          {"definitions", std::move(definitions)},
          {"truncated", found.size() > kDefinitionLimit}};
}

}  // namespace

Json go_to_definition(ToolServer& tools, const ToolArguments& args) {
  const RepoSnapshot snapshot = open_repo_snapshot(tools, args.text("repo"));
  const std::string& query = args.nonempty_text("symbol");
  Json answer = {{"repo", snapshot.repo.slug}, {"query", query}};
  snapshot.conn->use([&](sqlite::Database& db) {
    if (snapshot.has_scip) {
      try {
        answer.update(scip_definitions(db, symbols::resolve(db, query)));
        return;
      } catch (const symbols::SymbolNotFoundError&) {
        // Declarations outside SCIP's reach may still know the name.
        if (!snapshot.has_syntax) throw;
        auto found = declbase::find_syntax_symbols(db, query);
        if (found.empty()) throw;
        answer.update(syntax_definitions(std::move(found)));
        return;
      }
    }
    auto found = declbase::find_syntax_symbols(db, query);
    if (found.empty()) {
      throw ToolInputError("no symbol named " + text::quoted(query) + " in this index");
    }
    answer.update(syntax_definitions(std::move(found)));
  });
  return answer;
}

Json find_references(ToolServer& tools, const ToolArguments& args) {
  const RepoSnapshot snapshot = open_repo_snapshot(tools, args.text("repo"));
  const std::string& query = args.nonempty_text("symbol");
  const auto limit = static_cast<std::size_t>(args.positive_at_most("limit", MAX_REFERENCES));
  require_scip(snapshot, "findReferences");
  Json answer = {{"repo", snapshot.repo.slug}, {"query", query}};
  snapshot.conn->use([&](sqlite::Database& db) {
    const std::vector<std::string> group =
        symbols::same_definition_symbols(db, symbols::resolve(db, query));
    const query::OccurrencePage page =
        query::symbol_occurrences(db, group, query::OccurrenceRoles::all, limit);
    answer.update(scip_symbol_json(group.front()));
    Json references = Json::array();
    for (const auto& site : page.occurrences) {
      Json entry = location_json(site.document.path, site.range);
      entry["isDefinition"] = site.is_definition();
      references.push_back(std::move(entry));
    }
    answer["count"] = references.size();
    answer["references"] = std::move(references);
    answer["truncated"] = page.truncated;
  });
  return answer;
}

}  // namespace dravik::server
