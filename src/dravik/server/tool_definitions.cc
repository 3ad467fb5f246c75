// goToDefinition and findReferences: a symbol resolved the way users type
// it, then its definitions (with a syntax fallback) or every occurrence of
// the symbols that name its definition (symbols::same_definition_symbols),
// each place with its source line and the declaration around it.
#include "dravik/base/text.h"
#include "dravik/declbase/symbol_queries.h"
#include "dravik/query/definitions.h"
#include "dravik/query/occurrences.h"
#include "dravik/server/agent_tools.h"
#include "dravik/server/answer_page.h"
#include "dravik/server/code_context.h"
#include "dravik/server/place_order.h"
#include "dravik/server/tool_json.h"
#include "dravik/server/tool_repo.h"
#include "dravik/symbols/definition_order.h"
#include "dravik/symbols/resolve.h"
#include "dravik/symbols/same_definition.h"

namespace dravik::server {
namespace {

// The most definitions read for one symbol (overloads, declaration merging).
constexpr std::size_t kDefinitionScan = 1000;
// The most occurrences read for one symbol's references.
constexpr std::size_t kOccurrenceScan = 200'000;

// The definitions of `resolved`, or of the symbol of the repository that
// names the same definition.
Json scip_definitions(sqlite::Database& db, CodeContext& code, const PageRequest& page,
                      const std::string& resolved) {
  const std::string symbol = symbols::same_definition_symbols(db, resolved).front();
  const query::OccurrencePage found = query::symbol_definitions(db, symbol, kDefinitionScan);
  Json answer = scip_symbol_json(symbol);
  answer["source"] = "scip";
  AnswerBudget budget;
  answer["definitions"] = render_page(found.occurrences, page, budget, [&](const auto& site) {
    Json entry = position_json(site.document.path, site.range);
    code.annotate(entry, site.document.path, site.range.start_line, site.range.start_character,
                  symbol);
    entry["extent"] =
        site.enclosing ? location_json(site.document.path, *site.enclosing) : Json(nullptr);
    return entry;
  });
  if (found.occurrences.empty()) {
    answer["note"] = "defined outside this repository (a dependency or the language's library)";
  }
  answer.update(page_fields(found.occurrences.size(), page.offset, answer["definitions"].size()));
  return answer;
}

Json syntax_definitions(CodeContext& code, const PageRequest& page,
                        std::vector<syntax::SyntaxSymbol> found) {
  symbols::list_bodies_first(found, [](const syntax::SyntaxSymbol& symbol) {
    return symbols::bears_body(symbol.selection.end_line, symbol.declaration.end_line);
  });
  AnswerBudget budget;
  Json definitions = render_page(found, page, budget, [&](const syntax::SyntaxSymbol& symbol) {
    Json entry = syntax_symbol_json(symbol);
    code.annotate(entry, symbol.file_path, symbol.selection.start_line,
                  symbol.selection.start_character);
    return entry;
  });
  Json answer = {{"source", "syntax"}};
  answer.update(page_fields(found.size(), page.offset, definitions.size()));
  answer["definitions"] = std::move(definitions);
  return answer;
}

}  // namespace

Json go_to_definition(ToolServer& tools, const ToolArguments& args) {
  const RepoSnapshot snapshot = open_repo_snapshot(tools, args.text("repo"));
  const std::string& query = args.nonempty_text("symbol");
  const PageRequest page = page_request(args, MAX_DEFINITIONS);
  Json answer = {{"repo", snapshot.repo.slug}, {"query", query}};
  snapshot.conn->use([&](sqlite::Database& db) {
    CodeContext code(snapshot, db);
    if (snapshot.has_scip) {
      try {
        answer.update(scip_definitions(db, code, page, symbols::resolve(db, query)));
        code.add_note(answer);
        return;
      } catch (const symbols::SymbolNotFoundError&) {
        // Declarations outside SCIP's reach may still know the name.
        if (!snapshot.has_syntax) throw;
        auto found = declbase::find_syntax_symbols(db, query);
        if (found.empty()) throw;
        answer.update(syntax_definitions(code, page, std::move(found)));
        code.add_note(answer);
        return;
      }
    }
    auto found = declbase::find_syntax_symbols(db, query);
    if (found.empty()) {
      throw ToolInputError("no symbol named " + text::quoted(query) + " in this index");
    }
    answer.update(syntax_definitions(code, page, std::move(found)));
    code.add_note(answer);
  });
  return answer;
}

Json find_references(ToolServer& tools, const ToolArguments& args) {
  const RepoSnapshot snapshot = open_repo_snapshot(tools, args.text("repo"));
  const std::string& query = args.nonempty_text("symbol");
  const PageRequest page = page_request(args, MAX_REFERENCES);
  const PlaceFilter filter(args);
  require_scip(snapshot, "findReferences");
  Json answer = {{"repo", snapshot.repo.slug}, {"query", query}};
  snapshot.conn->use([&](sqlite::Database& db) {
    const std::vector<std::string> group =
        symbols::same_definition_symbols(db, symbols::resolve(db, query));
    query::OccurrencePage found =
        query::symbol_occurrences(db, group, query::OccurrenceRoles::all, kOccurrenceScan);
    std::erase_if(found.occurrences, [&](const query::SymbolOccurrence& site) {
      return !filter.accepts(site.document.path);
    });
    // Definitions first, then uses in the code, then uses in tests.
    std::stable_partition(found.occurrences.begin(), found.occurrences.end(),
                          [](const query::SymbolOccurrence& site) { return site.is_definition(); });
    auto uses = std::find_if(found.occurrences.begin(), found.occurrences.end(),
                             [](const auto& site) { return !site.is_definition(); });
    code_before_tests(uses, found.occurrences.end(),
                      [](const query::SymbolOccurrence& site) { return site.document.path; });
    answer.update(scip_symbol_json(group.front()));
    CodeContext code(snapshot, db);
    AnswerBudget budget;
    Json references =
        render_page(found.occurrences, page, budget, [&](const query::SymbolOccurrence& site) {
          Json entry = position_json(site.document.path, site.range);
          entry["isDefinition"] = site.is_definition();
          code.annotate(entry, site.document.path, site.range.start_line,
                        site.range.start_character, site.is_definition() ? group.front() : "");
          return entry;
        });
    answer.update(page_fields(found.occurrences.size(), page.offset, references.size()));
    if (found.truncated)
      answer["note"] = "only the first occurrences were read; total is a lower bound";
    answer["references"] = std::move(references);
    code.add_note(answer);
  });
  return answer;
}

}  // namespace dravik::server
