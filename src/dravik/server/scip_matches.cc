/*
 * Turns a name, or an owner with member names, into SCIP matches that carry the facts their
 * ranking reads. Candidates come from spelled_hits, which uses the spellings the database stores
 * or else a SpellingIndex cached per database path. A symbol defined outside the repository whose
 * definition_shape equals that of an inside one is folded into that definition's group. scip_found
 * reads the group's definition sites, rank facts and references. The nested_* helpers and
 * declared_in_function use the syntax tables to tell apart one symbol given to same-named
 * functions nested in different functions.
 */
#include "dravik/server/scip_matches.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "dravik/declbase/symbol_queries.h"
#include "dravik/declbase/tables.h"
#include "dravik/query/definitions.h"
#include "dravik/query/type_relations.h"
#include "dravik/symbols/class_constructor.h"
#include "dravik/symbols/database_path.h"
#include "dravik/symbols/definition_order.h"
#include "dravik/symbols/parse_symbol.h"
#include "dravik/symbols/path_cache.h"
#include "dravik/symbols/same_definition.h"
#include "dravik/symbols/scip_name_map.h"
#include "dravik/symbols/scip_spellings.h"
#include "dravik/symbols/spelling.h"
#include "dravik/symbols/spelling_index.h"
#include "dravik/symbols/stub_paths.h"
#include "dravik/symbols/test_paths.h"

namespace dravik::server {
namespace {

using symbols::DescriptorKind;
using symbols::Nesting;
using symbols::SpellingIndex;

// The most definition sites read for one SCIP match.
constexpr std::size_t kSiteLimit = 100;

// The cache is static, so each main database path gets one index, built on first use and reused by
// later calls, with at most NAME_MAP_CACHE_MAX_SIZE entries kept.
std::shared_ptr<const SpellingIndex> scip_index(sqlite::Database& db) {
  static symbols::PathCache<SpellingIndex> cache(symbols::NAME_MAP_CACHE_MAX_SIZE);
  return cache.get_or_build(symbols::main_database_path(db),
                            [&] { return SpellingIndex(symbols::name_map(db)); });
}

// The SCIP symbols `name` spells: read from the names the database keeps,
// or, in one that keeps none, from an index of all its symbols built once.
symbols::SpelledHits spelled_hits(sqlite::Database& db, std::string_view name) {
  if (symbols::has_scip_spellings(db)) return symbols::find_stored_scip_spellings(db, name);
  return symbols::find_in(scip_index(db), name);
}

// An enclosing METHOD anywhere makes the symbol local at once; otherwise an enclosing TYPE or TERM
// makes it a member. Unreadable kinds, or none of these, leave it top_level.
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

// Sums over the group the mentions whose role lacks bit 1, SCIP's definition role, so only uses
// count. One statement is reset and rebound per symbol, and a symbol with no global_symbols row
// adds zero.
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

// The sites after the first that the syntax baseline declares under
// another qualified name than the first: functions of one name nested in
// different functions, which an indexer may give one symbol. Overloads and
// redefinitions of a name in one scope are the first's place.
std::vector<DefinitionPlace> distinct_places(sqlite::Database& db, const std::string& name,
                                             const std::vector<query::SymbolOccurrence>& sites) {
  std::vector<DefinitionPlace> places;
  if (sites.size() < 2 || !declbase::has_syntax_tables(db)) return places;
  // Each file's syntax rows are read once, on the first site in that file, and reused for the
  // later sites there.
  std::map<std::string, std::vector<syntax::SyntaxSymbol>> by_file;
  auto declared_at = [&](const query::SymbolOccurrence& site) -> std::optional<std::string> {
    auto [at, added] = by_file.try_emplace(site.document.path);
    if (added) at->second = declbase::file_symbols(db, site.document.path);
    for (const syntax::SyntaxSymbol& row : at->second) {
      // A site's declaration is the first row of the same name whose selection starts on the
      // site's line.
      if (row.name == name && row.selection.start_line == site.range.start_line) {
        return row.qualified_name;
      }
    }
    return std::nullopt;
  };
  const std::optional<std::string> first = declared_at(sites.front());
  // Without a row for the first site there is nothing to compare against; a later site without a
  // row is skipped.
  if (!first) return places;
  for (std::size_t i = 1; i < sites.size(); ++i) {
    const std::optional<std::string> here = declared_at(sites[i]);
    if (here && here != first) places.push_back({sites[i].document.path, sites[i].range});
  }
  return places;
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
    match.qualified_name = parsed->qualified_name();
  } else {
    match.name = match.qualified_name = symbol;
  }
  // At most kSiteLimit sites are read. The first one supplies the match's document, place and rank
  // facts, and the rest only feed distinct_places and the caller.
  found.sites = query::symbol_definitions(db, symbol, kSiteLimit).occurrences;
  symbols::MatchRank& rank = match.rank;
  if (!found.sites.empty()) {
    const query::SymbolOccurrence& first = found.sites.front();
    match.document = first.document;
    match.path = first.document.path;
    match.range = first.range;
    rank.in_repository = true;
    rank.in_tests = symbols::is_test_path(match.path);
    rank.in_stub = symbols::is_stub_path(match.path);
    // An indexer that records no extent (TypeScript accessors) says nothing
    // against a body.
    rank.has_body =
        !first.enclosing || symbols::bears_body(first.range.end_line, first.enclosing->end_line);
    rank.path = match.path;
    rank.line = first.range.start_line;
    match.further_places = distinct_places(db, match.name, found.sites);
  }
  rank.nesting = scip_nesting(symbol);
  rank.indexed = true;
  rank.exact_case = exact_case;
  rank.callable = match.kind == DescriptorKind::METHOD;
  std::vector<std::string> used = group;
  for (std::string& constructor : symbols::class_constructors(db, group)) {
    used.push_back(std::move(constructor));  // `new X()` uses the class
  }
  rank.references = reference_count(db, used);
  rank.segments = symbols::name_segments(match.qualified_name).size();
  return found;
}

// Leaf name, kind and enclosing names but the outermost: what two symbols
// that name one definition share (symbols::same_definition_symbols).
std::optional<std::string> definition_shape(const std::string& symbol) {
  // Symbols that differ only in their outermost enclosing name get the same shape: a leaf foo
  // under parents [P, m, C] or [Q, m, C] gives the kind's text, then "foo m C 3". The trailing
  // count keeps different depths apart, and a symbol without parents is never folded.
  auto parsed = symbols::parse_symbol(symbol);
  if (!parsed || parsed->parents.empty()) return std::nullopt;
  std::string shape = std::string(symbols::to_string(parsed->kind)) + " " + parsed->name;
  for (std::size_t i = 1; i < parsed->parents.size(); ++i) shape += " " + parsed->parents[i];
  return shape + " " + std::to_string(parsed->parents.size());
}

}  // namespace

std::vector<ScipFound> scip_name_matches(sqlite::Database& db, std::string_view name) {
  const symbols::SpelledHits spelled = spelled_hits(db, name);
  const std::vector<SpellingIndex::Hit>& hits = spelled.hits;
  std::vector<std::string> inside;
  std::vector<std::string> outside;
  std::map<std::string, bool> exact_case;
  // Hits are sorted into inside or outside in their given order. A symbol's exact_case is true
  // when any of its hits matched with case.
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
    // The shape test is a cheap filter that runs before same_definition_symbols reads the
    // database.
    if (shape && inside_shapes.contains(*shape)) {
      std::vector<std::string> group = symbols::same_definition_symbols(db, symbol);
      // A group headed by another symbol means that head is the definition's own symbol. The head
      // takes over the case flag, joins inside even when no spelling hit it, and carries the
      // group. A group headed by the symbol itself leaves that symbol unfolded.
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
  // Inside matches come first, then the unfolded outside ones; an inside symbol without a group is
  // matched alone.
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

std::vector<ScipFound> scip_member_matches(sqlite::Database& db, const std::string& owner,
                                           const std::vector<std::string>& members,
                                           MemberScope scope) {
  std::string spelled;
  // Members are joined with dots for the spelling lookup, so {"a", "b"} is looked up as "a.b".
  for (const std::string& member : members) spelled += (spelled.empty() ? "" : ".") + member;
  const symbols::SpelledHits found_spelled = spelled_hits(db, spelled);
  const std::vector<SpellingIndex::Hit>& hits = found_spelled.hits;
  // The symbols so spelled that lie right below `type`, as deep as `members`.
  auto members_of = [&](const std::string& type) {
    std::vector<ScipFound> found;
    const auto parsed_type = symbols::parse_symbol(type);
    if (!parsed_type) return found;
    // For a type with p parents and n member segments, the depth is p + 1 + n. A candidate passes
    // when its parents plus one reach that depth; for one segment it needs p + 1 parents, so its
    // chain ends at the type. The text prefix test alone would also admit deeper symbols.
    const std::size_t depth = parsed_type->parents.size() + 1 + members.size();
    for (const SpellingIndex::Hit& hit : hits) {
      const std::string& symbol = hit.candidate->symbol;
      if (!symbol.starts_with(type) || symbol.size() == type.size()) continue;
      const auto parsed = symbols::parse_symbol(symbol);
      if (parsed && parsed->parents.size() + 1 == depth) {
        found.push_back(
            scip_found(db, symbols::same_definition_symbols(db, symbol), hit.exact_case));
      }
    }
    return found;
  };
  // With the own scope only the owner is searched; with inherited scope the owner itself is
  // skipped and only what it derives from is searched.
  if (scope == MemberScope::own) return members_of(owner);
  // What the owner derives from, breadth first.
  std::vector<std::string> types = query::supertypes(db, owner);
  // seen starts with the owner and its direct supertypes, so a type reached twice, or a cycle back
  // to the owner, is searched at most once.
  std::set<std::string> seen(types.begin(), types.end());
  seen.insert(owner);
  // The search is breadth first: direct supertypes come first and their own supertypes are
  // appended behind them. At most kSiteLimit types are searched, and the first type with any
  // member wins.
  for (std::size_t next = 0; next < types.size() && next < kSiteLimit; ++next) {
    std::vector<ScipFound> found = members_of(types[next]);
    if (!found.empty()) return found;
    for (std::string& super : query::supertypes(db, types[next])) {
      if (seen.insert(super).second) types.push_back(std::move(super));
    }
  }
  return {};
}

SymbolMatch scip_symbol_match(sqlite::Database& db, const std::string& symbol) {
  return scip_found(db, symbols::same_definition_symbols(db, symbol), true).match;
}

std::optional<query::SourceRange> nested_scope(sqlite::Database& db, const SymbolMatch& match,
                                               const std::string& path, std::int32_t line) {
  // Only symbols with further places get a scope. The first row declaring the name at `line` with
  // a parent gives that parent's declaration span as a SourceRange; a row whose parent is not in
  // the file is passed over.
  if (match.further_places.empty() || !declbase::has_syntax_tables(db)) return std::nullopt;
  const std::vector<syntax::SyntaxSymbol> rows = declbase::file_symbols(db, path);
  for (const syntax::SyntaxSymbol& row : rows) {
    if (row.name != match.name || row.selection.start_line != line || !row.parent_symbol) {
      continue;
    }
    for (const syntax::SyntaxSymbol& parent : rows) {
      if (parent.symbol != *row.parent_symbol) continue;
      const syntax::Span& span = parent.declaration;
      return query::SourceRange{static_cast<std::int32_t>(span.start_line),
                                static_cast<std::int32_t>(span.start_character),
                                static_cast<std::int32_t>(span.end_line),
                                static_cast<std::int32_t>(span.end_character)};
    }
  }
  return std::nullopt;
}

std::optional<syntax::SyntaxSymbol> nested_definition_around(sqlite::Database& db,
                                                             const SymbolMatch& match,
                                                             const std::string& path,
                                                             std::int32_t line) {
  if (match.further_places.empty() || !declbase::has_syntax_tables(db)) return std::nullopt;
  // A row defines the match when it lies in `path` on the start line of the match's first site or
  // of any further place.
  auto defines = [&](const syntax::SyntaxSymbol& row) {
    auto at = [&](const std::string& place_path, const query::SourceRange& range) {
      return place_path == path && range.start_line == row.selection.start_line;
    };
    return at(match.path, match.range) ||
           std::any_of(match.further_places.begin(), match.further_places.end(),
                       [&](const DefinitionPlace& place) { return at(place.path, place.range); });
  };
  const std::vector<syntax::SyntaxSymbol> rows = declbase::file_symbols(db, path);
  std::optional<syntax::SyntaxSymbol> around;
  std::int64_t around_lines = 0;
  for (const syntax::SyntaxSymbol& row : rows) {
    if (row.name != match.name || !row.parent_symbol || !defines(row)) continue;
    for (const syntax::SyntaxSymbol& parent : rows) {
      const syntax::Span& span = parent.declaration;
      if (parent.symbol != *row.parent_symbol || span.start_line > line || span.end_line < line) {
        continue;
      }
      const std::int64_t lines = span.end_line - span.start_line;
      if (!around || lines < around_lines) {
        around = row;
        around_lines = lines;
      }
    }
  }
  return around;
}

bool declared_in_function(const std::vector<syntax::SyntaxSymbol>& rows, std::int32_t line,
                          const std::string& name) {
  // The first row of that name at that line whose parent is found in the file decides: the result
  // is true only when that parent has the METHOD kind. Finding no such row gives false.
  for (const syntax::SyntaxSymbol& row : rows) {
    if (row.name != name || row.selection.start_line != line || !row.parent_symbol) continue;
    for (const syntax::SyntaxSymbol& parent : rows) {
      if (parent.symbol == *row.parent_symbol) return parent.kind == DescriptorKind::METHOD;
    }
  }
  return false;
}

SymbolMatch local_symbol_match(const query::DocumentRef& document, const std::string& symbol,
                               const query::SourceRange& site, const std::string& name) {
  // Built from the arguments alone, without reading the database: nesting is local and case is
  // exact, while references, body and kind keep their defaults.
  SymbolMatch match;
  match.source = "scip";
  match.symbol = symbol;
  match.name = match.qualified_name = name;
  match.document = document;
  match.path = document.path;
  match.range = site;
  match.rank.in_repository = true;
  match.rank.in_tests = symbols::is_test_path(document.path);
  match.rank.in_stub = symbols::is_stub_path(document.path);
  match.rank.nesting = Nesting::local;
  match.rank.indexed = true;
  match.rank.exact_case = true;
  match.rank.path = document.path;
  match.rank.line = site.start_line;
  return match;
}

}  // namespace dravik::server
