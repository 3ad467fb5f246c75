// goToDefinition and findReferences: the symbol a name or a position means
// (symbol_resolution.h), then its definitions (at a call of an overloaded
// TypeScript function, the overload the call resolves to first,
// overload_choice.h), or every occurrence of the symbols that name its
// definition (symbols::same_definition_symbols), the uses of a class's
// constructor (symbols/class_constructor.h) and those of a member's
// override family (query/override_family.h), each place with its source
// line and the declaration around it.
#include <algorithm>
#include <iterator>
#include <map>
#include <numeric>
#include <set>
#include <tuple>

#include "dravik/base/text.h"
#include "dravik/declbase/symbol_queries.h"
#include "dravik/declbase/tables.h"
#include "dravik/query/definitions.h"
#include "dravik/query/occurrences.h"
#include "dravik/query/override_family.h"
#include "dravik/server/agent_tools.h"
#include "dravik/server/answer_page.h"
#include "dravik/server/code_context.h"
#include "dravik/server/overload_choice.h"
#include "dravik/server/place_order.h"
#include "dravik/server/scip_matches.h"
#include "dravik/server/symbol_resolution.h"
#include "dravik/server/tool_json.h"
#include "dravik/server/tool_repo.h"
#include "dravik/server/unresolved_imports.h"
#include "dravik/symbols/class_constructor.h"
#include "dravik/symbols/same_definition.h"
#include "dravik/symbols/stub_paths.h"
#include "dravik/unpacker/symbol_roles.h"

namespace dravik::server {
namespace {

// The most definitions read for one symbol (overloads, declaration merging).
constexpr std::size_t kDefinitionScan = 1000;
// The most occurrences read for one symbol's references.
constexpr std::size_t kOccurrenceScan = 200'000;

// The definition sites of a SCIP match: a local symbol's in its document.
query::OccurrencePage definition_sites(sqlite::Database& db, const SymbolMatch& match) {
  if (!match.is_local()) return query::symbol_definitions(db, match.symbol, kDefinitionScan);
  query::OccurrencePage page;
  for (auto& site : query::document_occurrences(db, *match.document, match.symbol)) {
    if (site.is_definition()) page.occurrences.push_back(std::move(site));
  }
  return page;
}

// Where the query's line uses `match`, a TypeScript function or method:
// the use under the query's character, else the first on the line; nullopt
// for a query without a line, or a line that does not use it.
std::optional<SourcePlace> use_on_line(sqlite::Database& db, const SymbolQuery& query,
                                       const SymbolMatch& match) {
  if (!query.line || match.is_local() || !match.symbol.starts_with("scip-typescript ")) {
    return std::nullopt;
  }
  const std::optional<query::DocumentRef> document = query::find_document(db, query.path);
  if (!document) return std::nullopt;
  std::optional<SourcePlace> first;
  for (const unpacker::ScipOccurrence& occ :
       query::occurrences_in_lines(db, document->id, *query.line, *query.line)) {
    const query::SourceRange range = query::range_from_wire(occ.range);
    if (occ.symbol != match.symbol || occ.is_definition() || range.start_line != *query.line) {
      continue;
    }
    const SourcePlace place{query.path, range.start_line, range.start_character};
    if (query.character && range.contains(*query.line, *query.character)) return place;
    if (!first || place.character < first->character) first = place;
  }
  return query.character ? std::nullopt : first;
}

// `around` is the definition to list first, when the query was a place that
// one of functions of one name sharing the match's symbol holds; else, of a
// TypeScript function, the implementation comes before the overload
// signatures, and at a call (`call`) the overload it resolves to first.
// `pending` is set while the snapshot's SCIP data follows its publication.
Json scip_definitions(sqlite::Database& db, CodeContext& code, const PageRequest& page,
                      const SymbolMatch& match, const std::optional<syntax::SyntaxSymbol>& around,
                      const std::optional<SourcePlace>& call,
                      const std::optional<PendingScip>& pending) {
  query::OccurrencePage found = definition_sites(db, match);
  // A function nested in a function that shares the symbol of a member
  // (scip-python names it so) comes after the member.
  if (found.occurrences.size() > 1 && !match.is_local() && declbase::has_syntax_tables(db)) {
    std::map<std::string, std::vector<syntax::SyntaxSymbol>> rows;  // by path, read once
    std::stable_partition(found.occurrences.begin(), found.occurrences.end(),
                          [&](const query::SymbolOccurrence& site) {
                            auto [at, added] = rows.try_emplace(site.document.path);
                            if (added) at->second = declbase::file_symbols(db, at->first);
                            return !declared_in_function(at->second, site.range.start_line,
                                                         match.name);
                          });
  }
  if (around) {
    std::stable_partition(found.occurrences.begin(), found.occurrences.end(),
                          [&](const query::SymbolOccurrence& site) {
                            return site.document.path == around->file_path &&
                                   site.range.start_line == around->selection.start_line;
                          });
  } else if (match.symbol.starts_with("scip-typescript ") && found.occurrences.size() > 1) {
    std::vector<SourcePlace> signatures;
    for (const query::SymbolOccurrence& site : found.occurrences) {
      signatures.push_back({site.document.path, site.range.start_line, site.range.start_character});
    }
    const auto source_of = [&](const std::string& path) { return code.source_text(path); };
    // The implementation before the overload signatures, as the parse tells
    // them apart where a signature's parameters wrap.
    const std::vector<std::optional<bool>> bodies = declared_bodies(signatures, source_of);
    std::vector<std::size_t> order(found.occurrences.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    const auto signatures_from = std::stable_partition(
        order.begin(), order.end(), [&](std::size_t i) { return bodies[i] != false; });
    // The signatures as order_definitions lists them: code before stubs,
    // each by path and position.
    std::stable_sort(signatures_from, order.end(), [&](std::size_t a, std::size_t b) {
      const auto key = [&](std::size_t i) {
        const SourcePlace& place = signatures[i];
        return std::tuple(symbols::is_stub_path(place.path), place.path, place.line,
                          place.character);
      };
      return key(a) < key(b);
    });
    std::optional<std::size_t> chosen;
    if (call) chosen = resolved_overload(*call, signatures, source_of);
    if (chosen) {
      std::erase(order, *chosen);
      order.insert(order.begin(), *chosen);
    }
    std::vector<query::SymbolOccurrence> ordered;
    for (std::size_t i : order) ordered.push_back(std::move(found.occurrences[i]));
    found.occurrences = std::move(ordered);
  }
  Json answer = match_symbol_json(match);
  answer["source"] = "scip";
  AnswerBudget budget;
  answer["definitions"] = render_page(found.occurrences, page, budget, [&](const auto& site) {
    Json entry = position_json(site.document.path, site.range);
    code.annotate(entry, site.document.path, site.range.start_line, site.range.start_character,
                  match.symbol);
    entry["extent"] =
        site.enclosing ? location_json(site.document.path, *site.enclosing) : Json(nullptr);
    return entry;
  });
  if (found.occurrences.empty() && pending && pending->carried_pending &&
      !pending->carried_pending->empty()) {
    add_pending_uses_note(answer, *pending);
    answer["note"] =
        "the SCIP data of the files the commit left as they were holds no definition of it — it "
        "may be defined in a file in preciseDataPending (goToDefinition by name answers from "
        "their syntax layer), or outside this repository";
  } else if (found.occurrences.empty()) {
    answer["note"] = "defined outside this repository (a dependency or the language's library)";
  }
  answer.update(page_fields(found.occurrences.size(), page.offset, answer["definitions"].size()));
  return answer;
}

Json syntax_definitions(sqlite::Database& db, CodeContext& code, const PageRequest& page,
                        const SymbolMatch& match, bool has_scip) {
  const std::vector<syntax::SyntaxSymbol> found =
      declbase::get_syntax_symbols(db, match.syntax_ids);
  Json answer = match_symbol_json(match);
  AnswerBudget budget;
  Json definitions = render_page(found, page, budget, [&](const syntax::SyntaxSymbol& symbol) {
    Json entry = syntax_symbol_json(symbol, answer["kind"].get<std::string>());
    code.annotate(entry, symbol.file_path, symbol.selection.start_line,
                  symbol.selection.start_character);
    return entry;
  });
  answer["source"] = "syntax";
  answer.update(page_fields(found.size(), page.offset, definitions.size()));
  answer["definitions"] = std::move(definitions);
  if (has_scip) {
    answer["note"] = "SCIP holds no definition here; answered from the syntax baseline";
  }
  return answer;
}

// Every occurrence of a SCIP match: of the symbols that name its
// definition, with the uses of a class's constructor (`new X()`) and those
// of a member's override family (query/override_family.h), or a local
// symbol's in its document; by path and position.
query::OccurrencePage occurrences_of(sqlite::Database& db, const SymbolMatch& match,
                                     std::string& shown_symbol) {
  if (match.is_local()) {
    shown_symbol = match.symbol;
    return {query::document_occurrences(db, *match.document, match.symbol), false};
  }
  const std::vector<std::string> group = symbols::same_definition_symbols(db, match.symbol);
  shown_symbol = group.front();
  query::OccurrencePage page =
      query::symbol_occurrences(db, group, query::OccurrenceRoles::all, kOccurrenceScan);
  const auto add = [&page](query::OccurrencePage more) {
    page.truncated = page.truncated || more.truncated;
    std::move(more.occurrences.begin(), more.occurrences.end(),
              std::back_inserter(page.occurrences));
  };
  const std::vector<std::string> constructors = symbols::class_constructors(db, group);
  if (!constructors.empty()) {
    add(query::symbol_occurrences(db, constructors, query::OccurrenceRoles::references,
                                  kOccurrenceScan));
  }
  // The members it overrides and those overriding them name one slot: their
  // uses are its uses, and their declarations places that refer to it.
  const std::vector<std::string> family = query::override_family(db, match.symbol);
  if (!family.empty()) {
    query::OccurrencePage related =
        query::symbol_occurrences(db, family, query::OccurrenceRoles::all, kOccurrenceScan);
    for (query::SymbolOccurrence& site : related.occurrences) {
      site.roles &= ~unpacker::SymbolRoles::DEFINITION;
    }
    add(std::move(related));
  }
  if (constructors.empty() && family.empty()) return page;
  std::stable_sort(page.occurrences.begin(), page.occurrences.end(),
                   [](const query::SymbolOccurrence& a, const query::SymbolOccurrence& b) {
                     return std::tie(a.document.path, a.range.start_line, a.range.start_character) <
                            std::tie(b.document.path, b.range.start_line, b.range.start_character);
                   });
  return page;
}

// Same-named modules of different import roots (two tests/conftest.py)
// share their symbols: of a Python symbol that several files define, none of
// them a stub, the occurrences in the defining files other than `file` are
// the other modules'. Nothing changes when `file` defines none.
void keep_module_of(std::vector<query::SymbolOccurrence>& sites, const std::string& symbol,
                    const std::string& file) {
  if (!symbol.starts_with("scip-python ")) return;
  std::set<std::string> defining;
  for (const query::SymbolOccurrence& site : sites) {
    if (site.is_definition()) defining.insert(site.document.path);
  }
  if (defining.size() < 2 || !defining.contains(file) ||
      std::any_of(defining.begin(), defining.end(),
                  [](const std::string& path) { return path.ends_with(".pyi"); })) {
    return;
  }
  std::erase_if(sites, [&](const query::SymbolOccurrence& site) {
    return site.document.path != file && defining.contains(site.document.path);
  });
}

}  // namespace

Json go_to_definition(ToolServer& tools, const ToolArguments& args) {
  const RepoSnapshot snapshot = open_repo_snapshot(tools, args.text("repo"));
  const SymbolQuery query = symbol_query(snapshot, args, /*takes_position=*/true);
  const PageRequest page = page_request(args);
  Json answer = {{"repo", snapshot.repo.slug}};
  answer.update(query_json(query));
  snapshot.conn->use([&](sqlite::Database& db) {
    const Resolution resolution = resolve_symbol(db, snapshot, query);
    const SymbolMatch& best = resolution.matches.front();
    CodeContext code(snapshot, db);
    // Of functions of one name nested in different functions that share one
    // symbol, the one around the place asked about first.
    std::optional<syntax::SyntaxSymbol> around;
    if (query.line && best.source == "scip") {
      around = nested_definition_around(db, best, query.path, *query.line);
    }
    answer.update(best.source == "scip"
                      ? scip_definitions(db, code, page, best, around, use_on_line(db, query, best),
                                         snapshot.pending)
                      : syntax_definitions(db, code, page, best, snapshot.has_scip));
    if (resolution.unresolved_import && answer["definitions"].empty()) {
      answer["note"] = *resolution.unresolved_import;
    }
    add_other_matches(answer, resolution, best, code);
    code.add_note(answer);
  });
  if (snapshot.pending && !answer.contains("pendingNote")) {
    add_pending_note(answer, *snapshot.pending);
  }
  if (snapshot.unbuilt) add_unbuilt_note(answer, *snapshot.unbuilt, /*lists_uses=*/false);
  return answer;
}

Json find_references(ToolServer& tools, const ToolArguments& args) {
  const RepoSnapshot snapshot = open_repo_snapshot(tools, args.text("repo"));
  const SymbolQuery query = symbol_query(snapshot, args, /*takes_position=*/true);
  const PageRequest page = page_request(args);
  const PlaceFilter filter(args);
  require_scip(snapshot, "findReferences");
  Json answer = {{"repo", snapshot.repo.slug}};
  answer.update(query_json(query));
  snapshot.conn->use([&](sqlite::Database& db) {
    const Resolution resolution = resolve_symbol(db, snapshot, query);
    const std::optional<SymbolMatch> target = scip_symbol_for_best(db, resolution);
    if (!target) {
      throw_syntax_only(snapshot, resolution.matches.front(), "findReferences");
    }
    std::string symbol;
    query::OccurrencePage found = occurrences_of(db, *target, symbol);
    // Of functions nested in different functions that share one symbol, the
    // uses of the one asked about: at a position, the one around it.
    const SymbolMatch& best = resolution.matches.front();
    SymbolMatch asked = best.source == "syntax" ? best : *target;
    if (query.is_position()) {
      if (auto around = nested_definition_around(db, *target, query.path, *query.line)) {
        asked.path = around->file_path;
        asked.range.start_line = static_cast<std::int32_t>(around->selection.start_line);
        asked.qualified_name = around->qualified_name;
      }
    }
    const std::optional<query::SourceRange> scope =
        nested_scope(db, *target, asked.path, asked.range.start_line);
    std::erase_if(found.occurrences, [&](const query::SymbolOccurrence& site) {
      return !filter.accepts(site.document.path) ||
             (scope && (site.document.path != asked.path ||
                        !scope->contains(site.range.start_line, site.range.start_character)));
    });
    if (!target->is_local()) {
      keep_module_of(found.occurrences, target->symbol,
                     query.is_position() ? query.path : asked.path);
    }
    // Definitions first (query::order_definitions), then uses in the code,
    // then uses in tests.
    std::stable_partition(found.occurrences.begin(), found.occurrences.end(),
                          [](const query::SymbolOccurrence& site) { return site.is_definition(); });
    auto uses = std::find_if(found.occurrences.begin(), found.occurrences.end(),
                             [](const auto& site) { return !site.is_definition(); });
    query::order_definitions(found.occurrences.begin(), uses);
    code_before_tests(uses, found.occurrences.end(),
                      [](const query::SymbolOccurrence& site) { return site.document.path; });
    answer.update(target->is_local() ? match_symbol_json(*target) : scip_symbol_json(symbol));
    if (scope) answer["qualifiedName"] = asked.qualified_name;
    CodeContext code(snapshot, db);
    AnswerBudget budget;
    Json references =
        render_page(found.occurrences, page, budget, [&](const query::SymbolOccurrence& site) {
          Json entry = position_json(site.document.path, site.range);
          entry["isDefinition"] = site.is_definition();
          code.annotate(entry, site.document.path, site.range.start_line,
                        site.range.start_character, site.is_definition() ? symbol : "");
          return entry;
        });
    answer.update(page_fields(found.occurrences.size(), page.offset, references.size()));
    if (found.truncated)
      answer["note"] = "only the first occurrences were read; total is a lower bound";
    answer["references"] = std::move(references);
    if (!scope) {
      add_unresolved_imports_note(
          answer,
          unresolved_imports(
              db, snapshot, *target, [&](std::string_view path) { return filter.accepts(path); },
              target->is_local() ? std::nullopt : resolution.imported_as),
          "uses");
    }
    add_other_matches(answer, resolution, *target, code);
    code.add_note(answer);
  });
  if (snapshot.pending && snapshot.pending->carried_pending) {
    add_pending_uses_note(answer, *snapshot.pending);
  }
  if (snapshot.unbuilt) add_unbuilt_note(answer, *snapshot.unbuilt, /*lists_uses=*/true);
  return answer;
}

}  // namespace dravik::server
