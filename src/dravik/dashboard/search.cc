// GET /api/search: one query put to the three engines side by side. The
// lexical leg asks zoekt (started on first use), the semantic leg runs the
// hybrid search of the repository on the semantic worker, the symbol leg
// looks tokens up in the repository's live snapshot; each leg fails into
// its own error member and the reply is always 200. Without SCIP data the
// symbol leg answers from the snapshot's declarations.
#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "dravik/base/text.h"
#include "dravik/dashboard/dashboard_api.h"
#include "dravik/dashboard/dashboard_error.h"
#include "dravik/dashboard/guarded_semantic.h"
#include "dravik/declbase/symbol_queries.h"
#include "dravik/declbase/tables.h"
#include "dravik/namefinder/search_symbols.h"
#include "dravik/query/definitions.h"
#include "dravik/search/out_of_step.h"
#include "dravik/search/phrase_escapes.h"
#include "dravik/search/zoekt_search.h"
#include "dravik/semantic/code_terms.h"
#include "dravik/semantic/layer.h"
#include "dravik/semantic/lexical_query.h"
#include "dravik/server/semantic_binding.h"
#include "dravik/server/syntax_matches.h"
#include "dravik/server/text_search_notes.h"
#include "dravik/server/tool_json.h"
#include "dravik/server/tool_server.h"

namespace dravik::dashboard {
namespace {

constexpr long long kSemanticLimit = 10;

// The text column. A question in words is read as the hybrid search's text
// leg reads it: only its code terms, each a literal, and only lines that
// hold one of them; a question without any asks zoekt nothing. The terms are
// the ones the hybrid search used (`hybrid_terms`, from its answer) when it
// answered, else those the question spells as code. A query written for
// zoekt goes as it is.
Json lexical_result(server::ToolServer& tools, const std::optional<std::string>& repo,
                    const std::string& query,
                    const std::optional<std::vector<std::string>>& hybrid_terms) {
  const bool question = semantic::reads_as_natural_language(query);
  std::vector<std::string> terms;
  if (question) terms = hybrid_terms ? *hybrid_terms : semantic::code_terms(query);
  if (question && terms.empty()) {
    Json lexical = {{"hits", Json::array()},
                    {"total", 0},
                    {"truncated", false},
                    {"question", true},
                    {"terms", Json::array()}};
    if (auto note = server::text_search_note(tools, repo, query)) lexical["note"] = *note;
    return lexical;
  }
  std::string zoekt_query = search::zoekt_query(repo, query);
  if (question) {
    const std::string any_of = semantic::zoekt_any_of(terms);
    zoekt_query = repo ? semantic::zoekt_repo_query(*repo, any_of) : any_of;
  }
  const std::string base_url = tools.zoekt().ensure_running();
  search::ZoektSearchResult result = search::search_zoekt(base_url, zoekt_query);
  const std::vector<std::string> left_out = search::drop_out_of_step(
      result.hits, [&](const std::string& slug) { return tools.live_commit(slug); });
  Json hits = Json::array();
  for (const search::ZoektHit& hit : result.hits) {
    // A query text of its own "or r:..." reaches past the filter; such
    // hits of other repositories are not this repository's.
    if (repo && hit.repo != *repo) continue;
    if (question && !semantic::mentions_any(hit.line_text, terms)) continue;
    hits.push_back({{"repo", hit.repo},
                    {"path", hit.path},
                    {"lineNumber", hit.line_number},
                    {"lineText", hit.line_text}});
  }
  const auto shown = static_cast<std::int64_t>(hits.size());
  Json lexical = {{"hits", std::move(hits)},
                  {"total", result.total_matches},
                  {"truncated", result.total_matches > shown}};
  if (!left_out.empty()) lexical["warning"] = search::join_messages(left_out);
  lexical["question"] = question;
  if (question) lexical["terms"] = terms;
  if (auto note = server::text_search_note(tools, repo, query)) lexical["note"] = *note;
  return lexical;
}

// Where a symbol hit shows a definition: the one goToDefinition lists
// first, from the line of its name (a decorator above it is not where it
// is defined) to the end of its extent.
std::optional<namefinder::DefinitionPlace> listed_definition(sqlite::Database& db,
                                                             const std::string& symbol) {
  const std::optional<query::SymbolOccurrence> site = query::first_definition(db, symbol);
  if (!site) return std::nullopt;
  const query::SourceRange& extent = site->enclosing ? *site->enclosing : site->range;
  return namefinder::DefinitionPlace{site->document.path, site->range.start_line + 1,
                                     extent.end_line + 1};
}

// The declarations a word of `query` names (its qualified name, or a
// dotted suffix of it), in the order of the words, each once.
Json declaration_hits(sqlite::Database& db, const std::string& query) {
  Json hits = Json::array();
  std::set<std::string> seen;
  for (const std::string& word : text::split(query)) {
    declbase::FindSyntaxOptions every{.uncovered_only = false};
    for (const syntax::SyntaxSymbol& found : declbase::find_syntax_symbols(db, word, every)) {
      if (hits.size() >= static_cast<size_t>(namefinder::SYMBOL_TOP_K)) return hits;
      if (!seen.insert(found.symbol).second) continue;
      hits.push_back({{"path", found.file_path},
                      {"startLine", found.selection.start_line + 1},
                      {"endLine", found.declaration.end_line + 1},
                      {"name", found.qualified_name},
                      {"kind", server::syntax_kind_label(db, found)}});
    }
  }
  return hits;
}

// The symbol hits of `query` in `repo`'s live snapshot and what answered
// them: "scip", or "declarations" for a snapshot without SCIP data (indexed
// without SCIP, or the SCIP stage failed). Null hits without a snapshot, or
// without either table.
std::pair<Json, Json> symbol_result(server::ToolServer& tools, const std::string& repo,
                                    const std::string& query) {
  auto conn = tools.scip_conn_or_none(repo);
  if (!conn) return {nullptr, nullptr};
  return conn->use([&](sqlite::Database& db) -> std::pair<Json, Json> {
    if (!declbase::has_scip_tables(db)) {
      if (!declbase::has_syntax_tables(db)) return {nullptr, nullptr};
      return {declaration_hits(db, query), "declarations"};
    }
    Json hits = Json::array();
    for (const namefinder::SymbolHit& hit : namefinder::search_symbols(
             db, query, namefinder::SYMBOL_TOP_K,
             [&](const std::string& symbol) { return listed_definition(db, symbol); })) {
      hits.push_back({{"path", hit.file_path},
                      {"startLine", hit.start_line},
                      {"endLine", hit.end_line},
                      {"name", hit.dotted_path},
                      {"kind", server::scip_symbol_json(hit.symbol)["kind"]}});
    }
    return {std::move(hits), "scip"};
  });
}

}  // namespace

HandlerResult DashboardApi::search(const QueryMap& query, const Json&) const {
  const std::string text = text::strip(query.first("q").value_or(""));
  if (text.empty()) throw DashboardError(400, "query parameter 'q' is required");
  const std::optional<std::string> repo = query.first("repo");

  Json reply = {{"query", text},      {"repo", server::or_null(repo)}, {"scoped", repo.has_value()},
                {"lexical", nullptr}, {"semantic", nullptr},           {"symbols", nullptr}};
  const auto start = std::chrono::steady_clock::now();
  // The hybrid search first: the text column shows the terms its text leg
  // searched for.
  Json semantic;
  std::optional<std::string> semantic_error;
  std::optional<std::vector<std::string>> hybrid_terms;
  if (repo) {
    try {
      semantic = semantic_leg(*repo, text);
      if (semantic.is_object() && semantic.contains("legs")) {
        hybrid_terms = semantic.at("legs").at("text").at("terms").get<std::vector<std::string>>();
      }
    } catch (const std::exception& e) {
      semantic_error = e.what();
    }
  }
  try {
    reply["lexical"] = lexical_result(*tools_, repo, text, hybrid_terms);
  } catch (const std::exception& e) {
    reply["lexicalError"] = e.what();
  }
  if (repo) {
    if (semantic_error) {
      reply["semanticError"] = *semantic_error;
    } else {
      reply["semantic"] = std::move(semantic);
    }
    try {
      auto [hits, source] = symbol_result(*tools_, *repo, text);
      reply["symbols"] = std::move(hits);
      reply["symbolsSource"] = std::move(source);
    } catch (const std::exception& e) {
      reply["symbolsError"] = e.what();
    }
  }
  const double elapsed =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  reply["elapsedMs"] = text::round_to(elapsed, 1);
  return {200, std::move(reply)};
}

Json DashboardApi::semantic_leg(const std::string& repo, const std::string& query) const {
  semantic::SemanticLayer& layer = server::bind_semantic_layer();
  // The call owns copies of what it reads: it may outlive this request.
  return guarded_semantic(gate_, [tools = tools_, layer = &layer, repo, query] {
    return server::search_repo_semantically(*tools, *layer, repo, query, kSemanticLimit);
  });
}

}  // namespace dravik::dashboard
