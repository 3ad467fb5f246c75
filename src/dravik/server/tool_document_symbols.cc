// documentSymbols: a file's declarations, from SCIP where the indexer
// covered the file (with the declarations of the syntax baseline that SCIP
// lacks, such as code SCIP skipped or functions nested in functions, marked
// "source": "syntax"), else from the syntax baseline.
#include <algorithm>
#include <set>
#include <tuple>

#include "dravik/base/text.h"
#include "dravik/declbase/symbol_queries.h"
#include "dravik/declbase/tables.h"
#include "dravik/query/definitions.h"
#include "dravik/query/occurrences.h"
#include "dravik/server/agent_tools.h"
#include "dravik/server/tool_json.h"
#include "dravik/server/tool_repo.h"
#include "dravik/symbols/parse_symbol.h"
#include "dravik/symbols/scip_name_map.h"

namespace dravik::server {
namespace {

bool is_declaration(const std::string& symbol) {
  auto parsed = symbols::parse_symbol(symbol);
  return parsed && symbols::is_declaration(parsed->name, parsed->kind);
}

// SCIP's definitions of the document, and the syntax declarations whose
// name SCIP defines nothing at, in source order.
Json scip_symbols(sqlite::Database& db, const query::DocumentRef& document, bool has_syntax) {
  std::vector<std::tuple<std::int64_t, std::int64_t, Json>> entries;
  std::set<std::pair<std::int64_t, std::int64_t>> scip_names;
  for (const auto& definition : query::document_definitions(db, document.id)) {
    scip_names.emplace(definition.range.start_line, definition.range.start_character);
    if (!is_declaration(definition.symbol)) continue;
    Json entry = scip_symbol_json(definition.symbol);
    entry.update(location_json(document.path, definition.range));
    entry["extent"] =
        definition.enclosing ? location_json(document.path, *definition.enclosing) : Json(nullptr);
    entries.emplace_back(definition.range.start_line, definition.range.start_character,
                         std::move(entry));
  }
  if (has_syntax) {
    for (const syntax::SyntaxSymbol& symbol : declbase::file_symbols(db, document.path)) {
      const auto name =
          std::make_pair(symbol.selection.start_line, symbol.selection.start_character);
      if (scip_names.contains(name)) continue;
      Json entry = syntax_symbol_json(symbol);
      entry["source"] = "syntax";
      entries.emplace_back(name.first, name.second, std::move(entry));
    }
  }
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    return std::tie(std::get<0>(a), std::get<1>(a)) < std::tie(std::get<0>(b), std::get<1>(b));
  });
  Json out = Json::array();
  for (auto& entry : entries) out.push_back(std::move(std::get<2>(entry)));
  return out;
}

Json syntax_symbols(sqlite::Database& db, const std::string& path) {
  Json out = Json::array();
  for (const syntax::SyntaxSymbol& symbol : declbase::file_symbols(db, path)) {
    out.push_back(syntax_symbol_json(symbol));
  }
  return out;
}

}  // namespace

Json document_symbols(ToolServer& tools, const ToolArguments& args) {
  const RepoSnapshot snapshot = open_repo_snapshot(tools, args.text("repo"));
  const std::string path = repo_relative_path(snapshot.repo, args.text("path"));
  Json answer = {{"repo", snapshot.repo.slug}, {"path", path}};
  snapshot.conn->use([&](sqlite::Database& db) {
    std::optional<query::DocumentRef> document;
    if (snapshot.has_scip) document = query::find_document(db, path);
    std::optional<declbase::FileProviderCoverage> coverage;
    if (snapshot.has_syntax) coverage = declbase::file_provider_coverage(db, path);
    const bool scip_covered =
        document && (!snapshot.has_syntax || (coverage && coverage->scip_outline));
    if (scip_covered) {
      answer["source"] = "scip";
      answer["symbols"] = scip_symbols(db, *document, snapshot.has_syntax);
    } else if (coverage) {
      answer["source"] = "syntax";
      answer["state"] = coverage->state;
      answer["reason"] = or_null(coverage->reason);
      answer["symbols"] = syntax_symbols(db, path);
    } else {
      throw ToolInputError(text::quoted(path) + " is not in the snapshot of " +
                           text::quoted(snapshot.repo.slug) +
                           " — only files git tracks are indexed; after adding one run dravik "
                           "index " +
                           snapshot.repo.path);
    }
  });
  return answer;
}

}  // namespace dravik::server
