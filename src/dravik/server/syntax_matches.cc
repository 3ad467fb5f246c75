#include "dravik/server/syntax_matches.h"

#include <algorithm>
#include <map>
#include <optional>
#include <unordered_map>

#include "dravik/declbase/symbol_queries.h"
#include "dravik/declbase/syntax_name_map.h"
#include "dravik/declbase/syntax_spellings.h"
#include "dravik/server/place_order.h"
#include "dravik/server/tool_json.h"
#include "dravik/symbols/database_path.h"
#include "dravik/symbols/definition_order.h"
#include "dravik/symbols/path_cache.h"
#include "dravik/symbols/scip_name_map.h"
#include "dravik/symbols/spelling.h"
#include "dravik/symbols/spelling_index.h"
#include "dravik/symbols/stub_paths.h"
#include "dravik/symbols/test_paths.h"
#include "dravik/syntax/languages.h"

namespace dravik::server {
namespace {

using symbols::DescriptorKind;
using symbols::Nesting;
using symbols::SpellingHit;
using symbols::SpellingIndex;

std::shared_ptr<const SpellingIndex> syntax_index(sqlite::Database& db) {
  static symbols::PathCache<SpellingIndex> cache(symbols::NAME_MAP_CACHE_MAX_SIZE);
  return cache.get_or_build(symbols::main_database_path(db), [&] {
    return SpellingIndex(declbase::syntax_name_map(db, {.uncovered_only = false}));
  });
}

// The declarations `name` spells: read from the spellings the snapshot keeps,
// or, in a snapshot that keeps none, from an index of all its declarations
// built once.
symbols::SpelledHits spelled_hits(sqlite::Database& db, std::string_view name) {
  if (declbase::has_syntax_spellings(db)) return declbase::find_stored_spellings(db, name);
  return symbols::find_in(syntax_index(db), name);
}

// True for a C or C++ file, where headers declare what other files define.
bool declares_across_files(std::string_view path) {
  const std::optional<std::string> language = syntax::language_for_path(path);
  return language == "c" || language == "cpp";
}

// Whether a declaration bears a body (symbols::bears_body). A C or C++
// prototype's parameter list may wrap onto later lines, so there, where
// the file's text is known, the declaration must end with a body's "}".
class BodyTest {
 public:
  explicit BodyTest(CodeContext& code) : code_(code) {}

  bool operator()(const syntax::SyntaxSymbol& symbol) const {
    if (!symbols::bears_body(symbol.selection.end_line, symbol.declaration.end_line)) return false;
    if (!declares_across_files(symbol.file_path)) return true;
    const std::optional<std::string_view> last =
        code_.source_line(symbol.file_path, symbol.declaration.end_line);
    if (!last || symbol.declaration.end_character < 1 ||
        symbol.declaration.end_character > std::ssize(*last)) {
      return true;
    }
    return (*last)[symbol.declaration.end_character - 1] == '}';
  }

 private:
  CodeContext& code_;
};

// Declarations of one qualified name and kind: at most one with a body,
// with the declarations without one (forward declarations, prototypes,
// overload signatures) of its own file, or of any C or C++ file. Two bodies
// are two definitions, and so are declarations of one name in two modules.
struct SyntaxGroup {
  std::vector<syntax::SyntaxSymbol> rows;
  bool exact_case = false;

  bool has_body_row(const BodyTest& has_body) const {
    return std::any_of(rows.begin(), rows.end(), has_body);
  }

  bool may_join(const syntax::SyntaxSymbol& row, const BodyTest& has_body) const {
    if (has_body(row) && has_body_row(has_body)) return false;
    return std::all_of(rows.begin(), rows.end(), [&](const auto& member) {
      return member.file_path == row.file_path ||
             (declares_across_files(member.file_path) && declares_across_files(row.file_path));
    });
  }
};

std::vector<SyntaxGroup> syntax_groups(sqlite::Database& db, const BodyTest& has_body,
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
      if (group.may_join(row, has_body)) {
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
  // Bodies first, and within each part code before tests.
  for (SyntaxGroup& group : groups) {
    code_before_tests(
        group.rows.begin(), group.rows.end(),
        [](const syntax::SyntaxSymbol& row) -> std::string_view { return row.file_path; });
    symbols::list_bodies_first(group.rows, has_body);
  }
  return groups;
}

// Where a declaration stands among the declarations around it.
struct Placement {
  Nesting nesting = Nesting::top_level;
  bool in_test_module = false;  // in a module named for tests (Rust's `mod tests`)
};

// The placement of each group's declaration, from its ancestors, read level
// by level: a function around it makes it local, a type a member, and so
// does a qualifier of its own (a C++ "A::f", a Go receiver, a Rust impl
// type); a namespace named for tests puts it in tests.
std::vector<Placement> syntax_placement(sqlite::Database& db,
                                        const std::vector<SyntaxGroup>& groups) {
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
  std::vector<Placement> out;
  for (const SyntaxGroup& group : groups) {
    const syntax::SyntaxSymbol& row = group.rows.front();
    std::string scope;
    Placement placement;
    Nesting& nesting = placement.nesting;
    std::optional<std::string> parent = row.parent_symbol;
    bool first = true;
    while (parent) {
      auto at = ancestors.find(*parent);
      if (at == ancestors.end()) break;
      if (first) scope = at->second.qualified_name + ".";
      first = false;
      if (at->second.kind == DescriptorKind::METHOD) nesting = Nesting::local;
      if (at->second.kind == DescriptorKind::TYPE || at->second.kind == DescriptorKind::TERM) {
        nesting = std::max(nesting, Nesting::member);
      }
      if (at->second.kind == DescriptorKind::NAMESPACE &&
          symbols::is_test_module_name(at->second.name)) {
        placement.in_test_module = true;
      }
      parent = at->second.parent_symbol;
    }
    if (nesting == Nesting::top_level && row.qualified_name != scope + row.name) {
      nesting = Nesting::member;
    }
    out.push_back(placement);
  }
  return out;
}

SymbolMatch syntax_match(const SyntaxGroup& group, const Placement& placement,
                         const BodyTest& has_body) {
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
  rank.in_tests = placement.in_test_module || symbols::is_test_path(row.file_path);
  rank.in_stub = symbols::is_stub_path(row.file_path);
  rank.nesting = placement.nesting;
  rank.exact_case = group.exact_case;
  rank.callable = row.kind == symbols::DescriptorKind::METHOD;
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

}  // namespace

std::vector<SymbolMatch> syntax_name_matches(sqlite::Database& db, CodeContext& code,
                                             std::string_view name,
                                             const std::vector<ScipFound>& scip) {
  const BodyTest has_body(code);
  const std::vector<SyntaxGroup> groups = syntax_groups(db, has_body, spelled_hits(db, name).hits);
  const std::vector<Placement> placement = syntax_placement(db, groups);
  std::vector<SymbolMatch> matches;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    const bool known_to_scip =
        std::any_of(groups[i].rows.begin(), groups[i].rows.end(),
                    [&](const auto& row) { return defined_by_scip(row, scip); });
    if (!known_to_scip) matches.push_back(syntax_match(groups[i], placement[i], has_body));
  }
  return matches;
}

SymbolMatch syntax_symbol_match(sqlite::Database& db, CodeContext& code,
                                const syntax::SyntaxSymbol& row) {
  const BodyTest has_body(code);
  // The declarations of its name that make one definition with it, bodies
  // first: a prototype stands for the definition it declares.
  for (SymbolMatch& match : syntax_name_matches(db, code, row.qualified_name, {})) {
    if (std::find(match.syntax_ids.begin(), match.syntax_ids.end(), row.symbol) !=
        match.syntax_ids.end()) {
      return std::move(match);
    }
  }
  SyntaxGroup group{{row}, true};
  return syntax_match(group, syntax_placement(db, {group}).front(), has_body);
}

std::string_view syntax_kind_label(sqlite::Database& db, const syntax::SyntaxSymbol& row) {
  const Placement placement = syntax_placement(db, {SyntaxGroup{{row}, true}}).front();
  return kind_label(row.kind, placement.nesting == Nesting::member);
}

}  // namespace dravik::server
