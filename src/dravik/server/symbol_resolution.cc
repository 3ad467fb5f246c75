#include "dravik/server/symbol_resolution.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

#include "dravik/base/text.h"
#include "dravik/declbase/symbol_queries.h"
#include "dravik/declbase/syntax_name_map.h"
#include "dravik/query/definitions.h"
#include "dravik/query/occurrences.h"
#include "dravik/server/symbol_position.h"
#include "dravik/symbols/database_path.h"
#include "dravik/symbols/definition_order.h"
#include "dravik/symbols/parse_symbol.h"
#include "dravik/symbols/path_cache.h"
#include "dravik/symbols/same_definition.h"
#include "dravik/symbols/scip_name_map.h"
#include "dravik/symbols/spelling.h"
#include "dravik/symbols/spelling_index.h"
#include "dravik/symbols/test_paths.h"

namespace dravik::server {
namespace {

using symbols::DescriptorKind;
using symbols::Nesting;
using symbols::SpellingIndex;

// The most definition sites read for one SCIP match.
constexpr std::size_t kSiteLimit = 100;

// --- the cached name indexes ---------------------------------------------------

symbols::PathCache<SpellingIndex>& scip_indexes() {
  static symbols::PathCache<SpellingIndex> cache(symbols::NAME_MAP_CACHE_MAX_SIZE);
  return cache;
}

symbols::PathCache<SpellingIndex>& syntax_indexes() {
  static symbols::PathCache<SpellingIndex> cache(symbols::NAME_MAP_CACHE_MAX_SIZE);
  return cache;
}

std::shared_ptr<const SpellingIndex> scip_index(sqlite::Database& db) {
  return scip_indexes().get_or_build(symbols::main_database_path(db),
                                     [&] { return SpellingIndex(symbols::name_map(db)); });
}

std::shared_ptr<const SpellingIndex> syntax_index(sqlite::Database& db) {
  return syntax_indexes().get_or_build(symbols::main_database_path(db), [&] {
    return SpellingIndex(declbase::syntax_name_map(db, {.uncovered_only = false}));
  });
}

// --- SCIP matches --------------------------------------------------------------

// A SCIP match with every place it is defined.
struct ScipFound {
  SymbolMatch match;
  std::vector<query::SymbolOccurrence> sites;
};

Nesting scip_nesting(const std::string& symbol) {
  Nesting nesting = Nesting::top_level;
  const auto kinds = symbols::enclosing_kinds(symbol);
  if (!kinds) return nesting;
  for (DescriptorKind kind : *kinds) {
    if (kind == DescriptorKind::METHOD) return Nesting::local;
    if (kind == DescriptorKind::TYPE || kind == DescriptorKind::TERM) nesting = Nesting::member;
  }
  return nesting;
}

std::int64_t reference_count(sqlite::Database& db, const std::vector<std::string>& group) {
  auto count = db.prepare(
      "SELECT COUNT(*) FROM mentions WHERE symbol_id = (SELECT id FROM global_symbols WHERE "
      "symbol = ?) AND (role & 1) = 0");
  std::int64_t total = 0;
  for (const std::string& symbol : group) {
    count.reset();
    count.bind_all(symbol);
    if (count.step()) total += count.column_int64(0);
  }
  return total;
}

// The match of one SCIP symbol; `group` holds the symbols that name its
// definition (itself first).
ScipFound scip_found(sqlite::Database& db, const std::vector<std::string>& group, bool exact_case) {
  const std::string& symbol = group.front();
  ScipFound found;
  SymbolMatch& match = found.match;
  match.source = "scip";
  match.symbol = symbol;
  if (const auto parsed = symbols::parse_symbol(symbol)) {
    match.name = parsed->name;
    match.kind = parsed->kind;
    for (const std::string& parent : parsed->parents) match.qualified_name += parent + ".";
    match.qualified_name += parsed->name;
  } else {
    match.name = match.qualified_name = symbol;
  }
  found.sites = query::symbol_definitions(db, symbol, kSiteLimit).occurrences;
  symbols::MatchRank& rank = match.rank;
  if (!found.sites.empty()) {
    const query::SymbolOccurrence& first = found.sites.front();
    match.document = first.document;
    match.path = first.document.path;
    match.range = first.range;
    rank.in_repository = true;
    rank.in_tests = symbols::is_test_path(match.path);
    // An indexer that records no extent (TypeScript accessors) says nothing
    // against a body.
    rank.has_body =
        !first.enclosing || symbols::bears_body(first.range.end_line, first.enclosing->end_line);
    rank.path = match.path;
    rank.line = first.range.start_line;
  }
  rank.nesting = scip_nesting(symbol);
  rank.indexed = true;
  rank.exact_case = exact_case;
  rank.references = reference_count(db, group);
  rank.segments = symbols::name_segments(match.qualified_name).size();
  return found;
}

// Leaf name, kind and enclosing names but the outermost: what two symbols
// that name one definition share (symbols::same_definition_symbols).
std::optional<std::string> definition_shape(const std::string& symbol) {
  auto parsed = symbols::parse_symbol(symbol);
  if (!parsed || parsed->parents.empty()) return std::nullopt;
  std::string shape = std::string(symbols::to_string(parsed->kind)) + " " + parsed->name;
  for (std::size_t i = 1; i < parsed->parents.size(); ++i) shape += " " + parsed->parents[i];
  return shape + " " + std::to_string(parsed->parents.size());
}

// The SCIP matches of the hits: each symbol defined outside the repository
// that names one of the repository's definitions is folded into it.
std::vector<ScipFound> scip_matches(sqlite::Database& db,
                                    const std::vector<SpellingIndex::Hit>& hits) {
  std::vector<std::string> inside;
  std::vector<std::string> outside;
  std::map<std::string, bool> exact_case;
  for (const SpellingIndex::Hit& hit : hits) {
    const std::string& symbol = hit.candidate->symbol;
    exact_case[symbol] = exact_case[symbol] || hit.exact_case;
    (symbols::defined_in_documents(db, symbol) ? inside : outside).push_back(symbol);
  }
  // Only an outside symbol shaped like an inside one can name its definition.
  std::set<std::string> inside_shapes;
  for (const std::string& symbol : inside) {
    if (auto shape = definition_shape(symbol)) inside_shapes.insert(*shape);
  }
  std::map<std::string, std::vector<std::string>> groups;  // inside symbol -> its group
  std::vector<std::string> kept_outside;
  for (const std::string& symbol : outside) {
    const auto shape = definition_shape(symbol);
    if (shape && inside_shapes.contains(*shape)) {
      std::vector<std::string> group = symbols::same_definition_symbols(db, symbol);
      if (group.front() != symbol) {
        exact_case[group.front()] = exact_case[group.front()] || exact_case[symbol];
        if (std::find(inside.begin(), inside.end(), group.front()) == inside.end()) {
          inside.push_back(group.front());
        }
        groups[group.front()] = std::move(group);
        continue;
      }
    }
    kept_outside.push_back(symbol);
  }
  std::vector<ScipFound> found;
  for (const std::string& symbol : inside) {
    auto group = groups.find(symbol);
    found.push_back(
        scip_found(db, group == groups.end() ? std::vector<std::string>{symbol} : group->second,
                   exact_case[symbol]));
  }
  for (const std::string& symbol : kept_outside) {
    found.push_back(scip_found(db, {symbol}, exact_case[symbol]));
  }
  return found;
}

// --- syntax matches ------------------------------------------------------------

bool has_body(const syntax::SyntaxSymbol& symbol) {
  return symbols::bears_body(symbol.selection.end_line, symbol.declaration.end_line);
}

// Declarations of one qualified name and kind: at most one with a body,
// with the declarations without one (forward declarations, prototypes,
// overload signatures). Two bodies are two definitions.
struct SyntaxGroup {
  std::vector<syntax::SyntaxSymbol> rows;
  bool exact_case = false;

  bool has_body_row() const {
    return std::any_of(rows.begin(), rows.end(), [](const auto& row) { return has_body(row); });
  }
};

std::vector<SyntaxGroup> syntax_groups(sqlite::Database& db,
                                       const std::vector<SpellingIndex::Hit>& hits) {
  std::vector<std::string> ids;
  std::unordered_map<std::string, bool> exact_case;
  for (const SpellingIndex::Hit& hit : hits) {
    ids.push_back(hit.candidate->symbol);
    exact_case[hit.candidate->symbol] = hit.exact_case;
  }
  std::vector<SyntaxGroup> groups;
  std::multimap<std::pair<std::string, DescriptorKind>, std::size_t> by_name;
  for (syntax::SyntaxSymbol& row : declbase::get_syntax_symbols(db, ids)) {
    const auto key = std::make_pair(row.qualified_name, row.kind);
    SyntaxGroup* joined = nullptr;
    for (auto [at, end] = by_name.equal_range(key); at != end; ++at) {
      SyntaxGroup& group = groups[at->second];
      if (!has_body(row) || !group.has_body_row()) {
        joined = &group;
        break;
      }
    }
    if (!joined) {
      by_name.emplace(key, groups.size());
      joined = &groups.emplace_back();
    }
    joined->exact_case = joined->exact_case || exact_case[row.symbol];
    joined->rows.push_back(std::move(row));
  }
  for (SyntaxGroup& group : groups) {
    symbols::list_bodies_first(group.rows, [](const auto& row) { return has_body(row); });
  }
  return groups;
}

// How deep each declaration is nested: its ancestors' kinds, read level by
// level, and a qualifier of its own (a C++ "A::f", a Go receiver, a Rust
// impl type) make it a member.
std::vector<Nesting> syntax_nesting(sqlite::Database& db, const std::vector<SyntaxGroup>& groups) {
  std::unordered_map<std::string, syntax::SyntaxSymbol> ancestors;
  std::vector<std::string> wanted;
  for (const SyntaxGroup& group : groups) {
    if (group.rows.front().parent_symbol) wanted.push_back(*group.rows.front().parent_symbol);
  }
  while (!wanted.empty()) {
    std::vector<std::string> next;
    for (syntax::SyntaxSymbol& row : declbase::get_syntax_symbols(db, wanted)) {
      if (row.parent_symbol && !ancestors.contains(*row.parent_symbol)) {
        next.push_back(*row.parent_symbol);
      }
      std::string id = row.symbol;
      ancestors.emplace(std::move(id), std::move(row));
    }
    wanted = std::move(next);
  }
  std::vector<Nesting> out;
  for (const SyntaxGroup& group : groups) {
    const syntax::SyntaxSymbol& row = group.rows.front();
    std::string scope;
    Nesting nesting = Nesting::top_level;
    std::optional<std::string> parent = row.parent_symbol;
    bool first = true;
    while (parent) {
      auto at = ancestors.find(*parent);
      if (at == ancestors.end()) break;
      if (first) scope = at->second.qualified_name + ".";
      first = false;
      if (at->second.kind == DescriptorKind::METHOD) {
        nesting = Nesting::local;
        break;
      }
      if (at->second.kind == DescriptorKind::TYPE || at->second.kind == DescriptorKind::TERM) {
        nesting = Nesting::member;
      }
      parent = at->second.parent_symbol;
    }
    if (nesting == Nesting::top_level && row.qualified_name != scope + row.name) {
      nesting = Nesting::member;
    }
    out.push_back(nesting);
  }
  return out;
}

SymbolMatch syntax_match(const SyntaxGroup& group, Nesting nesting) {
  const syntax::SyntaxSymbol& row = group.rows.front();
  SymbolMatch match;
  match.source = "syntax";
  match.symbol = row.symbol;
  match.name = row.name;
  match.qualified_name = row.qualified_name;
  match.kind = row.kind;
  match.path = row.file_path;
  match.range = query::SourceRange{static_cast<std::int32_t>(row.selection.start_line),
                                   static_cast<std::int32_t>(row.selection.start_character),
                                   static_cast<std::int32_t>(row.selection.end_line),
                                   static_cast<std::int32_t>(row.selection.end_character)};
  for (const auto& each : group.rows) match.syntax_ids.push_back(each.symbol);
  symbols::MatchRank& rank = match.rank;
  rank.in_repository = true;
  rank.in_tests = symbols::is_test_path(row.file_path);
  rank.nesting = nesting;
  rank.exact_case = group.exact_case;
  rank.has_body = has_body(row);
  rank.segments = symbols::name_segments(row.qualified_name).size();
  rank.path = row.file_path;
  rank.line = row.selection.start_line;
  return match;
}

// True when SCIP defines a match at the place of `row`: a definition on its
// line, or a recorded extent around it, in its file.
bool defined_by_scip(const syntax::SyntaxSymbol& row, const std::vector<ScipFound>& scip) {
  const auto line = static_cast<std::int32_t>(row.selection.start_line);
  for (const ScipFound& found : scip) {
    for (const query::SymbolOccurrence& site : found.sites) {
      if (site.document.path != row.file_path) continue;
      if (site.range.start_line == line) return true;
      if (site.enclosing && site.enclosing->start_line <= line &&
          line <= site.enclosing->end_line) {
        return true;
      }
    }
  }
  return false;
}

// --- the query -----------------------------------------------------------------

bool in_global_symbols(sqlite::Database& db, const std::string& symbol) {
  auto row = db.prepare("SELECT 1 FROM global_symbols WHERE symbol = ?");
  row.bind_all(symbol);
  return row.step();
}

void rank(std::vector<SymbolMatch>& matches) {
  std::stable_sort(matches.begin(), matches.end(), [](const SymbolMatch& a, const SymbolMatch& b) {
    return symbols::ranks_before(a.rank, b.rank);
  });
}

[[noreturn]] void nothing_named(std::string_view name) {
  throw ToolInputError("no symbol named " + text::quoted(name) +
                       " in this index — try the name as declared (\"Class.method\" or a bare "
                       "name), searchCode to find it as text, or documentSymbols for what a "
                       "file declares");
}

// The matches of a name as typed.
std::vector<SymbolMatch> name_matches(sqlite::Database& db, const RepoSnapshot& snapshot,
                                      const std::string& name) {
  std::vector<ScipFound> scip;
  if (snapshot.has_scip) scip = scip_matches(db, scip_index(db)->find(name));
  std::vector<SymbolMatch> matches;
  for (ScipFound& found : scip) matches.push_back(found.match);
  if (snapshot.has_syntax) {
    const std::vector<SyntaxGroup> groups = syntax_groups(db, syntax_index(db)->find(name));
    const std::vector<Nesting> nesting = syntax_nesting(db, groups);
    for (std::size_t i = 0; i < groups.size(); ++i) {
      const bool known_to_scip =
          std::any_of(groups[i].rows.begin(), groups[i].rows.end(),
                      [&](const auto& row) { return defined_by_scip(row, scip); });
      if (!known_to_scip) matches.push_back(syntax_match(groups[i], nesting[i]));
    }
  }
  // A name spelled with the case of some symbols means those.
  if (std::any_of(matches.begin(), matches.end(),
                  [](const auto& m) { return m.rank.exact_case; })) {
    std::erase_if(matches, [](const SymbolMatch& match) { return !match.rank.exact_case; });
  }
  rank(matches);
  return matches;
}

}  // namespace

SymbolQuery symbol_query(const RepoSnapshot& snapshot, const ToolArguments& args,
                         bool takes_position) {
  SymbolQuery query;
  std::optional<std::string> name = args.optional_text("symbol");
  if (!takes_position) {
    query.name = args.nonempty_text("symbol");
    return query;
  }
  const std::optional<std::string> path = args.optional_text("path");
  const std::optional<std::int64_t> line = args.optional_integer("line");
  const std::optional<std::int64_t> character = args.optional_integer("character");
  if (name && (path || line)) {
    throw ToolInputError("give either symbol, or path and line — not both");
  }
  if (name) {
    query.name = args.nonempty_text("symbol");
    return query;
  }
  if (!path || !line) {
    throw ToolInputError(
        "give symbol (a name such as \"Class.method\"), or path and line (1-based) of a place "
        "that uses or declares it");
  }
  if (*line < 1) throw ToolInputError("line must be at least 1 (lines count from 1)");
  if (character && *character < 0) throw ToolInputError("character must be at least 0");
  query.path = repo_relative_path(snapshot.repo, *path);
  query.line = static_cast<std::int32_t>(std::min<std::int64_t>(*line - 1, INT32_MAX));
  if (character)
    query.character = static_cast<std::int32_t>(std::min<std::int64_t>(*character, INT32_MAX));
  return query;
}

Resolution resolve_symbol(sqlite::Database& db, const RepoSnapshot& snapshot,
                          const SymbolQuery& query) {
  if (query.is_position()) return resolve_position(db, snapshot, query);
  const std::string& name = query.name;
  Resolution resolution;
  if (snapshot.has_scip && in_global_symbols(db, name)) {
    resolution.matches.push_back(scip_symbol_match(db, name));
    return resolution;
  }
  if (snapshot.has_syntax && name.starts_with("syntax:")) {
    if (auto row = declbase::get_syntax_symbol(db, name)) {
      resolution.matches.push_back(syntax_symbol_match(db, *row));
      return resolution;
    }
  }
  resolution.matches = name_matches(db, snapshot, name);
  if (resolution.matches.empty()) {
    // A SCIP symbol of another version of its package: its descriptors still
    // name it.
    if (const auto parsed = symbols::parse_symbol(name)) {
      std::string descriptors;
      for (const std::string& parent : parsed->parents) descriptors += parent + ".";
      descriptors += parsed->name;
      resolution.matches = name_matches(db, snapshot, descriptors);
      resolution.note = "not in this index (SCIP symbols carry their package's version): read as " +
                        text::quoted(descriptors);
    }
  }
  if (resolution.matches.empty()) nothing_named(name);
  return resolution;
}

std::optional<SymbolMatch> scip_symbol_for_best(sqlite::Database& db,
                                                const Resolution& resolution) {
  const SymbolMatch& best = resolution.matches.front();
  if (best.source == "scip") return best;
  if (auto defined = scip_definition_at(db, best.path, best.range, best.qualified_name)) {
    return defined;
  }
  for (const SymbolMatch& match : resolution.matches) {
    if (match.source == "scip" && !match.defined_here()) return match;
  }
  return std::nullopt;
}

SymbolMatch scip_symbol_match(sqlite::Database& db, const std::string& symbol) {
  return scip_found(db, symbols::same_definition_symbols(db, symbol), true).match;
}

SymbolMatch local_symbol_match(const query::DocumentRef& document, const std::string& symbol,
                               const query::SourceRange& site, const std::string& name) {
  SymbolMatch match;
  match.source = "scip";
  match.symbol = symbol;
  match.name = match.qualified_name = name;
  match.document = document;
  match.path = document.path;
  match.range = site;
  match.rank.in_repository = true;
  match.rank.in_tests = symbols::is_test_path(document.path);
  match.rank.nesting = Nesting::local;
  match.rank.indexed = true;
  match.rank.exact_case = true;
  match.rank.path = document.path;
  match.rank.line = site.start_line;
  return match;
}

SymbolMatch syntax_symbol_match(sqlite::Database& db, const syntax::SyntaxSymbol& row) {
  SyntaxGroup group{{row}, true};
  return syntax_match(group, syntax_nesting(db, {group}).front());
}

Json match_list_json(const std::vector<SymbolMatch>& matches, std::size_t first,
                     std::size_t limit) {
  Json out = Json::array();
  for (std::size_t i = first; i < matches.size() && out.size() < limit; ++i) {
    const SymbolMatch& match = matches[i];
    out.push_back(
        {{"symbol", match.symbol},
         {"qualifiedName", match.qualified_name},
         {"kind", symbols::to_string(match.kind)},
         {"path", match.defined_here() ? Json(match.path) : Json(nullptr)},
         {"line", match.defined_here() ? Json(match.range.start_line + 1) : Json(nullptr)},
         {"source", match.source}});
  }
  return out;
}

Json match_symbol_json(const SymbolMatch& match) {
  return {{"symbol", match.symbol},
          {"name", match.name},
          {"kind", match.is_local() ? Json(nullptr) : Json(symbols::to_string(match.kind))},
          {"qualifiedName", match.qualified_name}};
}

void throw_syntax_only(const SymbolMatch& match, std::string_view tool) {
  throw ToolInputError(text::quoted(match.qualified_name) + " (" + match.path + ":" +
                       std::to_string(match.range.start_line + 1) +
                       ") is known only from the syntax baseline, which records no uses — " +
                       std::string(tool) +
                       " needs a symbol SCIP indexed; searchCode finds its uses as text");
}

void add_other_matches(Json& answer, const Resolution& resolution, const SymbolMatch& chosen) {
  if (resolution.note) answer["resolvedAs"] = *resolution.note;
  if (resolution.matches.size() < 2) return;
  std::vector<SymbolMatch> others;
  for (std::size_t i = 1; i < resolution.matches.size(); ++i) {
    if (resolution.matches[i].symbol != chosen.symbol) others.push_back(resolution.matches[i]);
  }
  if (others.empty()) return;
  answer["otherMatches"] = match_list_json(others, 0, OTHER_MATCH_LIMIT);
  answer["totalMatches"] = resolution.matches.size();
}

}  // namespace dravik::server
